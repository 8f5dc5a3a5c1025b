// How pvxctl shows an event: its name, and the line or JSON object it prints.
#include "os.h"
#include "session.h"

namespace pvxctl {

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

std::string DescribeEvent(const EventRecord& e, bool json, int32_t homeReply) {
    std::string decoded;
    const bool hasText = e.code != 9 && !e.text.empty();
    const bool decodes =
        hasText && (json ? os::GbkToUtf8(e.text, &decoded) : os::GbkToTerminal(e.text, &decoded));
    if (json) {
        Json j;
        j.Add("event", e.code).Add("name", EventName(e.code)).Add("type", e.type);
        j.Add("subType", e.subType);
        if (e.code == 9) j.Add("state", int32_t{e.text.empty() ? 0 : e.text[0] != 0});
        if (e.code == 501) j.Add("reply", homeReply);
        if (hasText) {
            if (decodes) j.Add("text", decoded);
            j.Add("text_hex", HexBytes(e.text));
        }
        return j.Str();
    }
    std::string s = Format("event %d (%d/%d) %s", e.code, e.type, e.subType, EventName(e.code));
    if (e.code == 9) {
        s += !e.text.empty() && e.text[0] != 0 ? ": tripped" : ": cleared";
    } else if (e.code == 501) {
        s += Format(": answered %d (%s)", homeReply, homeReply == 3 ? "cancel" : "home");
    } else if (hasText) {
        s += ": " + (decodes ? decoded : "<GBK " + HexBytes(e.text) + ">");
    }
    return s;
}

}  // namespace pvxctl
