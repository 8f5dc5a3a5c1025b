/*
 * Turns one line of text into a Decoded record and renders that record as text or JSON. DecodeLine
 * tries a dumped frame, then a totals or counters line, then plain hex with an optional time
 * stamp, and the first shape that fits wins. Hex passes through ParseHex to bytes, which Describe
 * brings to full frame size before the pvxsim describers read them.
 */
#include "decode.h"

#include <cctype>
#include <regex>

#include "pvxsim/describe.h"

namespace pvxctl {
namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "01 02 0a" or "01020a" to bytes; false on anything else.
bool ParseHex(const std::string& text, std::vector<uint8_t>* bytes) {
    std::string digits;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\r' || c == ',' || c == ':') continue;
        if (HexDigit(c) < 0) return false;
        digits += c;
    }
    // Separators are gone before the digits are paired, so "0 10 2" reads as 01 02. The caller's
    // vector is still untouched when this returns false.
    if (digits.empty() || digits.size() % 2 != 0) return false;
    bytes->clear();
    for (size_t i = 0; i < digits.size(); i += 2)
        bytes->push_back(static_cast<uint8_t>(HexDigit(digits[i]) * 16 + HexDigit(digits[i + 1])));
    return true;
}

// Auto goes by the length before padding: exactly 9 bytes mean Mcu, any other count Command. The
// describers get a bare pointer without a length, so the buffer must have its full 9 or 64 bytes;
// longer input is cut.
std::string Describe(std::vector<uint8_t> bytes, FrameKind kind) {
    if (kind == FrameKind::Auto) kind = bytes.size() == 9 ? FrameKind::Mcu : FrameKind::Command;
    if (kind == FrameKind::Mcu) {
        bytes.resize(9, 0);
        return pvxsim::DescribeMcuFrame(bytes.data());
    }
    bytes.resize(64, 0);  // dumps and records cut the trailing zeros
    switch (kind) {
        case FrameKind::Reply:
            return pvxsim::DescribeReply(bytes.data());
        case FrameKind::Board:
            return pvxsim::DescribeBoardFrame(bytes.data());
        default:
            return pvxsim::DescribeFrame(bytes.data());
    }
}

}  // namespace

bool DecodeLine(const std::string& line, FrameKind kind, Decoded* out) {
    *out = Decoded();
    // Searched, not matched whole, so text may precede "LinkDump". "LinkDump COM5 out -12 ms len
    // 64 x3: 01 02" gives link COM5, dir out, time -12, and a text that ends in " (x3)".
    static const std::regex frameLine(
        R"(LinkDump (.+?) (out|in) ([+-]?\d+) ms len (\d+)( x\d+)?( failed)?: ?([0-9A-Fa-f ]*))");
    static const std::regex dumpLine(R"(LinkDump (.+?) (totals|counters): (.*))");
    std::smatch m;
    if (std::regex_search(line, m, frameLine)) {
        std::vector<uint8_t> bytes;
        out->frame = true;
        out->link = m[1];
        out->dir = m[2];
        out->time = m[3];
        out->hex = m[7];
        while (!out->hex.empty() && out->hex.back() == ' ') out->hex.pop_back();
        const bool board = out->link.compare(0, 5, "Board") == 0;
        const int len = std::stoi(m[4]);
        if (!ParseHex(out->hex, &bytes)) bytes.clear();
        FrameKind k = board ? FrameKind::Board : FrameKind::Command;
        // Uses the length the line states, since the hex may have lost trailing zeros and look
        // shorter than 9 bytes.
        if (len == 9) k = FrameKind::Mcu;
        if (out->dir == "in") {
            out->text = board ? "board answer " + out->hex : Describe(bytes, FrameKind::Reply);
        } else {
            out->text = Describe(bytes, k);
        }
        if (m[5].matched) out->text += " (" + m[5].str().substr(1) + ")";
        if (m[6].matched) out->text += " (write failed)";
        return true;
    }
    // frame stays false here, which makes DecodedJson file the text under "counters".
    if (std::regex_search(line, m, dumpLine)) {
        out->link = m[1];
        out->text = m[2].str() + ": " + m[3].str();
        return true;
    }
    // A recorded frame: an optional time stamp in ms, then the bytes in hex.
    std::string body = line;
    while (!body.empty() && std::isspace(static_cast<unsigned char>(body.back()))) body.pop_back();
    size_t i = 0;
    while (i < body.size() && body[i] == ' ') ++i;
    body = body.substr(i);
    const size_t space = body.find(' ');
    if (space != std::string::npos) {
        const std::string first = body.substr(0, space);
        // The dot is required so that a leading hex byte is not taken for a time: "1234.567 01 02"
        // has a stamp, "12 34" is two bytes.
        if (first.find('.') != std::string::npos &&
            first.find_first_not_of("+-0123456789.") == std::string::npos) {
            out->time = first;
            body = body.substr(space + 1);
        }
    }
    std::vector<uint8_t> bytes;
    if (!ParseHex(body, &bytes)) return false;
    out->frame = true;
    out->hex = pvxsim::HexBytes(bytes.data(), bytes.size());
    // The caller's kind counts only here; dump lines choose theirs from link, direction and
    // length.
    out->text = Describe(bytes, kind);
    return true;
}

std::string DecodedText(const Decoded& d) {
    std::string s;
    if (!d.link.empty()) s += d.link + " ";
    if (!d.dir.empty()) s += d.dir + " ";
    if (!d.time.empty()) s += d.time + " ms ";
    return s + d.text;
}

Json DecodedJson(const Decoded& d) {
    Json j;
    if (!d.link.empty()) j.Add("link", d.link);
    if (!d.dir.empty()) j.Add("dir", d.dir);
    if (!d.time.empty()) j.Add("time_ms", d.time);
    j.Add(d.frame ? "frame" : "counters", d.text);
    if (!d.hex.empty()) j.Add("hex", d.hex);
    return j;
}

}  // namespace pvxctl
