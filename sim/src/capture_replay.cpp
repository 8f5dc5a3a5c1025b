#include "pvxsim/capture_replay.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "log/capture_format.h"
#include "pvxsim/controller.h"
#include "pvxsim/describe.h"
#include "pvxsim/frame_log.h"

namespace pvxsim {

namespace {

using pvx::capture::Device;
using pvx::capture::Record;
using pvx::capture::RecordType;

constexpr size_t kFrameSize = 64;
// How far past the newest match a request is looked for, and how far behind it an unused
// one is still waited for (its turn may come a little later than recorded).
constexpr size_t kAheadWindow = 4096;
constexpr size_t kBehindWindow = 256;
constexpr int64_t kMaxDelayUs = 500000;
constexpr int64_t kMinReplugUs = 20000;

bool ReadRecords(const std::string& path, std::vector<Record>* out, std::string* error) {
    bool any = false;
    for (const std::string& p : {path + ".1", path}) {
        std::ifstream in(p, std::ios::binary);
        if (!in) continue;
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
        pvx::capture::ParseResult r = pvx::capture::Parse(bytes.data(), bytes.size());
        if (!r.headerOk) {
            if (error) *error = p + ": " + r.error;
            return false;
        }
        for (auto& rec : r.records) out->push_back(std::move(rec));
        any = any || p == path;
    }
    if (!any && error) *error = "cannot read " + path;
    return any;
}

}  // namespace

CaptureReplay::CaptureReplay(bool stop_on_divergence)
    : stop_on_divergence_(stop_on_divergence),
      log_([](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }) {}

CaptureReplay::~CaptureReplay() {
    Stop();
}

bool CaptureReplay::Load(const std::string& path, std::string* error) {
    std::vector<Record> records;
    if (!ReadRecords(path, &records, error)) return false;
    std::lock_guard<std::mutex> lk(mu_);
    exchanges_.clear();
    long lastGood = -1;     // the newest request the controller got
    uint64_t failedAt = 0;  // first failed write of the current disconnection
    for (const Record& r : records) {
        if (r.device != Device::kController) continue;
        if (r.type == RecordType::kLink && (r.flags & pvx::capture::kFlagOpen) && failedAt != 0) {
            // Plugged in again at least before the library's reopen that succeeded.
            const int64_t gap = static_cast<int64_t>(r.timeUs - failedAt);
            if (lastGood >= 0)
                exchanges_[static_cast<size_t>(lastGood)].replug_after_us =
                    std::max(kMinReplugUs, gap / 2);
            failedAt = 0;
            continue;
        }
        if (r.type != RecordType::kFrame) continue;
        if (!r.In() && r.Failed()) {
            if (failedAt == 0) failedAt = r.timeUs;
            continue;
        }
        if (!r.In()) {
            Exchange e;
            e.request = r.payload;
            e.request.resize(kFrameSize, 0);
            e.timeUs = r.timeUs;
            exchanges_.push_back(std::move(e));
            lastGood = static_cast<long>(exchanges_.size() - 1);
            continue;
        }
        if (lastGood < 0) continue;
        Exchange& e = exchanges_[static_cast<size_t>(lastGood)];
        const int64_t delay = static_cast<int64_t>(r.timeUs - e.timeUs);
        e.replies.push_back({std::clamp<int64_t>(delay, 0, kMaxDelayUs), r.payload});
    }
    stats_ = ReplayStats();
    stats_.requests = exchanges_.size();
    low_ = last_ = 0;
    if (exchanges_.empty() && error) *error = path + ": no controller frame in the capture";
    return !exchanges_.empty();
}

void CaptureReplay::Start() {
    std::lock_guard<std::mutex> lk(mu_);
    if (running_) return;
    running_ = true;
    worker_ = std::thread([this] { Worker(); });
}

void CaptureReplay::Stop() {
    {
        std::lock_guard<std::mutex> lk(mu_);
        if (!running_) return;
        running_ = false;
    }
    cv_.notify_all();
    if (worker_.joinable()) worker_.join();
}

long CaptureReplay::FindLocked(const uint8_t* frame) const {
    const size_t end = std::min(exchanges_.size(), last_ + kAheadWindow);
    for (size_t i = low_; i < end; ++i) {
        const Exchange& e = exchanges_[i];
        if (!e.used && std::equal(e.request.begin(), e.request.end(), frame))
            return static_cast<long>(i);
    }
    return -1;
}

bool CaptureReplay::OnFrame(const uint8_t* frame, int64_t now_us) {
    std::string diverged;
    bool answered = true;
    {
        std::lock_guard<std::mutex> lk(mu_);
        if (stats_.stopped) return true;
        const long j = FindLocked(frame);
        const bool poll = frame[0] == 4 && frame[1] == 1;
        if (j < 0 && poll) {
            // Polls follow the clock, not the host: one more than recorded gets the last
            // recorded status reply again.
            ++stats_.extraPolls;
            if (!lastPollReply_.empty())
                queue_.push_back({now_us, Action::Kind::kWrite, lastPollReply_});
            std::stable_sort(queue_.begin(), queue_.end(),
                             [](const Action& a, const Action& b) { return a.due_us < b.due_us; });
        } else if (j < 0) {
            ++stats_.divergences;
            diverged = "replay: divergence: the capture holds no " + DescribeFrame(frame) +
                       (stop_on_divergence_ ? " (replay stopped)" : " (the emulator answers)");
            stats_.stopped = stop_on_divergence_;
            answered = stop_on_divergence_;
        } else {
            Exchange& e = exchanges_[static_cast<size_t>(j)];
            e.used = true;
            ++stats_.matched;
            last_ = std::max(last_, static_cast<size_t>(j));
            while (low_ < exchanges_.size() &&
                   (exchanges_[low_].used || low_ + kBehindWindow < last_))
                ++low_;
            int64_t end = now_us;
            if (poll && e.replies.size() == 1 && e.replies[0].bytes.size() == kFrameSize)
                lastPollReply_ = e.replies[0].bytes;
            for (const Chunk& c : e.replies) {
                end = now_us + c.delay_us;
                queue_.push_back({end, Action::Kind::kWrite, c.bytes});
            }
            if (e.replug_after_us >= 0) {
                queue_.push_back({end + 500, Action::Kind::kUnplug, {}});
                queue_.push_back({end + 500 + e.replug_after_us, Action::Kind::kReplug, {}});
            }
            std::stable_sort(queue_.begin(), queue_.end(),
                             [](const Action& a, const Action& b) { return a.due_us < b.due_us; });
        }
    }
    cv_.notify_all();
    if (!diverged.empty()) log_(diverged);
    return answered;
}

void CaptureReplay::Worker() {
    std::unique_lock<std::mutex> lk(mu_);
    while (running_) {
        if (queue_.empty()) {
            cv_.wait_for(lk, std::chrono::milliseconds(50));
            continue;
        }
        const int64_t wait = queue_.front().due_us - MonotonicUs();
        if (wait > 0) {
            cv_.wait_for(lk, std::chrono::microseconds(std::min<int64_t>(wait, 50000)));
            continue;
        }
        Action a = std::move(queue_.front());
        queue_.erase(queue_.begin());
        if (a.kind == Action::Kind::kWrite) ++stats_.chunks;
        if (a.kind == Action::Kind::kUnplug) ++stats_.unplugs;
        lk.unlock();
        if (controller_ != nullptr) {
            if (a.kind == Action::Kind::kWrite)
                controller_->PushBytes(a.bytes.data(), a.bytes.size());
            if (a.kind == Action::Kind::kUnplug) controller_->Unplug();
            if (a.kind == Action::Kind::kReplug) controller_->Replug();
        }
        lk.lock();
    }
}

ReplayStats CaptureReplay::Stats() const {
    std::lock_guard<std::mutex> lk(mu_);
    return stats_;
}

}  // namespace pvxsim
