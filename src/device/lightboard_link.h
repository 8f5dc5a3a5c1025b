// State of the network light-board link held by the motion object.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

namespace pvx {

struct LightBoardLink {
    std::string m_BoardAddress[4] = {"192.168.0.1", "192.168.0.1", "192.168.0.1", "192.168.0.1"};
    int32_t m_BoardKind8[4] = {};
    std::atomic<bool> m_BoardConnected[4] = {};
    std::atomic<int32_t> m_selectedIndex{0};
    bool m_WinsockPending = true;
};

}  // namespace pvx
