// What the lamps use of the machine: the configuration in use, the controller link to board 0
// and the network light boards. The motion object is the host; the lamps reach it through this
// interface alone, handed to them by the host layer.
#pragma once
#include <memory>

#include "config/config.h"
#include "lamps/board_zero_sender.h"
#include "lamps/light_board_link.h"

namespace pvx {

class LampHost {
  public:
    virtual std::shared_ptr<const MotionConfig> Config() const = 0;
    virtual BoardZeroSender& BoardZero() = 0;
    virtual LightBoardLink& Boards() = 0;

  protected:
    ~LampHost() = default;
};

}  // namespace pvx
