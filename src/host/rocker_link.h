// The rocker thread's way to the library's motion object.
// Thread rules: used on the rocker thread; every call holds g_MotionUseLock while it uses
// g_Motion, so the exports that destroy the motion object wait for the turn.
#pragma once
#include <memory>

#include "joystick/rocker.h"

namespace pvx {

// A link that reaches g_Motion at every call and skips the call while it is null.
std::shared_ptr<RockerLink> MotionRockerLink();

}  // namespace pvx
