/*
 * Turns a capture file into records in memory, and those into text lines, JSON objects, statistics
 * and the outcome lists two runs are compared by. LoadCapture fills one vector; the other
 * functions take it, or a single record of it, and leave it unchanged. A caller takes t0 once from
 * StartTime on the full list and hands it to Matches, RecordLine and RecordJson, so filtering does
 * not move the zero of the clock. Body words a record by its type for both the line and the JSON
 * form, so the two agree.
 */
#include "capture_view.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <tuple>

#include "commands.h"
#include "os.h"
#include "pvxsim/describe.h"
#include "runfile.h"
#include "session.h"

namespace pvxctl {

using pvx::capture::Device;
using pvx::capture::Record;
using pvx::capture::RecordType;

namespace {

// The size_t operand keeps the shift out of int, which cannot hold 4096 times 1 MiB.
constexpr size_t kMaxCaptureBytes = size_t{4096} << 20;  // the largest rotation bound, both halves

// False both for a file that does not open and for one above the bound. In the second case bytes
// is already filled, so callers must go by the result.
bool ReadBytes(const std::string& path, std::vector<uint8_t>* bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes->assign(std::istreambuf_iterator<char>(in), {});
    return bytes->size() <= kMaxCaptureBytes;
}

// A poll going out starts with bytes 4, 1. Coming in, a chunk of exactly 64 bytes starting with 2
// counts as its reply, without looking at which request it answers; other lengths and first bytes
// stay visible in a filtered listing.
bool IsPoll(const Record& r) {
    if (r.type != RecordType::kFrame || r.device != Device::kController) return false;
    if (!r.In()) return r.payload.size() >= 2 && r.payload[0] == 4 && r.payload[1] == 1;
    return r.payload.size() == 64 && r.payload[0] == 2;
}

// Also the key of the link table in CaptureStats, so boards and COM ports with different indexes
// get rows of their own, while devices reaching the default share one row whatever their index.
std::string DeviceLabel(const Record& r) {
    switch (r.device) {
        case Device::kBoard:
            return Format("board%d", r.index);
        case Device::kMcu:
            return Format("mcu COM%d", r.index);
        case Device::kNone:
            return "host";
        default:
            return pvx::capture::DeviceName(r.device);
    }
}

// Zero-fills a short payload to n bytes so that fixed offsets can be read from it; a longer
// payload is kept whole.
std::string Padded(const std::vector<uint8_t>& p, size_t n) {
    std::string s(p.begin(), p.end());
    s.resize(std::max(n, s.size()), '\0');
    return s;
}

// The frame's named fields; a received chunk that is no whole reply shows as bytes.
std::string FrameText(const Record& r) {
    // p points into b, so b has to live as long as p is used. The tests below go by n, the real
    // length, because the padding hides it.
    const std::string b = Padded(r.payload, 64);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(b.data());
    const size_t n = r.payload.size();
    std::string text;
    if (r.device == Device::kController && !r.In()) {
        text = pvxsim::DescribeFrame(p);
    } else if (r.device == Device::kController && n == 64 && (p[0] == 2 || p[0] == 3)) {
        // Needs exactly one 64-byte reply: a chunk of 128 bytes holding two would go to the byte
        // dump below.
        text = pvxsim::DescribeReply(p);
    } else if (r.device == Device::kBoard && !r.In()) {
        text = pvxsim::DescribeBoardFrame(p);
    } else if (r.device == Device::kMcu && !r.In() && n <= 9) {
        text = pvxsim::DescribeMcuFrame(p);
    } else {
        // Dumps the payload itself and not the padded copy, so no zeros appear that were not in
        // the capture.
        text = Format("%zu bytes: ", n) + pvxsim::HexBytes(r.payload.data(), n);
    }
    return r.Failed() ? text + " [write failed]" : text;
}

std::string EventText(const Record& r) {
    std::string text;
    // Text that cannot be converted from GBK is shown as hex, so an odd event is still readable in
    // the listing.
    if (!os::GbkToTerminal(r.Text(), &text)) text = HexBytes(r.Text());
    return Format("event %d (%s) type %d sub %d", r.Int(0), EventName(r.Int(0)), r.Int(1),
                  r.Int(2)) +
           (text.empty() ? "" : " \"" + text + "\"");
}

std::string Body(const Record& r) {
    switch (r.type) {
        case RecordType::kFrame:
            return FrameText(r);
        case RecordType::kCall:
            return "call " + r.Text();
        case RecordType::kReturn:
            return Format("return %s = %d", r.Text().c_str(), r.Int(0));
        case RecordType::kEvent:
            return EventText(r);
        case RecordType::kLink:
            return std::string(r.flags & pvx::capture::kFlagOpen ? "opened " : "closed ") +
                   r.Text();
        case RecordType::kNote:
            return "note " + r.Text();
        case RecordType::kScript:
            return "script " + r.Text();
    }
    // Reached only by a type value outside the cases above. The switch has no default, so
    // compilers that check enum switches can point out a new record type.
    return "";
}

// Empty for records that are not frames; RecordLine pads it to three columns, which keeps the
// bodies aligned.
const char* Direction(const Record& r) {
    if (r.type != RecordType::kFrame) return "";
    return r.In() ? "in" : "out";
}

// k is a record type name or G/C, two numbers compared with the first two payload bytes of an
// outgoing frame. "1/4" splits at the slash into 1 and 4 and matches a payload starting 01 04,
// whatever device it went to.
bool KindMatches(const std::string& k, const Record& r) {
    if (k == pvx::capture::TypeName(r.type)) return true;
    const size_t slash = k.find('/');
    if (slash == std::string::npos || r.type != RecordType::kFrame || r.In()) return false;
    int32_t g = 0, c = 0;
    return ToInt(k.substr(0, slash), &g) && ToInt(k.substr(slash + 1), &c) &&
           r.payload.size() >= 2 && r.payload[0] == g && r.payload[1] == c;
}

bool DeviceMatches(const std::string& d, const Record& r) {
    if (d == "host") return r.device == Device::kNone;
    // "board2" leaves "2" after the five letters and must equal the index. Plain "board" is
    // exactly five long, so it falls through to the name comparison and is not tied to an index.
    if (d.rfind("board", 0) == 0 && d.size() > 5)
        return r.device == Device::kBoard && d.substr(5) == std::to_string(r.index);
    return d == pvx::capture::DeviceName(r.device);
}

}  // namespace

// Skips script records because they carry no time. An empty list, or one of script records alone,
// gives 0.
uint64_t StartTime(const std::vector<Record>& records) {
    for (const Record& r : records)
        if (r.type != RecordType::kScript) return r.timeUs;
    return 0;
}

bool IsCaptureFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    uint8_t head[pvx::capture::kFileHeaderSize] = {};
    in.read(reinterpret_cast<char*>(head), sizeof head);
    // The count is checked first, so a file shorter than the header is refused even though head is
    // zero-filled.
    return in.gcount() == static_cast<std::streamsize>(sizeof head) &&
           pvx::capture::IsCaptureHeader(head, sizeof head);
}

// A bad tail does not fail the load, it only adds to problems. When false is returned, out may
// already hold records of the older half.
bool LoadCapture(const std::string& path, CaptureFile* out, std::string* error) {
    *out = CaptureFile();
    // The older half comes first, so the records end up in the order they were written. Only path
    // itself is required: a .1 that is absent, too large or without a valid header is passed over.
    for (const std::string& p : {path + ".1", path}) {
        std::vector<uint8_t> bytes;
        if (!ReadBytes(p, &bytes)) {
            if (p == path) {
                *error = "cannot read " + path;
                return false;
            }
            continue;
        }
        pvx::capture::ParseResult r = pvx::capture::Parse(bytes.data(), bytes.size());
        if (!r.headerOk) {
            if (p == path) {
                *error = path + ": " + r.error;
                return false;
            }
            continue;
        }
        // The records before the damage are still in r.records and are appended below.
        if (!r.error.empty())
            out->problems.push_back(Format("%s: %s (%zu bytes after the last whole record)",
                                           p.c_str(), r.error.c_str(), r.tailDropped));
        for (auto& rec : r.records) out->records.push_back(std::move(rec));
    }
    return true;
}

bool ParseCaptureFilter(const std::string& devices, const std::string& kinds,
                        const std::string& from, const std::string& to, bool all, CaptureFilter* f,
                        std::string* error) {
    *f = CaptureFilter();
    // f was reset just before, so nothing of an earlier filter survives; after an error it is only
    // partly filled.
    f->all = all;
    static const std::vector<std::string> kDevices = {
        "controller", "board", "board0", "board1", "board2", "board3", "mcu", "hid", "host"};
    for (const std::string& d : SplitList(devices)) {
        if (std::find(kDevices.begin(), kDevices.end(), d) == kDevices.end()) {
            *error = "--device " + d + ": controller, board, board0..board3, mcu, hid or host";
            return false;
        }
        f->devices.push_back(d);
    }
    static const std::vector<std::string> kKinds = {"frame", "call", "return", "event",
                                                    "link",  "note", "script"};
    // Anything with a slash passes here; its two numbers are read later, in KindMatches.
    for (const std::string& k : SplitList(kinds)) {
        if (std::find(kKinds.begin(), kKinds.end(), k) == kKinds.end() &&
            k.find('/') == std::string::npos) {
            *error = "--kind " + k + ": frame, call, return, event, link, note, script or G/C";
            return false;
        }
        f->kinds.push_back(k);
        // Asking for 4/1 means asking for the polls, which Matches would otherwise drop before it
        // looks at the kinds. Other kinds leave all as the caller gave it.
        if (k.find('/') != std::string::npos || k == "frame") f->all = f->all || k == "4/1";
    }
    // Each tuple pairs an option's text with the field it fills, so both window ends share one
    // check and one message.
    for (const auto& [text, v, name] :
         {std::tuple<const std::string&, double*, const char*>{from, &f->fromMs, "--from"},
          {to, &f->toMs, "--to"}}) {
        if (text.empty()) continue;
        // Negative values are refused because a negative bound in the filter means an open end; an
        // omitted option keeps its -1.
        if (!ToDouble(text, v) || *v < 0) {
            *error = std::string(name) + " " + text + ": milliseconds from the first record, >= 0";
            return false;
        }
    }
    return true;
}

// A record must pass the poll rule, the window, the devices and the kinds. Within one list a
// single match is enough, and an empty list lets everything through.
bool Matches(const CaptureFilter& f, const Record& r, uint64_t t0) {
    if (!f.all && IsPoll(r)) return false;
    // The times are unsigned, so a record before t0 is set to 0 instead of wrapping to a huge
    // value. With t0 = 5000000 and a time of 5012345 the result is 12.345 ms. Both window ends are
    // inclusive.
    const double ms = r.timeUs < t0 ? 0 : (r.timeUs - t0) / 1000.0;
    if (f.fromMs >= 0 && ms < f.fromMs) return false;
    if (f.toMs >= 0 && ms > f.toMs) return false;
    if (!f.devices.empty() && std::none_of(f.devices.begin(), f.devices.end(),
                                           [&](auto& d) { return DeviceMatches(d, r); }))
        return false;
    return f.kinds.empty() ||
           std::any_of(f.kinds.begin(), f.kinds.end(), [&](auto& k) { return KindMatches(k, r); });
}

std::string RecordLine(const Record& r, uint64_t t0) {
    // Script records have no time to show. The five blanks after "host" stand for the direction
    // column and the spaces around it.
    if (r.type == RecordType::kScript) return Format("%12s %-12s     ", "", "host") + Body(r);
    return Format("%12.3f %-12s %-3s ", (r.timeUs - t0) / 1000.0, DeviceLabel(r).c_str(),
                  Direction(r)) +
           Body(r);
}

// The frame, return and event fields are present only for their own record type; ms, record,
// device and text are there for each record.
Json RecordJson(const Record& r, uint64_t t0) {
    Json j;
    j.Add("ms", r.timeUs < t0 ? 0 : (r.timeUs - t0) / 1000.0)
        .Add("record", pvx::capture::TypeName(r.type))
        .Add("device", DeviceLabel(r));
    if (r.type == RecordType::kFrame)
        j.Add("dir", Direction(r)).Add("hex", pvxsim::HexBytes(r.payload.data(), r.payload.size()));
    if (r.type == RecordType::kReturn) j.Add("result", r.Int(0));
    if (r.type == RecordType::kEvent)
        j.Add("code", r.Int(0)).Add("type", r.Int(1)).Add("sub", r.Int(2));
    return j.Add("text", Body(r));
}

// One pass over the records, which must be in time order for the gaps to mean anything. The result
// is built as lines, and also as an object when json is not null.
std::vector<std::string> CaptureStats(const std::vector<Record>& records, Json* json) {
    struct Link {
        uint64_t out = 0, in = 0, bytesOut = 0, bytesIn = 0, failed = 0, opens = 0, closes = 0;
    };
    // Sorted maps make the output order depend on the names and codes, not on which came first.
    std::map<std::string, Link> links;
    std::map<int32_t, int> events;
    std::map<std::string, int> calls, failedCalls;
    uint64_t lastRequest = 0, lastReply = 0, maxGap = 0, gapSum = 0, gaps = 0;
    // silenceStart is 0 while no silence is running.
    uint64_t unanswered = 0, rejected = 0, silenceUs = 0, silenceStart = 0;
    bool waiting = false;
    for (const Record& r : records) {
        if (r.type == RecordType::kFrame || r.type == RecordType::kLink) {
            Link& l = links[DeviceLabel(r)];
            if (r.type == RecordType::kLink) {
                // The conditional yields one of the two counters itself, so the increment lands in
                // it.
                ++((r.flags & pvx::capture::kFlagOpen) ? l.opens : l.closes);
            } else if (r.In()) {
                ++l.in;
                l.bytesIn += r.payload.size();
            } else {
                ++l.out;
                l.bytesOut += r.payload.size();
                l.failed += r.Failed();
            }
        }
        if (r.type == RecordType::kEvent) ++events[r.Int(0)];
        if (r.type == RecordType::kReturn) {
            ++calls[r.Text()];
            if (r.Int(0) != 0) ++failedCalls[r.Text()];
        }
        // From here on only controller frames matter: requests are paired with the chunks that
        // follow them.
        if (r.type != RecordType::kFrame || r.device != Device::kController) continue;
        const bool asks =
            r.payload.size() >= 2 && r.payload[0] == 4 && (r.payload[1] == 1 || r.payload[1] == 3);
        // A failed write does not start a wait.
        if (!r.In() && !r.Failed() && asks) {
            if (waiting) ++unanswered;
            // The silence runs from the first request left without a reply, the gap from the
            // latest. Requests at 10, 20 and 30 ms and a chunk at 34 ms give two unanswered, a gap
            // of 4 ms and a silence of 24 ms.
            if (waiting && silenceStart == 0) silenceStart = lastRequest;
            waiting = true;
            lastRequest = r.timeUs;
        } else if (r.In()) {
            // Several replies may arrive in one chunk, so a multiple of 64 is accepted: 128 bytes
            // starting with 2 is whole, 70 bytes is not. A rejected chunk still ends the wait
            // below.
            const bool whole =
                r.payload.size() % 64 == 0 && (r.payload[0] == 2 || r.payload[0] == 3);
            if (!whole) ++rejected;
            // A chunk nobody was waiting for gives no gap, so it does not distort the mean.
            if (waiting) {
                const uint64_t gap = r.timeUs - lastRequest;
                maxGap = std::max(maxGap, gap);
                gapSum += gap;
                ++gaps;
            }
            if (silenceStart != 0) silenceUs = std::max(silenceUs, r.timeUs - silenceStart);
            silenceStart = 0;
            waiting = false;
            lastReply = r.timeUs;
        }
    }
    (void)lastReply;
    std::vector<std::string> lines;
    std::string linkJson = "[";
    for (const auto& [name, l] : links) {
        lines.push_back(Format(
            "%-12s out %llu frames %llu bytes (%llu failed), in %llu chunks "
            "%llu bytes, opened %llu, closed %llu",
            name.c_str(), (unsigned long long)l.out, (unsigned long long)l.bytesOut,
            (unsigned long long)l.failed, (unsigned long long)l.in, (unsigned long long)l.bytesIn,
            (unsigned long long)l.opens, (unsigned long long)l.closes));
        // A length above 1 means something already follows the opening bracket, so a comma is due.
        linkJson +=
            std::string(linkJson.size() > 1 ? "," : "") + Json()
                                                              .Add("device", name)
                                                              .Add("out", int64_t(l.out))
                                                              .Add("in", int64_t(l.in))
                                                              .Add("failed", int64_t(l.failed))
                                                              .Add("opened", int64_t(l.opens))
                                                              .Add("closed", int64_t(l.closes))
                                                              .Str();
    }
    linkJson += "]";
    // Microseconds to milliseconds, then the mean: gaps of 3000 and 5000 give 4.000. With no gap
    // at all it is 0 instead of a division by zero.
    const double meanGap = gaps ? gapSum / 1000.0 / gaps : 0;
    lines.push_back(
        Format("controller replies: mean gap %.3f ms, longest %.3f ms; %llu requests "
               "unanswered, longest silence %.1f ms; %llu rejected chunks",
               meanGap, maxGap / 1000.0, (unsigned long long)unanswered, silenceUs / 1000.0,
               (unsigned long long)rejected));
    std::string eventText = "events:";
    std::string eventJson = "{";
    for (const auto& [code, n] : events) {
        eventText += Format(" %d x%d", code, n);
        eventJson += Format("%s\"%d\":%d", eventJson.size() > 1 ? "," : "", code, n);
    }
    eventJson += "}";
    lines.push_back(events.empty() ? "events: none" : eventText);
    std::string callText = "calls:";
    int totalCalls = 0;
    for (const auto& [name, n] : calls) {
        totalCalls += n;
        callText += Format(" %s x%d", name.c_str(), n);
        // count comes first so that the lookup does not add an entry for an export that always
        // returned 0.
        if (failedCalls.count(name)) callText += Format(" (%d not 0)", failedCalls[name]);
    }
    lines.push_back(calls.empty() ? "calls: none" : callText);
    if (json != nullptr) {
        *json = Json()
                    .AddRaw("links", linkJson)
                    .Add("mean_reply_gap_ms", meanGap)
                    .Add("longest_reply_gap_ms", maxGap / 1000.0)
                    .Add("unanswered", int64_t(unanswered))
                    .Add("longest_silence_ms", silenceUs / 1000.0)
                    .Add("rejected_chunks", int64_t(rejected))
                    .AddRaw("events", eventJson)
                    .Add("calls", int64_t(totalCalls));
    }
    return lines;
}

// Events come first, in recorded order, then one line per export in name order. No times are
// included, so runs of different speed can compare equal. Results 1, 1, 1, 0, 0 of one export
// become "-> 1 0".
std::vector<std::string> Outcomes(const std::vector<Record>& records) {
    std::vector<std::string> out;
    std::map<std::string, std::vector<int32_t>> results;
    for (const Record& r : records) {
        if (r.type == RecordType::kEvent) {
            out.push_back(Format("event %d type %d sub %d ", r.Int(0), r.Int(1), r.Int(2)) +
                          HexBytes(r.Text()));
        } else if (r.type == RecordType::kReturn) {
            // Per export, each change of its result: calls made in a loop (waits, the live
            // position) count once whatever their number.
            std::vector<int32_t>& v = results[r.Text()];
            if (v.empty() || v.back() != r.Int(0)) v.push_back(r.Int(0));
        }
    }
    for (const auto& [name, v] : results) {
        std::string line = name + " ->";
        for (int32_t x : v) line += Format(" %d", x);
        out.push_back(line);
    }
    return out;
}

std::vector<std::string> ScriptLines(const std::vector<Record>& records) {
    std::vector<std::string> lines;
    for (const Record& r : records)
        if (r.type == RecordType::kScript) lines.push_back(r.Text());
    return lines;
}

}  // namespace pvxctl
