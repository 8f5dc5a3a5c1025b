// What every motion service uses of the motion object: the configuration snapshot in use, the
// host-changeable settings, the controller link with the send path that raises the
// disconnection event, and the host events. The motion object implements it; a service's
// header names, beside it, the other services it calls.
// Thread rules: any thread; the snapshot is taken once per operation, the settings are
// atomics, the link serialises its writes (link/controller_link.h) and events go through the
// event lock.
#pragma once
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "config/config.h"
#include "frames/frame.h"
#include "frames/job_frames.h"
#include "link/controller_link.h"
#include "machine/event_kinds.h"

namespace pvx {

class MotionSettings;

class MotionCore {
  public:
    using ConfigSnapshot = std::shared_ptr<const MotionConfig>;
    // The snapshot in use; an operation takes it once and reads only it.
    virtual ConfigSnapshot Config() const = 0;
    virtual MotionSettings& Settings() = 0;
    virtual ControllerLink& Link() = 0;

    // Fills the event record under the event lock and delivers it; returns the reply. Raised
    // while the thread holds an operation lock, the event is queued (reply 0) and delivered
    // when the thread releases its last one.
    virtual int32_t RaiseEvent(int32_t code, int32_t type, int32_t subType,
                               const char* text = nullptr, int textLen = -1) = 0;
    int32_t RaiseEvent(const EventKind& kind, const char* text = nullptr, int textLen = -1) {
        return RaiseEvent(kind.code, kind.type, kind.subType, text, textLen);
    }

    // Sends one frame; the disconnection event follows when the send reports it due.
    SendResult Send_Command(int channel, const uint8_t* frame, int length);
    SendResult Send_Command(int channel, const Frame& frame) {
        return Send_Command(channel, frame.data(), static_cast<int>(kFrameSize));
    }
    // Fills the shared frame buffer with fill(Frame&) and sends it (ControllerLink::SendShared).
    // The disconnection event is raised once the frame lock is released, so a host callback
    // that sends a frame cannot deadlock against the sender.
    template <typename Fill>
    SendResult SendSharedFrame(Fill&& fill) {
        return Reported(Link().SendShared(std::forward<Fill>(fill)));
    }
    // Sends each frame on link 0 followed by its wait (the job services' pacing).
    void SendPaced(const std::vector<PacedFrame>& frames);
    void RaiseControllerLost();

  protected:
    ~MotionCore() = default;

  private:
    // Raises the disconnection event when the send reports it due; returns the result.
    SendResult Reported(const SendResult& sent);
};

// Stops every axis and ends the jobs under way (the motion object's abort).
class MotionAbort {
  public:
    virtual int32_t AbortMotion() = 0;

  protected:
    ~MotionAbort() = default;
};

}  // namespace pvx
