// The host's digital I/O selectors: the GetDIO kinds, each naming an input of the status reply,
// and the SetDIO selector whose value also goes to the controller.
#pragma once
#include <cstdint>

namespace pvx {

enum : int32_t {
    kDioInputByte33 = 2,  // GetDIO: status byte 33
    kDioInputWord34 = 3,  // GetDIO: status word 34, the input word the watches read
    kDioInputByte40 = 7,  // GetDIO: status byte 40
    // GetDIO: status word 36. SetDIO: the outputs, also sent to the controller (3/2).
    kDioControllerOutputs = 258,
};

}  // namespace pvx
