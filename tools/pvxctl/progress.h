// Progress of an operation that can take more than a second (homing, waited moves, scan and
// glue runs, probing): on a terminal a live line refreshed every 200 ms; otherwise one plain
// line when the phase begins; with --json nothing, unless --progress asks for progress
// objects. Thread rules: made and destroyed on the main thread; its own thread calls
// `sample`, which must be safe next to the main thread's library call.
#pragma once
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "output.h"

namespace pvxctl {

class Progress {
  public:
    // Fills the live text and the JSON fields of one sample.
    using Sampler = std::function<void(std::string* text, Json* fields)>;

    Progress(Out& out, bool jsonProgress, const std::string& operation, const std::string& phase,
             Sampler sample);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

  private:
    void Run();

    Out& out_;
    std::string operation_, phase_;
    Sampler sample_;
    bool live_ = false, json_ = false;
    std::mutex mu_;  // guards stop_ for the wait
    std::condition_variable cv_;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace pvxctl
