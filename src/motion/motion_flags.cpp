/*
 * Defines the storage behind the shared motion flags and the recursive positioning lock.
 */
#include "motion/motion_flags.h"

namespace pvx {

std::atomic<bool> g_AbortRequested{false};
std::atomic<uint32_t> g_AbortCount{0};
std::atomic<int32_t> g_MotionWatchKind{1};
std::recursive_mutex g_SetPositionMutex;

}  // namespace pvx
