// Marks the library's own threads, so that an export re-entered from a host callback on one
// of them knows that the objects it would destroy are still in use further up its stack;
// their deletion waits until that thread ends.
#pragma once
#include <functional>

namespace pvx {

// Called first by every thread the library starts.
void MarkLibraryThread();
bool OnLibraryThread();

// Runs work when the calling library thread ends (RunThreadEndWork); only on a marked thread.
void DeferToThreadEnd(std::function<void()> work);

// Called last by every thread the library starts.
void RunThreadEndWork();

// Waits (at most 2 s) until no thread has deferred work left to run or running.
void WaitForThreadEndWork();

// True while a marked thread has not yet finished its end work.
bool LibraryThreadsRunning();

}  // namespace pvx
