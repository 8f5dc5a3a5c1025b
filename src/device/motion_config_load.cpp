// Answers its documented values without effect until the full implementation lands.
#include "device/motion.h"

namespace pvx {

int32_t PVX_Motion::Load_LX9_Config_Inifile(const std::string&) {
    return 0;
}

int32_t PVX_Motion::Load_LX9_Motion_Inifile(const std::string&) {
    return 0;
}

}  // namespace pvx
