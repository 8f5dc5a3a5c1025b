// The virtual machine's frame decoder over controller, light-board, MCU and reply frames.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "pvxsim/describe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint8_t frame[64] = {};
    std::memcpy(frame, data, size < sizeof frame ? size : sizeof frame);
    pvxsim::DescribeFrame(frame);
    pvxsim::DescribeBoardFrame(frame);
    pvxsim::DescribeMcuFrame(frame);
    pvxsim::DescribeReply(frame);
    pvxsim::HexBytes(data, size);
    return 0;
}
