// Capture files for `pvxctl decode --file` and `pvxctl replay`: loading (the older half
// FILE.1 first), filters, one line per record, the statistics, and the host calls and events
// two captures are compared by. Pure functions apart from reading the files.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "log/capture_format.h"
#include "output.h"

namespace pvxctl {

struct CaptureFile {
    std::vector<pvx::capture::Record> records;
    std::vector<std::string> problems;  // per file: a cut or bad tail ("FILE: last record cut")
};

// True when the file begins with a capture header.
bool IsCaptureFile(const std::string& path);
// Reads path.1 (when present) and path; false with *error when path is no capture.
bool LoadCapture(const std::string& path, CaptureFile* out, std::string* error);

struct CaptureFilter {
    std::vector<std::string> devices;  // controller, board, board<N>, mcu, hid, host
    std::vector<std::string> kinds;    // frame, call, return, event, link, note, script, G/C
    double fromMs = -1, toMs = -1;     // window relative to the first record; < 0: open
    bool all = false;                  // status polls and their replies too
};
// Parses "a,b" lists and the window; false with *error naming the wrong value.
bool ParseCaptureFilter(const std::string& devices, const std::string& kinds,
                        const std::string& from, const std::string& to, bool all, CaptureFilter* f,
                        std::string* error);
// Time of the first record the library wrote (script records carry none).
uint64_t StartTime(const std::vector<pvx::capture::Record>& records);
bool Matches(const CaptureFilter& f, const pvx::capture::Record& r, uint64_t t0);

// "  12.345 controller   out  1/4 positioning start ..." or the JSON object.
std::string RecordLine(const pvx::capture::Record& r, uint64_t t0);
Json RecordJson(const pvx::capture::Record& r, uint64_t t0);

// Reply gaps, silences, rejected replies, failed writes, links, calls and events.
std::vector<std::string> CaptureStats(const std::vector<pvx::capture::Record>& records, Json* json);

// What a replay is judged by: the export results and the events, in order, with runs of the
// same call and result (polls) counted once.
std::vector<std::string> Outcomes(const std::vector<pvx::capture::Record>& records);
// The script lines a pvxctl session stored in the capture.
std::vector<std::string> ScriptLines(const std::vector<pvx::capture::Record>& records);

}  // namespace pvxctl
