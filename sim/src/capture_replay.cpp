/*
 * Plays a recorded session back to the library: each live 64-byte frame is looked up among the
 * recorded requests, and the replies that followed it in the capture are given again with their
 * delays. Load sorts the records into one stream of exchanges per device, and MatchLocked picks
 * the exchange for a live frame. Controller replies, unplugs and replugs go through a time-ordered
 * queue that the worker thread plays between Start and Stop; board answers are handed straight
 * back to the caller. Streams, queue and counters are shared under mu_, and progress in the
 * controller stream decides when a board's recorded link loss may be played.
 */
#include "pvxsim/capture_replay.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>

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

// Copies the raw bytes, zeros included, so that a whole frame can serve as a set or map key.
std::string AsKey(const std::vector<uint8_t>& bytes) {
    return {bytes.begin(), bytes.end()};
}
// How far past the newest match a request is looked for, and how far behind it an unused
// one is still waited for (its turn may come a little later than recorded).
constexpr size_t kAheadWindow = 4096;
constexpr size_t kBehindWindow = 256;
constexpr size_t kRoutineCount = 16;
// Routine frames answered again at one barrier before it is given up (about 3 s of status
// requests): a recorded command the library never sends does not hold the replay for good.
constexpr size_t kHeldLimit = 1000;
constexpr int64_t kMaxDelayUs = 500000;
constexpr int64_t kMinReplugUs = 20000;

// Appends the records of path.1 and then path, so the older part of a rotated capture comes first.
// A missing path.1 is skipped, but path itself must be readable; a bad header in either one fails
// the load.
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

// Where a device's records are gathered while loading.
struct Builder {
    // An index rather than a pointer, because the exchange vector may reallocate as it grows; -1
    // means no request yet.
    long lastGood = -1;     // the newest request the device got
    uint64_t failedAt = 0;  // first failed write of the current disconnection
};

}  // namespace

CaptureReplay::CaptureReplay(bool stop_on_divergence)
    : stop_on_divergence_(stop_on_divergence),
      log_([](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }) {}

CaptureReplay::~CaptureReplay() {
    Stop();
}

// Rebuilds the streams and counters from the capture. A request that was written successfully
// opens an exchange, and incoming frames up to the next such request become its replies. A failed
// write creates no exchange; it marks a lost link on the one before it.
bool CaptureReplay::Load(const std::string& path, std::string* error) {
    std::vector<Record> records;
    if (!ReadRecords(path, &records, error)) return false;
    std::lock_guard<std::mutex> lk(mu_);
    controllerStream_ = Stream();
    for (Stream& s : boardStreams_) s = Stream();
    Builder builders[1 + kBoards];
    for (const Record& r : records) {
        const bool board = r.device == Device::kBoard && r.index < kBoards;
        if (r.device != Device::kController && !board) continue;
        Stream& s = board ? boardStreams_[r.index] : controllerStream_;
        Builder& b = builders[board ? 1 + r.index : 0];
        auto last = [&]() -> Exchange* {
            return b.lastGood >= 0 ? &s.exchanges[static_cast<size_t>(b.lastGood)] : nullptr;
        };
        // A board's lost link is played after the controller requests recorded before it.
        auto drop = [&] {
            // A loss before the first request has no exchange to hang on and is dropped. A
            // replug_after_us of 0 is enough to mark it, since OnBoardFrame tests for 0 or more.
            // With 12 controller requests loaded so far the anchor is 12, so the loss waits until
            // reached is 12.
            if (last() == nullptr) return;
            last()->replug_after_us = 0;
            last()->anchor = controllerStream_.exchanges.size();
        };
        if (r.type == RecordType::kLink) {
            const bool open = (r.flags & pvx::capture::kFlagOpen) != 0;
            if (board && !open) drop();
            // Half the time from the first failed write to the reopen, but at least 20 ms: a
            // failure at 1000000 us and a reopen at 1300000 us give 150000 us, while a 10000 us
            // gap is raised from 5000 to 20000.
            if (!board && open && b.failedAt != 0) {
                // Plugged in again well before the library's reopen that succeeded.
                if (last() != nullptr)
                    last()->replug_after_us =
                        std::max(kMinReplugUs, static_cast<int64_t>(r.timeUs - b.failedAt) / 2);
                b.failedAt = 0;
            }
            continue;
        }
        if (r.type != RecordType::kFrame) continue;
        if (!r.In() && r.Failed()) {
            // Later failures of the same disconnection keep the first time, from which the replug
            // delay is measured.
            if (b.failedAt == 0) b.failedAt = r.timeUs;
            if (board) drop();
            continue;
        }
        if (!r.In()) {
            Exchange e;
            e.request = r.payload;
            // MatchLocked compares whole 64-byte vectors, so a payload of another length could not
            // equal a live frame.
            e.request.resize(kFrameSize, 0);
            e.timeUs = r.timeUs;
            s.exchanges.push_back(std::move(e));
            b.lastGood = static_cast<long>(s.exchanges.size() - 1);
            continue;
        }
        // Replies recorded before the first request are dropped. Delays count from the request,
        // not from the previous reply, and are held within 0 to 500 ms.
        if (Exchange* e = last()) {
            const int64_t delay = static_cast<int64_t>(r.timeUs - e->timeUs);
            e->replies.push_back({std::clamp<int64_t>(delay, 0, kMaxDelayUs), r.payload});
        }
    }
    stats_ = ReplayStats();
    controllerStream_.pollKind = 0x0401;                  // status request
    controllerStream_.repeatKind = 0x040B;                // completion clear
    for (Stream& s : boardStreams_) s.pollKind = 0x0101;  // board poll
    for (Stream* s : {&controllerStream_, &boardStreams_[0], &boardStreams_[1], &boardStreams_[2],
                      &boardStreams_[3]}) {
        std::map<std::string, size_t> counts;
        for (const Exchange& e : s->exchanges) ++counts[AsKey(e.request)];
        // Requests with identical bytes seen 16 times or more count as routine, like the polls.
        // This needs the complete counts, so the exchanges are flagged in a second pass.
        for (const auto& [bytes, n] : counts)
            if (n >= kRoutineCount) s->routine.insert(bytes);
        for (Exchange& e : s->exchanges) {
            e.routine = Routine(*s, e.request);
            // A command is answered when it comes; only a poll can wait for the controller.
            if (!e.routine) e.anchor = 0;
        }
        stats_.requests += s->exchanges.size();
    }
    // A capture with board traffic alone is refused, though the streams have been replaced by
    // then.
    if (controllerStream_.exchanges.empty() && error)
        *error = path + ": no controller frame in the capture";
    return !controllerStream_.exchanges.empty();
}

void CaptureReplay::Start() {
    std::lock_guard<std::mutex> lk(mu_);
    if (running_) return;
    running_ = true;
    worker_ = std::thread([this] { Worker(); });
}

void CaptureReplay::Stop() {
    {
        // The lock must be released before the join, because Worker needs mu_ to see the flag and
        // leave its loop.
        std::lock_guard<std::mutex> lk(mu_);
        if (!running_) return;
        running_ = false;
    }
    cv_.notify_all();
    if (worker_.joinable()) worker_.join();
}

// Packs the first two bytes, group high: 4/11 gives 0x040B. The request must hold at least two
// bytes.
uint16_t CaptureReplay::Kind(const std::vector<uint8_t>& request) {
    return static_cast<uint16_t>(request[0] << 8 | request[1]);
}

bool CaptureReplay::Routine(const Stream& s, const std::vector<uint8_t>& request) {
    return Kind(request) == s.pollKind || s.routine.count(AsKey(request)) != 0;
}

// Index of the first unused exchange that routine frames may not pass: a command still to come, or
// a poll whose anchor the controller has not reached. Returns the stream size when nothing blocks.
size_t CaptureReplay::BarrierLocked(Stream& s) const {
    for (size_t i = std::max({s.low, s.next, s.passed}); i < s.exchanges.size(); ++i) {
        const Exchange& e = s.exchanges[i];
        if (e.used) continue;
        if (!e.routine || controllerStream_.reached < e.anchor) return i;
    }
    return s.exchanges.size();
}

// Limits a board's ordinary commands: they may overtake other commands, but not a recorded link
// loss that still waits for the controller.
size_t CaptureReplay::HoldLocked(Stream& s) const {
    if (&s == &controllerStream_) return s.exchanges.size();  // only boards wait
    for (size_t i = s.low; i < s.exchanges.size(); ++i)
        if (!s.exchanges[i].used && controllerStream_.reached < s.exchanges[i].anchor) return i;
    return s.exchanges.size();
}

// Finds the exchange for a live frame and marks it used, so that one recording answers one frame.
// The caller holds mu_ and must keep it while it reads *found, which points into the stream.
CaptureReplay::Outcome CaptureReplay::MatchLocked(Stream& s, const uint8_t* frame,
                                                  const Exchange** found,
                                                  std::vector<Chunk>* extra) {
    if (stats_.stopped) return Outcome::kStopped;
    const std::vector<uint8_t> request(frame, frame + kFrameSize);
    const bool routine = Routine(s, request);
    const bool repeated = !routine && Kind(request) == s.repeatKind;
    size_t barrier = BarrierLocked(s);
    if (routine && barrier < s.exchanges.size() && s.held >= kHeldLimit) {
        // Waited long enough for that command (or for the controller): go on without it.
        Exchange& b = s.exchanges[barrier];
        // An unreached anchor is cleared, which frees the poll itself. Otherwise passed moves
        // beyond the command: with the barrier at 120 it becomes 121, and polls go on from there
        // while exchange 120 stays unused and can still match.
        if (controllerStream_.reached < b.anchor)
            b.anchor = 0;
        else
            s.passed = barrier + 1;  // the command itself may still come
        s.held = 0;
        barrier = BarrierLocked(s);
    }
    // A routine frame stays before the next command; a repeated one is that command or
    // nothing; any other frame may be sent in another order than recorded.
    size_t from = s.low, end = std::min(s.exchanges.size(), s.last + kAheadWindow);
    // Polls recorded before the newest matched command are left out, as their replies show the
    // state before it.
    if (routine) from = std::max(from, s.next);
    if (routine) end = std::min(end, barrier);
    if (repeated) from = barrier, end = std::min(end, barrier + 1);
    if (!routine && !repeated) end = std::min(end, HoldLocked(s));
    for (size_t i = from; i < end; ++i) {
        Exchange& e = s.exchanges[i];
        if (e.used || e.request != request) continue;
        e.used = true;
        ++stats_.matched;
        s.held = 0;
        s.last = std::max(s.last, i);
        s.reached = std::max(s.reached, i + 1);
        if (!routine) s.next = std::max(s.next, i + 1);
        // Moves the search start over used entries and over those more than 256 behind the newest
        // match: with last at 300, unused entries 0 to 43 are given up and 44 is kept.
        while (s.low < s.exchanges.size() &&
               (s.exchanges[s.low].used || s.low + kBehindWindow < s.last))
            ++s.low;
        // Kept for surplus polls of this kind, which get the latest recorded answer again.
        if (routine) s.lastReplies[Kind(request)] = e.replies;
        *found = &e;
        return Outcome::kMatched;
    }
    // More polls or repeats than recorded are a matter of timing, not a divergence. A surplus
    // repeat gets no reply; a surplus poll counts towards kHeldLimit.
    if (routine || repeated) {
        ++stats_.extraPolls;
        if (routine) ++s.held;
        *extra = routine ? s.lastReplies[Kind(request)] : std::vector<Chunk>();
        return Outcome::kExtra;
    }
    ++stats_.divergences;
    stats_.stopped = stop_on_divergence_;
    return Outcome::kDiverged;
}

void CaptureReplay::LogDivergence(const std::string& what) {
    log_("replay: divergence: the capture holds no " + what +
         (stop_on_divergence_ ? " (replay stopped)" : " (the emulator answers)"));
}

// Queues the replies for the worker and returns true when the model must stay quiet. That includes
// a divergence that stops the replay; without stopping, a divergence returns false and the model
// answers.
bool CaptureReplay::OnFrame(const uint8_t* frame, int64_t now_us) {
    Outcome o;
    {
        std::lock_guard<std::mutex> lk(mu_);
        const Exchange* e = nullptr;
        std::vector<Chunk> extra;
        o = MatchLocked(controllerStream_, frame, &e, &extra);
        const std::vector<Chunk>& replies = e != nullptr ? e->replies : extra;
        int64_t end = now_us;
        for (const Chunk& c : replies) {
            end = now_us + c.delay_us;
            queue_.push_back({end, Action::Kind::kWrite, c.bytes});
        }
        if (e != nullptr && e->replug_after_us >= 0) {
            // The extra 500 us lets the last reply go out before the port closes.
            queue_.push_back({end + 500, Action::Kind::kUnplug, {}});
            queue_.push_back({end + 500 + e->replug_after_us, Action::Kind::kReplug, {}});
        }
        // Replies to successive frames can overlap in time. The stable sort keeps chunks with
        // equal due times in recorded order.
        std::stable_sort(queue_.begin(), queue_.end(),
                         [](const Action& a, const Action& b) { return a.due_us < b.due_us; });
    }
    cv_.notify_all();
    if (o == Outcome::kDiverged) LogDivergence("controller " + DescribeFrame(frame));
    return o != Outcome::kDiverged || stop_on_divergence_;
}

// The board sends one answer per frame, so the chunks are joined and leave after the first one's
// delay, cut to whole milliseconds: 1999 us becomes 1.
LightBoard::Answer CaptureReplay::OnBoardFrame(int board, const uint8_t* frame,
                                               std::vector<uint8_t>* reply, int* delay_ms) {
    if (board < 0 || board >= kBoards) return LightBoard::Answer::kEmulate;
    Outcome o;
    bool drop = false;
    {
        std::lock_guard<std::mutex> lk(mu_);
        const Exchange* e = nullptr;
        std::vector<Chunk> extra;
        o = MatchLocked(boardStreams_[board], frame, &e, &extra);
        const std::vector<Chunk>& replies = e != nullptr ? e->replies : extra;
        for (const Chunk& c : replies) reply->insert(reply->end(), c.bytes.begin(), c.bytes.end());
        if (!replies.empty()) *delay_ms = static_cast<int>(replies.front().delay_us / 1000);
        stats_.chunks += replies.size();
        drop = e != nullptr && e->replug_after_us >= 0;
        stats_.unplugs += drop;
    }
    if (o == Outcome::kDiverged) {
        LogDivergence("board " + std::to_string(board) + " " + DescribeBoardFrame(frame));
        return stop_on_divergence_ ? LightBoard::Answer::kSilent : LightBoard::Answer::kEmulate;
    }
    if (o == Outcome::kStopped) return LightBoard::Answer::kSilent;
    // Checked before the empty reply, so the connection closes even when nothing was recorded to
    // send.
    if (drop) return LightBoard::Answer::kSendAndClose;
    return reply->empty() ? LightBoard::Answer::kSilent : LightBoard::Answer::kSend;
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
            // Waits last 50 ms at most and the front is read again afterwards, since a new frame
            // may have queued something due sooner.
            cv_.wait_for(lk, std::chrono::microseconds(std::min<int64_t>(wait, 50000)));
            continue;
        }
        Action a = std::move(queue_.front());
        queue_.erase(queue_.begin());
        if (a.kind == Action::Kind::kWrite) ++stats_.chunks;
        if (a.kind == Action::Kind::kUnplug) ++stats_.unplugs;
        // The controller calls run without mu_, so OnFrame and Stats are not held up by port work.
        // The action was moved out first because the queue can change meanwhile.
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
