// Board 0 for the lamp code: the lamp board behind the motion controller, reached through the
// controller link. The motion object supplies both functions.
// Thread rules: any thread; the controller link serialises the sends.
#pragma once
#include <functional>
#include <utility>

#include "frames/frame.h"

namespace pvx {

class BoardZeroSender {
  public:
    using LinkOpenFn = std::function<bool()>;
    using SendFn = std::function<void(int channel, const Frame& frame)>;

    BoardZeroSender(LinkOpenFn linkOpen, SendFn send)
        : linkOpen_(std::move(linkOpen)), send_(std::move(send)) {}

    // True while the controller link is open: board index 0 is then the controller's board.
    bool LinkOpen() const { return linkOpen_(); }
    // Sends a 64-byte lamp frame on the controller link.
    void Send(int channel, const Frame& frame) const { send_(channel, frame); }

  private:
    LinkOpenFn linkOpen_;
    SendFn send_;
};

}  // namespace pvx
