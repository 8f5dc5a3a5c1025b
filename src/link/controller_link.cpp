// Controller command link: the single send path for 64-byte frames, the shared frame buffer
// and the view of the latest reply; and the motion object's operations that belong to the link
// (the host's raw frame, the manual touch value 1/23).
#include "link/controller_link.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "frames/motion_frames.h"
#include "log/log_file.h"
#include "machine/texts.h"
#include "platform/clock.h"
#include "platform/serial.h"

namespace pvx {

namespace {
// Port settings of the controller link.
constexpr int kControllerBaud = 115200;
constexpr int kControllerDataBits = 8;
constexpr int kControllerStopBits = 1;
constexpr int kControllerWriteTimeoutMs = 1000;

// Requests the controller answers: the status request 4/1 and the version request 4/3.
bool AsksForReply(const uint8_t* frame) {
    return frame[0] == 4 && (frame[1] == 1 || frame[1] == 3);
}

}  // namespace

void SetAxisWindow(PlausibleCounts* p, int n, double negLimit, double posLimit, double resolution) {
    if (p == nullptr || n < 1 || n > 4 || !(resolution > 0)) return;
    const double travel = std::fabs(posLimit - negLimit);
    const double low = (std::min(negLimit, 0.0) - travel) / resolution;
    const double high = (std::max(posLimit, 0.0) + travel) / resolution;
    auto clamp = [](double v) { return static_cast<int64_t>(std::clamp(v, -9.0e18, 9.0e18)); };
    p->low[n] = clamp(std::floor(low));
    p->high[n] = clamp(std::ceil(high));
    p->following[n] = clamp(std::ceil(travel / resolution));
}

bool PlausibleReply(const PlausibleCounts& p, const uint8_t* reply) {
    if (!p.active || reply == nullptr || reply[0] != StatusReply::kTypeStatus) return true;
    StatusReply r;
    std::memcpy(r.bytes.data(), reply, r.bytes.size());
    for (int n = 1; n <= 4; ++n) {
        const int64_t commanded = r.CommandedCount(n);
        if (commanded < p.low[n] || commanded > p.high[n]) return false;
        if ((p.scaleMask & (1 << (n - 1))) == 0) continue;
        const int64_t scale = r.ScaleCount(n);
        if (scale < p.low[n] || scale > p.high[n]) return false;
        if (std::llabs(scale - commanded) > p.following[n]) return false;
    }
    return true;
}

ControllerLink::ControllerLink(Hooks hooks) : hooks_(std::move(hooks)) {
    commandFrame_ = InitialSharedFrame();
    // Readers parse whole replies only: the link stores each 64-byte reply, never a piece, and
    // only one whose positions the machine can have.
    channel_.SetReplyFraming(true);
    channel_.SetReplyFilter(&ControllerLink::AcceptReply, this);
}

bool ControllerLink::AcceptReply(const void* self, const uint8_t* reply) {
    const ControllerLink* link = static_cast<const ControllerLink*>(self);
    std::lock_guard<std::mutex> lk(link->plausibleLock_);
    return PlausibleReply(link->plausible_, reply);
}

void ControllerLink::SetPlausibleCounts(const PlausibleCounts& p) {
    std::lock_guard<std::mutex> lk(plausibleLock_);
    plausible_ = p;
}

bool ControllerLink::Open(int comPort) {
    channel_.Configure(comPort, kControllerBaud, 0, kControllerDataBits, kControllerStopBits, 0);
    if (channel_.Open() == 0) return false;
    channel_.SetTimeouts(kControllerWriteTimeoutMs);
    opened_.store(true);
    return true;
}

bool ControllerLink::SilenceLimitReached() {
    const uint64_t now = platform::MonotonicMs();
    // The silence counts while requests go out without a pause: polling that was paused (a
    // job, a version query, a board connecting at start-up) starts the count afresh.
    if (lastRequestMs_ == 0 || now - lastRequestMs_ > kRequestPauseMs) requestsSinceMs_ = now;
    lastRequestMs_ = now;
    const uint64_t since = std::max(requestsSinceMs_, channel_.LastReplyMs());
    if (now < since || now - since < kControllerSilenceLimitMs) {
        silenceReported_ = false;
        return false;
    }
    if (silenceReported_) return false;
    silenceReported_ = true;
    return true;
}

bool ControllerLink::DeviceGone() const {
    return opened_.load() &&
           (!channel_.IsOpen() || channel_.LastError() == platform::kSerialErrorDeviceNotConnected);
}

void ControllerLink::Close() {
    std::lock_guard<std::mutex> lk(writeLock_);
    opened_.store(false);
    channel_.Close();
}

void ControllerLink::ClosePort() {
    channel_.Close();
}

SendResult ControllerLink::Send(int channel, const uint8_t* frame) {
    SendResult result;
    std::lock_guard<std::mutex> lk(writeLock_);
    if (frame == nullptr || !opened_.load() || !hooks_.inUse() || channel != 0) return result;
    const bool request = AsksForReply(frame);
    if (request) channel_.NoteRequest();
    // Always a whole frame, whatever length the caller names.
    if (channel_.Send(frame, static_cast<int>(kFrameSize), 0) != 0) {
        result.outcome = SendResult::Outcome::kSent;
        if (request && SilenceLimitReached() && !hooks_.abortInProgress()) {
            // Requests go out, no acceptable reply comes back: the controller is lost to us.
            channel_.DumpLinkFailure();
            PVX_MLOG("[Send_Command] LX9 sent no reply in %u ms\n",
                     static_cast<unsigned>(kControllerSilenceLimitMs));
            result.controllerLost = true;
        }
        return result;
    }
    result.outcome = SendResult::Outcome::kFailed;
    result.osError = channel_.LastError();
    PVX_MLOG("[Send_Command] GetLastError = %d\n", static_cast<int>(result.osError));
    if (result.osError == platform::kSerialErrorDeviceNotConnected) {
        channel_.DumpLinkFailure();  // once per episode: the status thread keeps failing
        PVX_MLOG("[Send_Command] GetLastError is 1167,LX9 device is no connect\n");
        hooks_.pauseStatusRequests();
        if (opened_.load() && !hooks_.abortInProgress()) {
            PVX_MLOG("[Send_Command] GetLastError is 1167,LX9 device is no connect\n");
            result.controllerLost = true;
        }
    }
    PVX_MLOG("[Send_Command] m_KV8_Serial[%d].Send failed\n", channel);
    return result;
}

FrameBytes ControllerLink::CommandFrameSnapshot() const {
    std::lock_guard<std::mutex> lk(frameLock_);
    return commandFrame_.bytes();
}

bool ControllerLink::ReadStatus(StatusReply* out) const {
    if (out == nullptr) return false;
    channel_.CopyRx(out->bytes.data(), out->bytes.size());
    if (!out->IsStatus()) return false;
    if (!statusSeen_.load(std::memory_order_relaxed)) statusSeen_.store(true);
    return true;
}

void ControllerLink::ForgetReplies(bool statusDue) {
    statusDue_.store(statusDue);
    statusSeen_.store(false);
    ClearReplyType();
}

void ControllerLink::CopyReply(uint8_t* out, size_t n) const {
    channel_.CopyRx(out, n);
}

uint8_t ControllerLink::ReplyType() const {
    uint8_t type = 0;
    channel_.CopyRx(&type, 1);
    return type;
}

void ControllerLink::ClearReplyType() {
    channel_.SetRxByte(StatusReply::kTypeAt, 0);
}

void ControllerLink::ClearCompletion() {
    channel_.SetRxByte(StatusReply::kCompletionAt, 0);
}

void ControllerLink::ClearGlueState() {
    channel_.SetRxByte(StatusReply::kGlueStateAt, 0);
}

void ControllerLink::WaitForReply(uint64_t seen, uint32_t ms) const {
    if (!channel_.IsOpen()) {
        platform::SleepMs(1);
        return;
    }
    if (!channel_.WaitForReplyAfter(seen, ms) && !channel_.IsOpen()) platform::SleepMs(1);
}

// ---- the motion object's side of the link

}  // namespace pvx
