// Answers its documented values without effect until the full implementation lands.
#include "device/motion.h"

namespace pvx {

// False means the reply was not filled in; the caller's structure keeps its contents.
bool PVX_Motion::ReadStatus(StatusReply*) {
    return false;
}

// Returns 0 without writing the four outputs, so they must hold values before the call.
int32_t PVX_Motion::GetPositionXyz(int32_t, double*, double*, double*, double*) {
    return 0;
}

int32_t PVX_Motion::GetPositionEncPrfMulti(int32_t, double*, double*) {
    return 0;
}

int32_t PVX_Motion::GetEncoderXyz(int32_t*) {
    return 0;
}

int32_t PVX_Motion::GetPositionEx(int32_t, double*) {
    return 0;
}

int32_t PVX_Motion::GetPositionProbe(int32_t, double*, double*, double*, double*) {
    return 0;
}

int32_t PVX_Motion::GetDIO(int32_t, int32_t*) {
    return 0;
}

int32_t PVX_Motion::GetAxisStatus(int32_t*) {
    return 0;
}

int32_t PVX_Motion::GetFirmwareVersion(char*) {
    return 0;
}

int32_t PVX_Motion::GetPntsDistance(double*, int32_t*) {
    return 0;
}

// Turns a single axis bit into its table index: 8 gives 4. Combined bits such as 3 count as
// unknown and give 0, which callers either skip or use as slot 0.
int16_t PVX_Motion::AxisConvertIndex(int32_t axisType) {
    switch (axisType) {
        case 1:
            return 1;
        case 2:
            return 2;
        case 4:
            return 3;
        case 8:
            return 4;
        default:
            return 0;
    }
}

// Inverse of AxisConvertIndex: index 3 gives 1 << 2 = 4. The range test also keeps the shift count
// from going negative.
int32_t PVX_Motion::IndexConvertAxis(int32_t index) {
    return index >= 1 && index <= 4 ? 1 << (index - 1) : 0;
}

void PVX_Motion::RequestStatusLoop() {}

void PVX_Motion::UpdateMotionState() {}

void PVX_Motion::UpdateMotionStateEx() {}

void PVX_Motion::UpdateMotionStateIO() {}

}  // namespace pvx
