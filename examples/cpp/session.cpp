// A short session in C++: start with homing, move, light a ring, probe a point, shut down.
// Build: c++ -std=c++17 session.cpp -I<prefix>/include -L<prefix>/lib -lPVX
// Run against the virtual machine: the environment pvx-sim prints (PVX_BASE_DIR, ...).
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "PVX.h"

namespace {

// An export's failure as an exception naming the export and its status.
void Check(const char* what, int32_t status) {
    if (status != PVX_STATUS_OK)
        throw std::runtime_error(std::string(what) + " returned " + std::to_string(status));
}

// The probe's touch (event 1001), waited for by the session's thread.
class ProbeWait {
  public:
    void Hit() {
        std::lock_guard<std::mutex> lk(m_);
        hit_ = true;
        cv_.notify_all();
    }
    bool Wait(std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> lk(m_);
        return cv_.wait_for(lk, timeout, [this] { return hit_; });
    }

  private:
    std::mutex m_;
    std::condition_variable cv_;
    bool hit_ = false;
};

ProbeWait g_probe;

// Runs on the raising thread (library threads after start-up): quick, no waiting.
int32_t PVX_CALL OnEvent(int32_t, int32_t, int32_t code, char* text, int32_t*) {
    if (code == PVX_EVENT_PROBE_HIT) g_probe.Hit();
    if (code == PVX_EVENT_ERROR) std::fprintf(stderr, "event 500: %s\n", text);
    return 0;
}

// The machine for the length of a scope: shut down on every way out.
class Machine {
  public:
    Machine() {
        Check("PVX_STARTUP", PVX_STARTUP(nullptr, false));
        Check("PVX_SET_EVENT_CALLBACK", PVX_SET_EVENT_CALLBACK(OnEvent));
    }
    ~Machine() { PVX_SHUTDOWM(); }
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;
};

void LightRing(int ring, double level) {
    std::vector<int32_t> states(PVX_LAMP_ARRAY_SIZE, 1);
    std::vector<double> levels(PVX_LAMP_ARRAY_SIZE, 0.0);
    for (int sector = 0; sector <= 8; ++sector) {
        states[1 * PVX_LAMP_ROW + ring * 16 + sector] = 0;
        levels[1 * PVX_LAMP_ROW + ring * 16 + sector] = level;
    }
    // The controller takes all four lamps; lamp 1, the ring lamp, in ring mode.
    LampEntry entries[PVX_LAMP_COUNT] = {{0, 0}, {1, 1}, {2, 0}, {3, 0}};
    Check("PVX_ILLUMINATION_SET_LAMP_STATE_ALL",
          PVX_ILLUMINATION_SET_LAMP_STATE_ALL(0, PVX_LAMP_COUNT, entries, states.data(),
                                              levels.data(), false));
}

}  // namespace

int main() {
    try {
        Machine machine;
        Check("PVX_MOTION_STARTUP", PVX_MOTION_STARTUP(true));
        Check("PVX_ILLUMINATION_STARTUP", PVX_ILLUMINATION_STARTUP());
        Check("PVX_TP_STARTUP", PVX_TP_STARTUP());
        Check("PVX_MOTION_SET_POSITION_XYZ",
              PVX_MOTION_SET_POSITION_XYZ(0, 10.0, 20.0, 5.0, PVX_MOVE_WAIT, 0.0));
        double x = 0, y = 0, z = 0, t = 0;
        Check("PVX_MOTION_GET_POSITION_XYZ", PVX_MOTION_GET_POSITION_XYZ(0, &x, &y, &z, &t));
        std::printf("at X %.3f Y %.3f Z %.3f mm\n", x, y, z);
        LightRing(2, 0.5);
        std::printf("ring 2 lit\n");
        Check("PVX_TP_SETUPMEASUREPOINT",
              PVX_TP_SETUPMEASUREPOINT(15.0, 20.0, 10.0, 15.0, 20.0, -5.0, 20.0, 5.0, 1.0));
        Check("PVX_TP_DOMEASURE", PVX_TP_DOMEASURE(false));
        if (!g_probe.Wait(std::chrono::seconds(15))) throw std::runtime_error("no probe touch");
        double lx, ly, lz, hx, hy, hz;
        Check("PVX_TP_GETMEASUREDATA", PVX_TP_GETMEASUREDATA(&lx, &ly, &lz, &hx, &hy, &hz));
        std::printf("probe touched at X %.3f Y %.3f Z %.3f mm\n", lx, ly, lz);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "session failed: %s\n", e.what());
        return 1;
    }
    std::printf("session done\n");
    return 0;
}
