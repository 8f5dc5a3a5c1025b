/*
 * Reports a running operation from construction to destruction. The constructor chooses a live
 * line, JSON objects, one plain line or silence; just the first two need a thread. Run samples and
 * prints until the destructor sets stop_, wakes it and joins.
 */
#include "progress.h"

#include <chrono>

#include "os.h"

namespace pvxctl {

Progress::Progress(Out& out, bool jsonProgress, const std::string& operation,
                   const std::string& phase, Sampler sample)
    : out_(out), operation_(operation), phase_(phase), sample_(std::move(sample)) {
    if (out_.json()) {
        json_ = jsonProgress;
    } else if (os::StdoutIsTerminal()) {
        live_ = true;
    } else {
        out_.Line(operation_ + ": " + phase_);
    }
    if (live_ || json_) thread_ = std::thread([this] { Run(); });
}

Progress::~Progress() {
    {
        std::lock_guard<std::mutex> lk(mu_);
        stop_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
    if (live_) out_.EndLive();
}

void Progress::Run() {
    std::unique_lock<std::mutex> lk(mu_);
    while (!stop_) {
        lk.unlock();
        std::string text;
        Json fields;
        fields.Add("progress", operation_).Add("phase", phase_);
        sample_(&text, &fields);
        if (live_) {
            out_.Live(operation_ + ": " + phase_ + "  " + text);
        } else {
            out_.Line(fields.Str());
        }
        lk.lock();
        // The predicate catches a stop_ set while the lock was released, so a destructor call
        // during a sample ends the loop without another 200 ms wait.
        cv_.wait_for(lk, std::chrono::milliseconds(200), [this] { return stop_; });
    }
}

}  // namespace pvxctl
