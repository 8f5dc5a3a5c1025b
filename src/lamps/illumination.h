// The illumination object: lamp model, lamp frames for every kind of lamp board (the board
// behind the controller, network light boards, the USB HID lamp controller, MCU boards).
// Thread rules: host-side threads, serialised by lampLock_; it reaches the motion object through
// the LampHost the host layer hands it before each call (which keeps that object alive for the
// call): its configuration, board 0 through BoardZero() and the network boards' locked queue
// through Boards().
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "PVX.h"
#include "frames/frame.h"
#include "frames/lamp_frames.h"
#include "io/serial_channel.h"
#include "machine/device.h"
#include "machine/event_kinds.h"
#include "platform/hid.h"

namespace pvx {

class Motion;
class LampHost;

class Illumination : public Device {
  public:
    Illumination();
    ~Illumination() override;
    int32_t IsSupported(int32_t* supported) override;
    int32_t Startup(void* hostContext, bool offline) override;
    int32_t Shutdown() override;
    // The motion object the next calls reach; null while there is none.
    void UseHost(LampHost* host) { host_.store(host); }

    int32_t GetLampCount(int32_t* count);
    int32_t GetLampInfo(int32_t* protocol, int32_t* entryCount, LampEntry* entries,
                        int32_t* ringCounts, int32_t* sectorCounts);
    // 0 done (offline: at once, nothing touched); 1 without the motion object, refused with
    // nothing sent (a null array, count below 1), or when frames for network boards were not
    // taken by any board (every board addressed lost). Lamp ids outside 0..3 and modes other
    // than 0, 1, 2, 4 change no frame bytes.
    int32_t SetLampStateAll(int32_t count, const LampEntry* entries, const int32_t* states,
                            const double* intensities);
    int32_t SetSelectedIndex(int32_t index);
    int32_t TestLight(bool on);
    // Fills the event record and hands it to the host without a lock (host thread only).
    void RaiseEvent(const EventKind& kind, const char* text);

    // ---- state as the lamp calls left it (host's thread)
    // Frame family SetLampStateAll last prepared: 0 none yet, 2 or 4.
    int32_t LampProtocol();
    // Lamp board chosen by SetSelectedIndex.
    int32_t LightBoardIndex();
    // Copy of the frame buffer the 2/2 and twenty-six-light builders reuse.
    Frame LampFrame();
    bool McuPortAOpen() const { return mcuPortAOpen_ == 1; }
    bool HidFound() const { return hidFound_; }
    const std::string& HidDevicePath() const { return hidDevicePath_; }

  private:
    std::atomic<LampHost*> host_{nullptr};
    // Sector columns of the six-ring-eight-area frame (SIXEIGHT_SUBARE_0..7): entry n is the
    // host column that feeds board sector n + 1. Refreshed by SetLampStateAll under the lamp
    // lock.
    int32_t sixEightSubArea_[8] = {};
    // ---- frame senders (need the motion object)
    // Controller lamp frame 2/2 to board 0 (and, for mode 4, the twenty-six-light step);
    // returns 1.
    int32_t SendControllerLampFrame(const lamp::LampInput& in);
    // Six-ring-eight-area frame to the controller's board or a network board.
    void SendSixRingFrame(const lamp::LampInput& in);
    // Nine-byte MCU frame to board A; returns 1.
    int32_t SendMcuFrame(const lamp::LampInput& in);
    // Twenty-six-light frame to a network board (IS_USETWENTYSIXLIGHT 1) or the HID
    // controller (2).
    void SendTwentySixLightFrame(const lamp::LampInput& in);
    // Queues a lamp frame for a network board and notes whether the board took it.
    void QueueBoardLampFrame(LampHost& m, int32_t board, const Frame& frame);
    void LampsOffSixRing();
    void LampsOffTwentySix();
    // Writes to MCU board A when its port is open.
    void WriteMcuBoardA(const uint8_t* bytes, int length);
    // One line of ./Log/Light.log when LOG_IS_OPEN_1 is 1 (length -1: up to the NUL).
    void WriteLightLog(const char* text, int length = -1);

    // ---- USB HID lamp controller
    bool OpenHidLampController();
    void CloseHidHandles();
    // Sends lampFrame_ as output report while the controller was found.
    void SendHidReport();

    SerialChannel mcuSerialA_;
    SerialChannel mcuSerialB_;
    int32_t lampProtocol_ = 0;
    int32_t mcuBaudRate_ = 2400;
    int32_t ringFirst_ = 0, ringLast_ = 0;
    int32_t sectorFirst_ = 0, sectorLast_ = 0;
    int32_t lightBoardIndex_ = 0;
    // The SetLampStateAll under way had frames for network boards / one of them was taken.
    bool boardFramesWanted_ = false, boardFramesQueued_ = false;
    // Serialises the lamp calls of several host threads: they share the lamp frame, the
    // protocol and the ring window. Events raised under it wait until it is released.
    std::recursive_mutex lampLock_;
    Frame lampFrame_;  // reused by the 2/2 and twenty-six-light builders
    int32_t mcuPortAOpen_ = 0, mcuPortBOpen_ = 0;

    bool hidFound_ = false;
    std::string hidDevicePath_;
    int32_t hidVendorId_ = 0x0483;
    int32_t hidProductId_ = 0x5710;
    // Device, read and write handles, read event and the enumeration set.
    platform::HidDevice hidDevice_;

    lamp::LampWindow Window() const;
};

}  // namespace pvx
