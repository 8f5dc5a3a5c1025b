// Answers its documented values without effect until the full implementation lands.
#include "device/motion.h"

namespace pvx {

void PVX_Motion::UpdateMotionStateProbe() {}

}  // namespace pvx
