// How pvxctl shows an event: its name, and the line or JSON object it prints.
#include <fstream>

#include "PVX_errors.h"
#include "os.h"
#include "session.h"

namespace pvxctl {

// Reading the bytes as unsigned keeps values from 80 up at two digits: the bytes C4 E3 give "C4
// E3", while a signed char would be widened with leading F digits. Empty input gives an empty
// string.
std::string HexBytes(const std::string& bytes) {
    std::string s;
    for (unsigned char c : bytes) s += Format(s.empty() ? "%02X" : " %02X", c);
    return s;
}

const char* EventName(int32_t code) {
    switch (code) {
        case 0:
            return "foot switch";
        case 9:
            return "safety input";
        case 56:
            return "move finished";
        case 500:
            return "error";
        case 501:
            return "home question";
        case 1001:
            return "probe hit";
        case 1002:
            return "glue run ended";
        default:
            return "unknown event";
    }
}

namespace {

// The trace's last part that is searched for the condition of an event.
constexpr std::streamoff kConditionTail = 64 * 1024;

// The move-finished event that comes with a shutdown gets its own name, so that it isn't taken for
// the end of a commanded move.
const char* ShownName(const EventRecord& e) {
    return e.shutdown && e.code == PVX_EVENT_MOVE_DONE ? "motion shut down" : EventName(e.code);
}

}  // namespace

// Returns the rest of the newest trace line holding "ErrorEvent <id>: ". An empty path, an
// unreadable file and a missing marker all give an empty string, so callers can't tell them apart.
std::string LoggedCondition(const std::string& tracePath, const std::string& id) {
    if (tracePath.empty()) return "";
    // Opening at the end makes tellg the file size, and binary mode keeps offsets equal to byte
    // counts.
    std::ifstream in(tracePath, std::ios::binary | std::ios::ate);
    if (!in) return "";
    const std::streamoff size = in.tellg();
    // A trace of 102400 bytes is read from offset 36864, a shorter one than 64 KB from 0. The cut
    // may fall inside a line; a marker split by it is not found.
    const std::streamoff from = size > kConditionTail ? size - kConditionTail : 0;
    in.seekg(from);
    std::string tail(static_cast<size_t>(size - from), '\0');
    in.read(tail.data(), static_cast<std::streamsize>(tail.size()));
    // Drops the zero padding when fewer bytes arrived than were asked for.
    tail.resize(static_cast<size_t>(in.gcount()));
    const std::string marker = "ErrorEvent " + id + ": ";
    // Searching backwards picks the latest entry when the same id was logged several times.
    const size_t at = tail.rfind(marker);
    if (at == std::string::npos) return "";
    const size_t begin = at + marker.size();
    const size_t end = tail.find_first_of("\r\n", begin);
    return tail.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

std::string DescribeEvent(const EventRecord& e, bool json, int32_t homeReply) {
    std::string decoded;
    // Event 9 carries its state in the first byte of the text, so that text is never decoded or
    // printed as words.
    const bool hasText = e.code != 9 && !e.text.empty();
    const bool decodes =
        hasText && (json ? os::GbkToUtf8(e.text, &decoded) : os::GbkToTerminal(e.text, &decoded));
    // Classified from the raw event bytes, not from the decoded text, so the error id does not
    // depend on whether decoding worked.
    const PVX_ERROR_ID id = PVX_ErrorFromEvent(e.type, e.subType, e.code, e.text.c_str());
    const std::string textEn = PVX_ErrorTextEn(id);
    // The condition is shown where it says more than the English text.
    const std::string condition = e.condition == textEn ? "" : e.condition;
    if (json) {
        Json j;
        j.Add("event", e.code).Add("name", ShownName(e)).Add("type", e.type);
        j.Add("subType", e.subType);
        // An empty text or a zero first byte gives 0, any other first byte 1.
        if (e.code == 9) j.Add("state", int32_t{e.text.empty() ? 0 : e.text[0] != 0});
        if (e.code == 501) j.Add("reply", homeReply);
        if (hasText) {
            if (decodes) j.Add("text", decoded);
            // Added even when decoding succeeded, so the exact bytes stay available; when it
            // failed, this is the only form of the text.
            j.Add("text_hex", HexBytes(e.text));
        } else {
            j.Add("text", "");
        }
        j.Add("error_id", PVX_ErrorName(id)).Add("text_en", textEn);
        j.Add("remedy", PVX_ErrorRemedy(id));
        if (!condition.empty()) j.Add("condition", condition);
        return j.Str();
    }
    std::string s = Format("event %d (%d/%d) %s", e.code, e.type, e.subType, ShownName(e));
    if (e.code == 9) {
        s += !e.text.empty() && e.text[0] != 0 ? ": tripped" : ": cleared";
    } else if (e.code == 501) {
        s += Format(": answered %d (%s)", homeReply, homeReply == 3 ? "cancel" : "home");
    } else if (hasText) {
        s += ": " + (decodes ? decoded : "<GBK " + HexBytes(e.text) + ">");
    }
    // The text form adds id, English text and remedy to error events only, whereas the JSON form
    // carries them for every event.
    if (e.code == PVX_EVENT_ERROR) {
        s += std::string(" [") + PVX_ErrorName(id) + "] " + textEn +
             (condition.empty() ? "" : "; " + condition) + "; remedy: " + PVX_ErrorRemedy(id);
    }
    return s;
}

}  // namespace pvxctl
