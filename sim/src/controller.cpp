#include "pvxsim/controller.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include "frames/frame.h"
#include "frames/status_reply.h"
#include "posix_io.h"

namespace pvxsim {
namespace {

constexpr int kAxes = 4;
constexpr double kCountLimit = 2.0e9;  // counters never leave the int32 range

bool ValidAxis(int axis) {
    return axis >= 1 && axis <= kAxes;
}

int32_t ToCount(double v) {
    v = std::clamp(v, -kCountLimit, kCountLimit);
    return static_cast<int32_t>(std::trunc(v));
}

struct AxisModel {
    AxisSnapshot::Mode mode = AxisSnapshot::Mode::Idle;
    double pos = 0;      // commanded position, counts
    int32_t offset = 0;  // scale count - commanded count
    int32_t target = 0;
    int32_t profile_target = 0;
    int32_t jog_speed = 0;
    int32_t position_speed = 0;
    int32_t home_fast_speed = 0;
    int32_t home_speed = 0;
    int32_t pos_limit = 0, neg_limit = 0;
    bool limits_on = false;
    int dir = 0;
    double retract_left = 0;  // counts still to retract after a probe touch
    int32_t retract_speed = 0;
    // Model switches set by tests.
    bool home_fail = false;
    int32_t index_position = 0;
    bool has_surface = false;
    int32_t surface = 0;

    int32_t Commanded() const { return ToCount(pos); }
    int32_t Scale() const { return ToCount(pos + offset); }
};

}  // namespace

struct Controller::Impl {
    explicit Impl(ControllerOptions o, FrameLog* log) : opt(std::move(o)), frames(log) {}

    ControllerOptions opt;
    FrameLog* frames;

    // --- I/O (reader thread owns the fds; io_mu guards them against PushBytes and Replug) ---
    std::mutex io_mu;
    io::Pty pty;
    std::vector<std::pair<std::string, int>> links;  // dir, n
    std::vector<uint8_t> partial;                    // bytes of an incomplete frame
    std::atomic<bool> unplug_request{false};
    std::atomic<bool> plugged{false};
    std::atomic<bool> silent{false}, garbage{false};
    std::atomic<int> split_at{0};  // > 0: replies written in two pieces cut at this byte
    std::atomic<uint64_t> replies{0};
    uint32_t noise = 0x2545F491u;

    // --- Model state (state_mu guards everything below) ---
    mutable std::mutex state_mu;
    mutable std::condition_variable idle_cv;
    AxisModel axis[kAxes + 1];
    uint8_t in33 = 0, byte38 = 0, byte39 = 0, byte40 = 0, byte57 = 0, byte58 = 0, byte59 = 0,
            byte60 = 0;
    uint16_t in34 = 0, in36 = 0;
    int32_t latched[kAxes + 1] = {};
    bool model_enabled = true;
    bool fail_next = false;
    bool move_active = false;
    uint8_t move_mask = 0;
    bool move_fails = false;
    bool home_pending = false;
    uint8_t home_mask = 0;
    int64_t home_done_ms = 0;
    bool probe_touched = false;
    int64_t probe_complete_ms = 0;
    bool glue_pending = false;
    int64_t glue_done_ms = 0;
    uint8_t trigger_area = 0;
    std::array<int32_t, 10> trigger_counts{};
    uint64_t job_starts = 0;
    int64_t last_step_us = 0;

    // --- Threads ---
    std::atomic<bool> running{false};
    std::atomic<bool> reading{false};  // the reader holds bytes it has not framed yet
    static thread_local bool on_reader;

    // Waits (at most timeout_ms) until every byte already written to the pty is recorded.
    void Drain(int timeout_ms) {
        if (on_reader) return;
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (running.load() && std::chrono::steady_clock::now() < deadline) {
            {
                std::lock_guard<std::mutex> lk(io_mu);
                if (pty.master < 0) return;
                if (io::BytesQueued(pty.master) == 0 && !reading.load()) return;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    std::thread reader, model;
    std::mutex stop_mu;
    std::condition_variable stop_cv;

    // Builds the status reply (state_mu held).
    Bytes64 StatusLocked() const {
        pvx::Frame f;
        f.u8(0, 2);
        for (int n = 1; n <= kAxes; ++n) {
            f.s32be(1 + 4 * static_cast<size_t>(n - 1), axis[n].Scale());
            f.s32be(17 + 4 * static_cast<size_t>(n - 1), axis[n].Commanded());
            f.s32be(41 + 4 * static_cast<size_t>(n - 1), latched[n]);
        }
        f.u8(33, in33).be16(34, in34).be16(36, in36).u8(38, byte38);
        f.u8(pvx::StatusReply::kCompletionAt, byte39);
        f.u8(40, byte40).u8(57, byte57).u8(58, byte58).u8(59, byte59).u8(60, byte60);
        return f.bytes();
    }

    bool BusyLocked() const {
        if (move_active || home_pending || glue_pending || probe_touched) return true;
        for (int n = 1; n <= kAxes; ++n)
            if (axis[n].mode != AxisSnapshot::Mode::Idle) return true;
        return false;
    }

    // Writes an answer to the library (reader thread or API thread, io_mu held).
    bool WriteLocked(const uint8_t* data, size_t n) {
        if (pty.master < 0) return false;
        // A library that stopped reading must not stall the emulator: drop after 20 ms.
        return io::WriteAll(pty.master, data, n, 20);
    }

    void Answer(Bytes64 reply) {
        if (silent.load()) return;
        std::lock_guard<std::mutex> lk(io_mu);
        if (garbage.load()) {
            for (auto& b : reply) {
                noise ^= noise << 13;
                noise ^= noise >> 17;
                noise ^= noise << 5;
                b = static_cast<uint8_t>(noise);
            }
            reply[0] = 0xEE;  // never a status (2) or query (3) reply
        }
        // Counted before the write: a reader that has the reply must find it counted.
        replies.fetch_add(1);
        const size_t cut = static_cast<size_t>(split_at.load());
        if (cut > 0 && cut < reply.size()) {
            // Two writes with a pause between: the library sees a partial frame first.
            if (!WriteLocked(reply.data(), cut)) {
                replies.fetch_sub(1);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (!WriteLocked(reply.data() + cut, reply.size() - cut)) replies.fetch_sub(1);
            return;
        }
        if (!WriteLocked(reply.data(), reply.size())) replies.fetch_sub(1);
    }

    Bytes64 VersionReply() {
        pvx::Frame f;
        f.u8(0, 3);
        std::lock_guard<std::mutex> lk(state_mu);
        for (size_t i = 0; i < opt.version_text.size() && i + 1 < 20; ++i)
            f.u8(i + 1, static_cast<uint8_t>(opt.version_text[i]));
        return f.bytes();
    }

    Bytes64 TriggerReply() {
        pvx::Frame f;
        f.u8(0, 3);
        std::lock_guard<std::mutex> lk(state_mu);
        f.u8(1, trigger_area);
        for (size_t k = 0; k < 10; ++k) f.s32be(2 + 4 * k, trigger_counts[k]);
        return f.bytes();
    }

    // Applies one command to the model (state_mu held).
    void ApplyLocked(const uint8_t* c, int64_t now_ms) {
        const uint8_t g = c[0], code = c[1], mask = c[2];
        auto each_axis = [&](uint8_t m, auto&& fn) {
            for (int n = 1; n <= kAxes; ++n)
                if (m & (1u << (n - 1))) fn(axis[n], n);
        };
        auto le32s = [&](size_t at) { return static_cast<int32_t>(pvx::ReadLe32(c + at)); };
        if (g == 1 && code == 1) {
            const uint8_t sub = c[3];
            each_axis(mask, [&](AxisModel& a, int) {
                switch (sub) {
                    case 0:
                        a.jog_speed = le32s(8);
                        break;
                    case 1:
                        a.position_speed = le32s(8);
                        a.profile_target = le32s(28);
                        break;
                    case 2:
                        a.home_fast_speed = le32s(8);
                        break;
                    case 3:
                        a.home_speed = le32s(8);
                        break;
                    case 4:
                        a.pos_limit = le32s(4);
                        a.neg_limit = le32s(8);
                        a.limits_on = a.pos_limit != 0 || a.neg_limit != 0;
                        break;
                    case 5:  // the latch keeps its last capture
                        a.pos = 0;
                        a.offset = 0;
                        break;
                    default:
                        break;
                }
            });
            if (sub == 6) byte38 = 0;
            return;
        }
        if (!model_enabled) {
            if (g == 4 && code == 11) {
                byte39 = 0;
                byte57 = 0;
            }
            return;
        }
        if (g == 1 && (code == 2 || code == 3)) {
            const int dir = code == 2 ? 1 : -1;
            each_axis(mask, [&](AxisModel& a, int) {
                a.mode = AxisSnapshot::Mode::Jogging;
                a.dir = dir;
            });
        } else if (g == 1 && (code == 4 || code == 14)) {
            byte39 = 0;
            move_mask = mask & 0x0F;
            move_fails = fail_next;
            fail_next = false;
            move_active = true;
            for (int n = 1; n <= kAxes; ++n) {
                if (!(move_mask & (1u << (n - 1)))) continue;
                axis[n].target = le32s(9 + 4 * static_cast<size_t>(n - 1));
                axis[n].mode = AxisSnapshot::Mode::Positioning;
            }
        } else if (g == 1 && (code == 5 || code == 20)) {
            each_axis(mask, [&](AxisModel& a, int) {
                if (a.mode == AxisSnapshot::Mode::Jogging || a.mode == AxisSnapshot::Mode::Probing)
                    a.mode = AxisSnapshot::Mode::Idle;
            });
        } else if (g == 4 && code == 5) {
            for (int n = 1; n <= kAxes; ++n) {
                axis[n].mode = AxisSnapshot::Mode::Idle;
                axis[n].retract_left = 0;
            }
            move_active = false;
            home_pending = false;
        } else if (g == 1 && code == 6) {
            home_pending = true;
            home_mask = mask & 0x0F;
            home_done_ms = now_ms + opt.home_delay_ms;
            byte38 = static_cast<uint8_t>(byte38 & ~0x10u);
        } else if (g == 1 && code == 12) {
            const uint8_t positive = c[3];
            const int32_t ret = pvx::ReadBe16(c + 4);
            const int32_t ret_speed = pvx::ReadBe16(c + 6);
            each_axis(mask & 0x07, [&](AxisModel& a, int n) {
                a.mode = AxisSnapshot::Mode::Probing;
                a.dir = (positive & (1u << (n - 1))) ? 1 : -1;
                a.retract_left = ret;
                a.retract_speed = ret_speed;
            });
        } else if (g == 4 && code == 11) {
            byte39 = 0;
            byte57 = 0;
            probe_touched = false;
        } else if (g == 1 && code == 17) {
            byte60 = 0;
            glue_pending = true;
            glue_done_ms = now_ms + opt.glue_run_ms;
        } else if (g == 1 && code == 18) {
            glue_pending = false;
        } else if (g == 7 && code == 19) {
            ++job_starts;
        }
    }

    // Handles one complete frame from the library (reader thread).
    void OnFrame(const uint8_t* c, int64_t now_us) {
        {
            std::lock_guard<std::mutex> lk(state_mu);
            ApplyLocked(c, now_us / 1000);
        }
        idle_cv.notify_all();
        // Recorded after the model took it: a test that saw the frame sees its effect too.
        frames->Add(c, 64, now_us);
        if (c[0] == 4 && c[1] == 1) {
            Bytes64 r;
            {
                std::lock_guard<std::mutex> lk(state_mu);
                r = StatusLocked();
            }
            Answer(r);
        } else if (c[0] == 4 && c[1] == 3) {
            Answer(VersionReply());
        }
    }

    void ReaderLoop() {
        on_reader = true;
        uint8_t buf[1024];
        while (running.load()) {
            int fd;
            {
                std::lock_guard<std::mutex> lk(io_mu);
                if (unplug_request.exchange(false)) {
                    io::ClosePty(&pty);
                    for (const auto& l : links)
                        io::RemovePath(l.first + "/COM" + std::to_string(l.second));
                    partial.clear();
                    {
                        std::lock_guard<std::mutex> l2(stop_mu);  // order: io_mu, stop_mu
                        plugged.store(false);
                    }
                    stop_cv.notify_all();
                }
                fd = pty.master;
            }
            if (fd < 0) {
                std::unique_lock<std::mutex> lk(stop_mu);
                stop_cv.wait_for(lk, std::chrono::milliseconds(10));
                continue;
            }
            int r = io::WaitReadable(fd, 10);
            if (r == 0) continue;
            if (r < 0) {
                // The held slave prevents hang-ups; an error here means the pty is gone.
                std::unique_lock<std::mutex> lk(stop_mu);
                stop_cv.wait_for(lk, std::chrono::milliseconds(5));
                continue;
            }
            reading.store(true);
            long got = io::ReadSome(fd, buf, sizeof buf);
            const int64_t now_us = MonotonicUs();  // stamp right after the read
            for (long i = 0; i < got; ++i) {
                partial.push_back(buf[i]);
                if (partial.size() == 64) {
                    OnFrame(partial.data(), now_us);
                    partial.clear();
                }
            }
            reading.store(false);
        }
    }

    // One model step of dt_ms (state_mu held).
    void StepLocked(double dt_ms, int64_t now_ms) {
        if (!model_enabled) return;
        auto speed = [&](int32_t v) {
            double s = (v > 0 ? v : opt.default_speed) * opt.speed_factor;
            return s * dt_ms / 20.0;  // counts per 20 ms -> counts this step
        };
        bool touched_now = false;
        for (int n = 1; n <= kAxes; ++n) {
            AxisModel& a = axis[n];
            switch (a.mode) {
                case AxisSnapshot::Mode::Positioning: {
                    const double step = speed(a.position_speed);
                    const double d = a.target - a.pos;
                    if (std::fabs(d) <= step) {
                        a.pos = a.target;
                        a.mode = AxisSnapshot::Mode::Idle;
                    } else {
                        a.pos += d > 0 ? step : -step;
                    }
                    break;
                }
                case AxisSnapshot::Mode::Jogging:
                case AxisSnapshot::Mode::Probing: {
                    const double before = a.pos;
                    double next = a.pos + a.dir * speed(a.jog_speed);
                    bool stop = false;
                    if (a.limits_on) {
                        if (a.dir > 0 && next >= a.pos_limit) {
                            next = std::max(before, static_cast<double>(a.pos_limit));
                            stop = true;
                        } else if (a.dir < 0 && next <= a.neg_limit) {
                            next = std::min(before, static_cast<double>(a.neg_limit));
                            stop = true;
                        }
                    }
                    if (a.mode == AxisSnapshot::Mode::Probing && a.has_surface) {
                        const double s = a.surface;
                        if ((before < s && next >= s) || (before > s && next <= s) || before == s) {
                            next = s;
                            touched_now = true;
                        }
                    }
                    a.pos = std::clamp(next, -kCountLimit, kCountLimit);
                    if (stop) a.mode = AxisSnapshot::Mode::Idle;
                    break;
                }
                case AxisSnapshot::Mode::Retracting: {
                    const double step = std::min(speed(a.retract_speed), a.retract_left);
                    a.pos -= a.dir * step;
                    a.retract_left -= step;
                    if (a.retract_left <= 0) a.mode = AxisSnapshot::Mode::Idle;
                    break;
                }
                case AxisSnapshot::Mode::Idle:
                    break;
            }
        }
        if (touched_now) {
            for (int n = 1; n <= kAxes; ++n) latched[n] = axis[n].Scale();
            for (int n = 1; n <= kAxes; ++n) {
                if (axis[n].mode != AxisSnapshot::Mode::Probing) continue;
                axis[n].mode = axis[n].retract_left > 0 ? AxisSnapshot::Mode::Retracting
                                                        : AxisSnapshot::Mode::Idle;
            }
            byte57 = 1;
            probe_touched = true;
            probe_complete_ms = now_ms + opt.probe_hold_ms;
        }
        if (probe_touched && now_ms >= probe_complete_ms) {
            byte57 = 3;
            probe_touched = false;
        }
        if (move_active) {
            bool all = true;
            for (int n = 1; n <= kAxes; ++n)
                if ((move_mask & (1u << (n - 1))) &&
                    axis[n].mode == AxisSnapshot::Mode::Positioning)
                    all = false;
            if (all) {
                byte39 = move_fails ? 0x20 : static_cast<uint8_t>(move_mask | 0x10);
                move_active = false;
            }
        }
        if (home_pending && now_ms >= home_done_ms) {
            for (int n = 1; n <= kAxes; ++n) {
                if (!(home_mask & (1u << (n - 1))) || axis[n].home_fail) continue;
                byte38 |= static_cast<uint8_t>(1u << (n - 1));
                latched[n] = axis[n].index_position;
                axis[n].pos = 0;  // the axis stands on its index mark: counters read 0
                axis[n].offset = 0;
                axis[n].mode = AxisSnapshot::Mode::Idle;
            }
            byte38 |= 0x10;
            home_pending = false;
        }
        if (glue_pending && now_ms >= glue_done_ms) {
            byte60 = opt.glue_end_state;
            glue_pending = false;
        }
    }

    void ModelLoop() {
        while (running.load()) {
            {
                std::unique_lock<std::mutex> lk(stop_mu);
                stop_cv.wait_for(lk, std::chrono::milliseconds(std::max(1, opt.model_step_ms)),
                                 [&] { return !running.load(); });
            }
            const int64_t now_us = MonotonicUs();
            {
                std::lock_guard<std::mutex> lk(state_mu);
                double dt = (now_us - last_step_us) / 1000.0;
                last_step_us = now_us;
                StepLocked(std::clamp(dt, 0.0, 50.0), now_us / 1000);
            }
            idle_cv.notify_all();
        }
    }

    bool OpenLocked(std::string* error) {
        if (!io::OpenPty(&pty, 115200, error)) return false;
        partial.clear();
        for (const auto& l : links) {
            if (!io::MakeSymlink(pty.slave_path, l.first + "/COM" + std::to_string(l.second),
                                 error))
                return false;
        }
        plugged.store(true);
        return true;
    }
};

Controller::Controller(ControllerOptions options)
    : impl_(std::make_unique<Impl>(std::move(options), &frames_)) {
    impl_->model_enabled = impl_->opt.model_enabled;
}

thread_local bool Controller::Impl::on_reader = false;

Controller::~Controller() {
    Stop();
}

bool Controller::Start(std::string* error) {
    Impl& m = *impl_;
    if (m.running.load()) return true;
    {
        std::lock_guard<std::mutex> lk(m.io_mu);
        if (!m.OpenLocked(error)) return false;
    }
    m.last_step_us = MonotonicUs();
    frames_.SetSyncHook([&m] { m.Drain(200); });
    m.running.store(true);
    m.reader = std::thread([&m] { m.ReaderLoop(); });
    m.model = std::thread([&m] { m.ModelLoop(); });
    return true;
}

void Controller::Stop() {
    Impl& m = *impl_;
    {
        std::lock_guard<std::mutex> lk(m.stop_mu);
        m.running.store(false);
    }
    m.stop_cv.notify_all();
    if (m.reader.joinable()) m.reader.join();
    if (m.model.joinable()) m.model.join();
    std::lock_guard<std::mutex> lk(m.io_mu);
    io::ClosePty(&m.pty);
    for (const auto& l : m.links) io::RemovePath(l.first + "/COM" + std::to_string(l.second));
    m.links.clear();
    m.plugged.store(false);
}

bool Controller::Running() const {
    return impl_->running.load();
}

std::string Controller::SlavePath() const {
    std::lock_guard<std::mutex> lk(impl_->io_mu);
    return impl_->pty.slave_path;
}

bool Controller::LinkCom(const std::string& dir, int n, std::string* error) {
    Impl& m = *impl_;
    std::lock_guard<std::mutex> lk(m.io_mu);
    auto it = std::find(m.links.begin(), m.links.end(), std::make_pair(dir, n));
    if (it == m.links.end()) m.links.emplace_back(dir, n);
    if (m.pty.slave_path.empty()) return true;  // linked at the next Replug / Start
    return io::MakeSymlink(m.pty.slave_path, dir + "/COM" + std::to_string(n), error);
}

void Controller::SetSilent(bool s) {
    impl_->silent.store(s);
}
void Controller::SetGarbage(bool g) {
    impl_->garbage.store(g);
}
void Controller::SetSplitReplies(int cut) {
    impl_->split_at.store(cut < 0 || cut >= 64 ? 0 : cut);
}

void Controller::Unplug() {
    Impl& m = *impl_;
    if (!m.running.load()) {
        std::lock_guard<std::mutex> lk(m.io_mu);
        io::ClosePty(&m.pty);
        m.plugged.store(false);
        return;
    }
    m.unplug_request.store(true);
    // The reader thread closes the fds it polls; wait (bounded) until it has.
    std::unique_lock<std::mutex> lk(m.stop_mu);
    m.stop_cv.wait_for(lk, std::chrono::milliseconds(1000),
                       [&] { return !m.plugged.load() || !m.running.load(); });
}

bool Controller::Replug(std::string* error) {
    Impl& m = *impl_;
    std::lock_guard<std::mutex> lk(m.io_mu);
    if (m.pty.master >= 0) return true;
    m.unplug_request.store(false);
    return m.OpenLocked(error);
}

bool Controller::Plugged() const {
    return impl_->plugged.load();
}

Bytes64 Controller::StatusReply() const {
    std::lock_guard<std::mutex> lk(impl_->state_mu);
    return impl_->StatusLocked();
}

uint64_t Controller::RepliesSent() const {
    return impl_->replies.load();
}

bool Controller::PushBytes(const uint8_t* data, size_t n) {
    std::lock_guard<std::mutex> lk(impl_->io_mu);
    return impl_->WriteLocked(data, n);
}

bool Controller::PushTriggerCountReply() {
    Bytes64 r = impl_->TriggerReply();
    return PushBytes(r.data(), r.size());
}

void Controller::SetTriggerCounts(uint8_t area, const std::array<int32_t, 10>& counts) {
    std::lock_guard<std::mutex> lk(impl_->state_mu);
    impl_->trigger_area = area;
    impl_->trigger_counts = counts;
}

void Controller::SetVersionText(const std::string& text) {
    std::lock_guard<std::mutex> lk(impl_->state_mu);
    impl_->opt.version_text = text;
}

#define PVXSIM_SETTER(name, type, field)                 \
    void Controller::name(type v) {                      \
        std::lock_guard<std::mutex> lk(impl_->state_mu); \
        impl_->field = v;                                \
    }
#define PVXSIM_GETTER(name, type, field)                 \
    type Controller::name() const {                      \
        std::lock_guard<std::mutex> lk(impl_->state_mu); \
        return impl_->field;                             \
    }

PVXSIM_SETTER(SetInputByte, uint8_t, in33)
PVXSIM_SETTER(SetInputWord, uint16_t, in34)
PVXSIM_SETTER(SetInputWord2, uint16_t, in36)
PVXSIM_SETTER(SetHomeByte, uint8_t, byte38)
PVXSIM_SETTER(SetCompletionByte, uint8_t, byte39)
PVXSIM_SETTER(SetByte40, uint8_t, byte40)
PVXSIM_SETTER(SetProbeState, uint8_t, byte57)
PVXSIM_SETTER(SetSafetyByte, uint8_t, byte58)
PVXSIM_SETTER(SetByte59, uint8_t, byte59)
PVXSIM_SETTER(SetGlueState, uint8_t, byte60)
PVXSIM_SETTER(SetModelEnabled, bool, model_enabled)
PVXSIM_SETTER(SetFailNextMove, bool, fail_next)
PVXSIM_GETTER(HomeByte, uint8_t, byte38)
PVXSIM_GETTER(CompletionByte, uint8_t, byte39)
PVXSIM_GETTER(ProbeState, uint8_t, byte57)
PVXSIM_GETTER(GlueState, uint8_t, byte60)
PVXSIM_GETTER(JobStarts, uint64_t, job_starts)
#undef PVXSIM_SETTER
#undef PVXSIM_GETTER

void Controller::SetHomeDelayMs(int ms) {
    std::lock_guard<std::mutex> lk(impl_->state_mu);
    impl_->opt.home_delay_ms = ms;
}
void Controller::SetProbeHoldMs(int ms) {
    std::lock_guard<std::mutex> lk(impl_->state_mu);
    impl_->opt.probe_hold_ms = ms;
}
void Controller::SetGlueRunMs(int ms) {
    std::lock_guard<std::mutex> lk(impl_->state_mu);
    impl_->opt.glue_run_ms = ms;
}

void Controller::SetScaleCount(int axis, int32_t counts) {
    if (!ValidAxis(axis)) return;
    std::lock_guard<std::mutex> lk(impl_->state_mu);
    AxisModel& a = impl_->axis[axis];
    a.offset = static_cast<int32_t>(int64_t{counts} - a.Commanded());
}
void Controller::SetCommandedCount(int axis, int32_t counts) {
    if (!ValidAxis(axis)) return;
    std::lock_guard<std::mutex> lk(impl_->state_mu);
    const int32_t scale = impl_->axis[axis].Scale();
    impl_->axis[axis].pos = counts;
    impl_->axis[axis].offset = static_cast<int32_t>(int64_t{scale} - counts);
}
void Controller::SetPosition(int axis, int32_t counts) {
    if (!ValidAxis(axis)) return;
    std::lock_guard<std::mutex> lk(impl_->state_mu);
    impl_->axis[axis].pos = counts;
    impl_->axis[axis].offset = 0;
}
void Controller::SetScaleOffset(int axis, int32_t counts) {
    if (!ValidAxis(axis)) return;
    std::lock_guard<std::mutex> lk(impl_->state_mu);
    impl_->axis[axis].offset = counts;
}
int32_t Controller::ScaleCount(int axis) const {
    if (!ValidAxis(axis)) return 0;
    std::lock_guard<std::mutex> lk(impl_->state_mu);
    return impl_->axis[axis].Scale();
}
int32_t Controller::CommandedCount(int axis) const {
    if (!ValidAxis(axis)) return 0;
    std::lock_guard<std::mutex> lk(impl_->state_mu);
    return impl_->axis[axis].Commanded();
}
void Controller::SetLatchedCount(int axis, int32_t counts) {
    if (!ValidAxis(axis)) return;
    std::lock_guard<std::mutex> lk(impl_->state_mu);
    impl_->latched[axis] = counts;
}
int32_t Controller::LatchedCount(int axis) const {
    if (!ValidAxis(axis)) return 0;
    std::lock_guard<std::mutex> lk(impl_->state_mu);
    return impl_->latched[axis];
}
void Controller::SetHomeFail(int axis, bool fail) {
    if (!ValidAxis(axis)) return;
    std::lock_guard<std::mutex> lk(impl_->state_mu);
    impl_->axis[axis].home_fail = fail;
}
void Controller::SetIndexPosition(int axis, int32_t counts) {
    if (!ValidAxis(axis)) return;
    std::lock_guard<std::mutex> lk(impl_->state_mu);
    impl_->axis[axis].index_position = counts;
}
void Controller::SetProbeSurface(int axis, int32_t counts) {
    if (!ValidAxis(axis)) return;
    std::lock_guard<std::mutex> lk(impl_->state_mu);
    impl_->axis[axis].has_surface = true;
    impl_->axis[axis].surface = counts;
}
void Controller::ClearProbeSurface(int axis) {
    if (!ValidAxis(axis)) return;
    std::lock_guard<std::mutex> lk(impl_->state_mu);
    impl_->axis[axis].has_surface = false;
}

AxisSnapshot Controller::Axis(int n) const {
    AxisSnapshot s;
    if (!ValidAxis(n)) return s;
    std::lock_guard<std::mutex> lk(impl_->state_mu);
    const auto& a = impl_->axis[n];
    s.mode = a.mode;
    s.scale_count = a.Scale();
    s.commanded_count = a.Commanded();
    s.target = a.target;
    s.jog_speed = a.jog_speed;
    s.position_speed = a.position_speed;
    s.home_speed = a.home_speed;
    s.pos_limit = a.pos_limit;
    s.neg_limit = a.neg_limit;
    s.limits_on = a.limits_on;
    s.direction = a.dir;
    return s;
}

bool Controller::Busy() const {
    std::lock_guard<std::mutex> lk(impl_->state_mu);
    return impl_->BusyLocked();
}

bool Controller::WaitIdle(int timeout_ms) const {
    std::unique_lock<std::mutex> lk(impl_->state_mu);
    return impl_->idle_cv.wait_for(lk, std::chrono::milliseconds(std::max(0, timeout_ms)),
                                   [&] { return !impl_->BusyLocked(); });
}

}  // namespace pvxsim
