// The input report of a network light board, as GET_DIO reads it from the last reply.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "frames/job_frames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint8_t reply[8] = {};
    std::memcpy(reply, data, size < sizeof reply ? size : sizeof reply);
    int32_t value = 0;
    pvx::ReadBoardInputReport(reply, size > 0 && (data[size - 1] & 1) != 0, &value);
    return 0;
}
