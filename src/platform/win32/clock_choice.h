// The measured wait choice, for the Win32 services that wait with a time-out themselves.
#pragma once

namespace pvx::platform::win32 {

// True once the waits measured Sleep closer to the asked time than a timed wait on a kernel
// object (the high-resolution timer): a short time-out on another kernel object then overshoots
// as much, and a poll with Sleep is the closer wait. False while undecided.
bool SleepIsCloser();

}  // namespace pvx::platform::win32
