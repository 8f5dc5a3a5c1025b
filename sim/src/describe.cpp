/*
 * Turns raw frames and replies into one-line text for reading and logging. Describe looks a frame
 * up in a table by its first two bytes and, for some commands, a sub-function byte; the matching
 * row gives the name and a decoder that appends key=value fields to a Line. Replies and
 * lamp-controller frames have no table and are formatted directly. DumpFrames runs recorded frames
 * through the describer for their device, adding relative times and dropping polls or old lines on
 * request. The describers read at fixed offsets without a length check, so callers must supply a
 * full-size buffer.
 */
#include "pvxsim/describe.h"

#include <cstdio>
#include <deque>
#include <initializer_list>
#include <span>
#include <string>
#include <utility>

#include "frames/frame.h"
#include "frames/status_reply.h"

namespace pvxsim {
namespace {

// How a field is read from a frame: a byte in decimal or hex, or a 16 / 32-bit integer.
enum class As { U8, Hex8, Le16, Le16Signed, Le32, Be16, Be32 };

// One entry of a decoder's field list: the printed key, the byte offset in the frame and the
// format that fixes how many bytes are read there.
struct FieldAt {
    const char* key;
    size_t at;
    As as;
};

// Builds "name k=v k=v" lines.
class Line {
  public:
    // The appending methods return the line itself, so calls chain, even on a temporary; str()
    // then copies the text out before the temporary ends.
    explicit Line(std::string head) : text_(std::move(head)) {}
    Line& Int(const char* key, long long value) { return Field(key, std::to_string(value)); }
    Line& Hex(const char* key, unsigned value) {
        char hex[16];
        // Two digits are the minimum, not the maximum: 5 prints 0x05 and 0x1234 prints in full.
        // The longest 32-bit value needs 11 characters with its terminator.
        std::snprintf(hex, sizeof hex, "0x%02X", value);
        return Field(key, hex);
    }
    Line& Field(const char* key, const std::string& value) {
        return Text(std::string(key) + "=" + value);
    }
    // Each field read from the frame at its offset in its format.
    Line& Fields(const uint8_t* f, std::initializer_list<FieldAt> fields);
    Line& Text(const std::string& text) {
        // The separator is put in front of each piece, so the head needs no trailing space and the
        // line does not end in one.
        text_ += ' ';
        text_ += text;
        return *this;
    }
    std::string str() const { return text_; }

  private:
    std::string text_;
};

int32_t Le32(const uint8_t* f, size_t at) {
    return static_cast<int32_t>(pvx::ReadLe32(f + at));
}
int32_t Be32(const uint8_t* f, size_t at) {
    return pvx::ReadBe32s(f + at);
}
int Le16(const uint8_t* f, size_t at) {
    return pvx::ReadLe16(f + at);
}
int Be16(const uint8_t* f, size_t at) {
    return pvx::ReadBe16(f + at);
}

// Fields are printed in list order, not by offset, so reordering a list changes the text. Bytes E8
// 03 00 00 read as Le32 print 1000; read as Be32 they would give a negative number.
Line& Line::Fields(const uint8_t* f, std::initializer_list<FieldAt> fields) {
    for (const FieldAt& field : fields) {
        const uint8_t* p = f + field.at;
        switch (field.as) {
            case As::U8:
                Int(field.key, *p);
                break;
            case As::Hex8:
                Hex(field.key, *p);
                break;
            case As::Le16:
                Int(field.key, pvx::ReadLe16(p));
                break;
            case As::Le16Signed:
                // The cast restores the sign that the unsigned read loses: FF FF prints -1, not
                // 65535.
                Int(field.key, static_cast<int16_t>(pvx::ReadLe16(p)));
                break;
            case As::Le32:
                Int(field.key, static_cast<int32_t>(pvx::ReadLe32(p)));
                break;
            case As::Be16:
                Int(field.key, pvx::ReadBe16(p));
                break;
            case As::Be32:
                Int(field.key, pvx::ReadBe32s(p));
                break;
        }
    }
    return *this;
}

// "v0,v1,..." of count values, value(i) each.
template <class Value>
std::string Joined(size_t count, Value value, const char* separator = ",") {
    std::string out;
    // The separator goes before all values but the first, so a count of 0 gives an empty string.
    // Byte values are promoted to int and print as numbers, not characters.
    for (size_t i = 0; i < count; ++i) out += (i ? separator : "") + std::to_string(value(i));
    return out;
}

// "[01 02 ...]" of n bytes from `at`.
std::string Bracketed(const uint8_t* f, size_t at, size_t n) {
    // HexBytes drops trailing zeros, so n is an upper bound on what is shown, and an all-zero
    // range prints [].
    return "[" + HexBytes(f + at, n) + "]";
}

// Keeps the whole payload, bytes 2 to 63, in the text so that a frame without a table row can
// still be read by hand.
std::string Unknown(const uint8_t* f) {
    char head[32];
    std::snprintf(head, sizeof head, "%u/%u unknown", f[0], f[1]);
    return std::string(head) + " payload=" + Bracketed(f, 2, 62);
}

// --- Field decoders: each appends a frame's fields to the line that already names it ---

using Fields = void (*)(Line&, const uint8_t*);

// Fills the decoder column for frames without arguments; Describe calls the pointer without a null
// check.
void NoFields(Line&, const uint8_t*) {}

void AxisMask(Line& l, const uint8_t* f) {
    l.Hex("axis", f[2]);
}

void Argument(Line& l, const uint8_t* f) {
    l.Int("arg", f[2]);
}

void MaskAndCode(Line& l, const uint8_t* f) {
    l.Hex("mask", f[2]).Hex("code", f[3]);
}

// Axis mask, start and drive speed: the head of every speed profile.
void ProfileSpeeds(Line& l, const uint8_t* f) {
    l.Fields(f, {{"axis", 2, As::Hex8}, {"start", 4, As::Le32}, {"drive", 8, As::Le32}});
}

// The richer profiles start with the shared head and then add their own fields, so a change to
// ProfileSpeeds shows in all of them.
void SpeedProfile(Line& l, const uint8_t* f) {
    ProfileSpeeds(l, f);
    l.Fields(f, {{"acc_curve", 12, As::Le32},
                 {"acc_line", 16, As::Le32},
                 {"dec_curve", 20, As::Le32},
                 {"dec_line", 24, As::Le32}});
}

void IndexSearchProfile(Line& l, const uint8_t* f) {
    SpeedProfile(l, f);
    l.Int("home_time", Le16(f, 28));
}

void PositioningProfile(Line& l, const uint8_t* f) {
    ProfileSpeeds(l, f);
    l.Fields(f, {{"line", 12, As::Le32},
                 {"buffer", 16, As::Le32},
                 {"target", 28, As::Le32},
                 {"travel", 32, As::Le32}});
}

void WorkingLimits(Line& l, const uint8_t* f) {
    l.Hex("axis", f[2]);
    // Follows the rule SetProfile applies: only two zeros mean off. A single zero is printed as a
    // limit at count 0.
    if (Le32(f, 4) == 0 && Le32(f, 8) == 0)
        l.Text("off");
    else
        l.Int("pos", Le32(f, 4)).Int("neg", Le32(f, 8));
}

void PositioningOptions(Line& l, const uint8_t* f) {
    l.Fields(f, {{"reserve", 4, As::U8}, {"delay", 5, As::U8}, {"precision", 6, As::U8}});
}

void GearTable(Line& l, const uint8_t* f) {
    l.Hex("axis", f[2]);
    // Each row takes six bytes, three big-endian values, and the rows run from the highest label
    // down: the row at byte 4 prints as g4, the one at 10 as g3 and the last, at 28, as g0.
    for (size_t gear = 0; gear < 5; ++gear) {
        const size_t at = 4 + 6 * gear;
        l.Field(("g" + std::to_string(4 - gear)).c_str(),
                Joined(
                    3, [&](size_t i) { return Be16(f, at + 2 * i); }, "/"));
    }
}

void Jog(Line& l, const uint8_t* f) {
    l.Hex("axis", f[2]).Hex("start", f[3]);
}

// Bytes 2..4 and the x, y, z targets of a positioning start or circle move.
void MoveTargets(Line& l, const uint8_t* f, bool with_arg) {
    l.Hex("mask", f[2]).Hex("servo", f[4]);
    if (with_arg) l.Int("arg", f[4]);
    l.Int("x", Le32(f, 9)).Int("y", Le32(f, 13)).Int("z", Le32(f, 17));
}

void MoveSpeeds(Line& l, const uint8_t* f) {
    // The four speeds are big-endian in bytes 33 to 40, although the targets of the same frame are
    // little-endian.
    l.Field("mm_s", Joined(4, [&](size_t i) { return Be16(f, 33 + 2 * i); }));
}

void PositioningStart(Line& l, const uint8_t* f) {
    MoveTargets(l, f, false);
    // The fourth target follows x, y and z at byte 21. It is printed here and not in MoveTargets
    // because the circle move's text has no such field.
    l.Int("a", Le32(f, 21));
    l.Field("speedbyte", Joined(4, [&](size_t i) { return f[25 + i]; }));
    l.Field("adjust", Joined(4, [&](size_t i) { return f[29 + i]; }));
    MoveSpeeds(l, f);
}

void CircleMove(Line& l, const uint8_t* f) {
    MoveTargets(l, f, true);
    l.Int("cx", Le32(f, 26)).Int("cy", Le32(f, 30));
    MoveSpeeds(l, f);
}

void HomingStart(Line& l, const uint8_t* f) {
    l.Fields(f, {{"mask", 2, As::Hex8},
                 {"start", 3, As::Hex8},
                 {"servo", 4, As::Hex8},
                 {"b5", 5, As::Hex8}});
}

void ScanStart(Line& l, const uint8_t* f) {
    // The axis mask is in byte 3, one later than in most commands here, because byte 2 holds the
    // sub-function that selected this decoder.
    l.Fields(f, {{"axis", 3, As::Hex8},
                 {"mode", 4, As::U8},
                 {"count", 5, As::Le16},
                 {"backward", 7, As::U8},
                 {"start", 8, As::Le32},
                 {"drive", 12, As::Le16}});
}

void ScanData(Line& l, const uint8_t* f) {
    // Fourteen 32-bit values fill bytes 4 to 59, so the reads stay inside the 64-byte frame.
    l.Int("block", f[3]).Field("values", Joined(14, [&](size_t i) { return Le32(f, 4 + 4 * i); }));
}

void ScanStop(Line& l, const uint8_t* f) {
    l.Hex("axis", f[3]);
}

void ControllerConfiguration(Line& l, const uint8_t* f) {
    l.Fields(f, {{"servo", 2, As::U8},
                 {"ext_trigger", 3, As::U8},
                 {"six_eight", 4, As::U8},
                 {"hard_limit", 5, As::Hex8},
                 {"enable_axis", 6, As::Hex8},
                 {"probe", 7, As::U8},
                 {"light_type", 8, As::U8},
                 {"rocker", 9, As::U8},
                 {"scale_axes", 10, As::Hex8},
                 {"home_dir", 11, As::Hex8},
                 {"collect_pos", 12, As::U8},
                 {"start_input", 14, As::Be16},
                 {"light_debug", 16, As::U8}});
}

void ProbeMove(Line& l, const uint8_t* f) {
    l.Fields(f, {{"mask", 2, As::Hex8},
                 {"positive", 3, As::Hex8},
                 {"return", 4, As::Be16},
                 {"return_speed", 6, As::Be16}});
}

void RockerSpeedTable(Line& l, const uint8_t* f) {
    l.Field("values", Joined(18, [&](size_t i) { return Le16(f, 2 + 2 * i); }));
}

void GluePathBlock(Line& l, const uint8_t* f) {
    // The length byte is printed as sent, but at most 61 bytes are read, since the records start
    // at byte 3 of 64. A length of 200 shows len=200 and the bytes up to the frame's end.
    l.Int("len", f[2]).Field("records", Bracketed(f, 3, f[2] <= 61 ? f[2] : 61));
}

void GlueRunStart(Line& l, const uint8_t* f) {
    l.Fields(f, {{"groups", 2, As::U8},
                 {"segments", 3, As::U8},
                 {"start", 4, As::Le16},
                 {"drive", 6, As::Le16},
                 {"line", 8, As::Le16},
                 {"a", 10, As::Le16Signed},
                 {"b", 12, As::Le16Signed},
                 {"c", 14, As::Le16Signed}});
}

void ManualTouch(Line& l, const uint8_t* f) {
    l.Int("count", Be32(f, 2)).Int("return_speed", Be16(f, 6));
}

void PositionCollection(Line& l, const uint8_t* f) {
    // Only 1 and 2 have words; any other value, 0 included, is shown as a number. The last branch
    // makes the whole expression a std::string.
    l.Text(f[2] == 1   ? "on"
           : f[2] == 2 ? "off"
                       : "state=" + std::to_string(f[2]))
        .Int("word", Be16(f, 3))
        .Int("value", f[5]);
}

void LampLevels(Line& l, const uint8_t* f) {
    l.Text(Bracketed(f, 2, 62));
}

void TriggerLight(Line& l, const uint8_t* f) {
    // The 24 levels take bytes 4 to 51, directly before the three single bytes. Those are listed
    // by offset, which puts s3 before s2.
    l.Fields(f, {{"count", 2, As::U8}, {"block", 3, As::U8}})
        .Field("levels", Joined(24, [&](size_t i) { return Be16(f, 4 + 2 * i); }))
        .Fields(f, {{"s1", 52, As::U8}, {"s3", 53, As::U8}, {"s2", 54, As::U8}});
}

void DigitalOutputs(Line& l, const uint8_t* f) {
    l.Hex("value", static_cast<unsigned>(Be16(f, 2)));
}

void Resolution(Line& l, const uint8_t* f) {
    l.Int("res", f[2]);
}

void GluePointHeader(Line& l, const uint8_t* f) {
    l.Fields(f, {{"group", 2, As::U8},
                 {"block", 3, As::U8},
                 {"n", 4, As::U8},
                 {"axis", 5, As::U8},
                 {"dir", 6, As::U8}});
    // Caps the points at 12, which keeps the reads within bytes 7 to 54 whatever the count byte
    // says. The n field above still shows the count as sent.
    const size_t points = f[4] < 12 ? f[4] : 12;
    l.Field("points", Joined(points, [&](size_t i) { return Le32(f, 7 + 4 * i); }));
}

void GluePointBlock(Line& l, const uint8_t* f) {
    l.Int("group", f[2]).Int("part", f[3]).Text(Bracketed(f, 4, 60));
}

void JobStart(Line& l, const uint8_t* f) {
    // The two groups adjoin: four big-endian values in bytes 2 to 17, then five in bytes 18 to 37.
    l.Field("a", Joined(4, [&](size_t i) { return Be32(f, 2 + 4 * i); }))
        .Field("b", Joined(5, [&](size_t i) { return Be32(f, 18 + 4 * i); }))
        .Fields(f,
                {{"c", 38, As::U8}, {"d", 39, As::Be16}, {"e", 41, As::Be16}, {"f", 43, As::Be32}});
}

void BinResult(Line& l, const uint8_t* f) {
    l.Hex("bin", f[2]).Int("count", Be32(f, 3));
}

void LightType(Line& l, const uint8_t* f) {
    l.Int("type", f[2]);
}

// A light board's 2/2 frame names itself: output frames carry 0xFF in bytes 7..10, lamp
// frames carry levels.
void BoardLampOrOutputs(Line& l, const uint8_t* f) {
    // All four 0xFF bytes and a 1 in byte 2 are required, so a lamp frame with only some levels at
    // full is not taken for an output frame.
    const bool output = f[2] == 1 && f[7] == 0xFF && f[8] == 0xFF && f[9] == 0xFF && f[10] == 0xFF;
    // The narrower test comes first. It prints a 32-bit value from bytes 11 to 14, while the next
    // branch prints byte 14 alone; a frame that passes neither is shown as raw lamp bytes.
    if (output && f[3] == 0x36 && f[4] == 4)
        l.Text("outputs").Hex("value", static_cast<unsigned>(Be32(f, 11)));
    else if (output && f[6] == 4)
        l.Text("outputs (kind-8)").Hex("value", f[14]);
    else
        l.Text("lamp frame").Text(Bracketed(f, 2, 62));
}

// --- The tables: one row per frame kind ---

constexpr int kNoSub = -1;   // the command has no sub-function byte
constexpr int kAnySub = -2;  // a row for every sub-function not named before it

// A row pairs the key to match with the text and decoder to use. Rows are tried from the top and
// the first match wins.
struct FrameKind {
    uint8_t group;
    uint8_t code;
    int sub;           // sub-function value, kNoSub or kAnySub
    const char* name;  // nullptr: the fields name the frame themselves
    Fields fields;
};

// Commands whose text names the sub-function too, "g/c.sub name": the byte that selects it.
struct SubFunctionByte {
    uint8_t group;
    uint8_t code;
    size_t at;
};

// The position differs because 1/1 keeps its axis mask in byte 2 and so has its sub-function in
// byte 3, while 1/7 has it in byte 2.
constexpr SubFunctionByte kControllerSubFunctions[] = {{1, 1, 3}, {1, 7, 2}};

// The kAnySub row must stay below the numbered 1/1 rows, or it would catch their frames first. 1/7
// has no such row, so an unlisted sub-function there ends in the unknown text.
constexpr FrameKind kControllerFrames[] = {
    {1, 1, 0, "jog profile", SpeedProfile},
    {1, 1, 1, "positioning profile", PositioningProfile},
    {1, 1, 2, "homing fast approach", SpeedProfile},
    {1, 1, 3, "homing index search", IndexSearchProfile},
    {1, 1, 4, "working limits", WorkingLimits},
    {1, 1, 5, "zero counter", AxisMask},
    {1, 1, 6, "clear home flags", Argument},
    {1, 1, 7, "positioning options", PositioningOptions},
    {1, 1, 8, "gear table", GearTable},
    {1, 1, kAnySub, "unknown sub-function", AxisMask},
    {1, 2, kNoSub, "jog positive", Jog},
    {1, 3, kNoSub, "jog negative", Jog},
    {1, 4, kNoSub, "positioning start", PositioningStart},
    {1, 5, kNoSub, "jog stop", MaskAndCode},
    {1, 6, kNoSub, "homing start", HomingStart},
    {1, 7, 0, "scan start", ScanStart},
    {1, 7, 1, "scan data", ScanData},
    {1, 7, 2, "scan stop", ScanStop},
    {1, 9, kNoSub, "controller configuration", ControllerConfiguration},
    {1, 12, kNoSub, "probe move", ProbeMove},
    {1, 13, kNoSub, "rocker speed table", RockerSpeedTable},
    {1, 14, kNoSub, "circle move", CircleMove},
    {1, 15, kNoSub, "glue path block", GluePathBlock},
    {1, 17, kNoSub, "glue run start", GlueRunStart},
    {1, 18, kNoSub, "glue run end", NoFields},
    {1, 20, kNoSub, "jog limit stop", AxisMask},
    {1, 23, kNoSub, "manual touch", ManualTouch},
    {1, 30, kNoSub, "position collection", PositionCollection},
    {2, 2, kNoSub, "lamp frame", LampLevels},
    {2, 3, kNoSub, "trigger light", TriggerLight},
    {3, 2, kNoSub, "digital outputs", DigitalOutputs},
    {4, 1, kNoSub, "status request", NoFields},
    {4, 3, kNoSub, "firmware version request", NoFields},
    {4, 5, kNoSub, "stop all axes", MaskAndCode},
    {4, 11, kNoSub, "clear completion and probe", NoFields},
    {4, 16, kNoSub, "announce glue path", Argument},
    {4, 24, kNoSub, "find-origin test on", Resolution},
    {4, 25, kNoSub, "find-origin test off", Resolution},
    {5, 0, kNoSub, "shutdown notice", NoFields},
    {6, 1, kNoSub, "begin glue point table", NoFields},
    {6, 2, kNoSub, "glue point header", GluePointHeader},
    {6, 3, kNoSub, "glue point block", GluePointBlock},
    {7, 19, kNoSub, "job start", JobStart},
    {7, 20, kNoSub, "bin result", BinResult},
    {7, 21, kNoSub, "job end", NoFields},
};

// Boards need a table of their own because they reuse the same codes with other meanings: 1/4 is a
// poll here and a positioning start for the controller.
constexpr FrameKind kBoardFrames[] = {
    {1, 1, kNoSub, "poll", NoFields},
    {1, 4, kNoSub, "poll (kind-8)", NoFields},
    {1, 5, kNoSub, "set-up light type", LightType},
    {1, 6, kNoSub, "set-up start", Argument},
    {1, 7, kNoSub, "set-up stop", Argument},
    {2, 2, kNoSub, nullptr, BoardLampOrOutputs},
};

// The text of frame f by the first row of `kinds` that matches it; "g/c unknown ..." when none.
std::string Describe(const uint8_t* f, std::span<const FrameKind> kinds,
                     std::span<const SubFunctionByte> sub_bytes = {}) {
    // Stays kNoSub unless the command is listed in sub_bytes. A frame byte is 0 to 255, so it
    // cannot collide with the negative markers.
    int sub = kNoSub;
    for (const SubFunctionByte& b : sub_bytes)
        if (b.group == f[0] && b.code == f[1]) sub = f[b.at];
    for (const FrameKind& kind : kinds) {
        if (kind.group != f[0] || kind.code != f[1]) continue;
        // A row fits if its sub-function is equal, or if it is a catch-all and the command has a
        // sub-function at all. A 1/1 frame with 9 in byte 3 passes rows 0 to 8 and prints as
        // "1/1.9 unknown sub-function".
        if (kind.sub != sub && !(kind.sub == kAnySub && sub != kNoSub)) continue;
        std::string head = std::to_string(f[0]) + "/" + std::to_string(f[1]);
        if (sub != kNoSub) head += "." + std::to_string(sub);
        // For a row without a name the decoder's first Text call supplies it, giving for example
        // "2/2 lamp frame".
        if (kind.name) head += std::string(" ") + kind.name;
        Line line(head);
        kind.fields(line, f);
        return line.str();
    }
    return Unknown(f);
}

}  // namespace

std::string HexBytes(const uint8_t* data, size_t n) {
    // Trailing zeros are cut and inner ones kept: 01 00 02 00 00 prints "01 00 02". The text
    // therefore does not show how long the data was.
    size_t end = n;
    while (end > 0 && data[end - 1] == 0) --end;
    std::string s;
    char b[4];
    for (size_t i = 0; i < end; ++i) {
        std::snprintf(b, sizeof b, "%02X", data[i]);
        if (i) s += ' ';
        s += b;
    }
    return s;
}

// f must point to 64 readable bytes, as the unknown text and several decoders read up to the end
// of the frame.
std::string DescribeFrame(const uint8_t* f) {
    return Describe(f, kControllerFrames, kControllerSubFunctions);
}

std::string DescribeBoardFrame(const uint8_t* f) {
    return Describe(f, kBoardFrames);
}

// These frames have a single layout, so there is no table lookup and byte 0 is not checked. The
// first nine bytes are repeated raw, which also shows those without a field.
std::string DescribeMcuFrame(const uint8_t* f) {
    return Line("mcu lamp frame")
        .Int("lamp2", f[1])
        .Int("lamp1", f[2])
        .Int("ring", f[3])
        .Int("lamp0", f[4])
        .Hex("mask_ring2", f[6])
        .Hex("mask_ring1", f[7])
        .Text(Bracketed(f, 0, 9))
        .str();
}

std::string DescribeReply(const uint8_t* r) {
    // Reads back the layout StatusReply writes: big-endian counters in groups of four from bytes
    // 1, 17 and 41. If an offset changes there, it has to change here too.
    if (r[0] == 2) {
        auto counters = [r](size_t at) {
            return Joined(4, [&](size_t n) { return Be32(r, at + 4 * n); });
        };
        return Line("status")
            .Field("scale", counters(1))
            .Field("cmd", counters(17))
            .Hex("in33", r[33])
            .Hex("in34", static_cast<unsigned>(Be16(r, 34)))
            .Hex("in36", static_cast<unsigned>(Be16(r, 36)))
            .Hex("home", r[38])
            .Hex("done", r[pvx::StatusReply::kCompletionAt])
            .Hex("in40", r[40])
            .Field("latch", counters(41))
            .Int("probe", r[57])
            .Hex("safety", r[58])
            .Hex("b59", r[59])
            .Hex("glue", r[60])
            .str();
    }
    if (r[0] == 3) {
        // Type 3 carries either a version text or trigger counts, so both views are printed. The
        // text ends at the first byte that is not printable ASCII: a trigger reply with area 1
        // gives text="", and its counts appear in the hex bytes.
        std::string text;
        for (size_t i = 1; i < 20 && r[i] >= 0x20 && r[i] < 0x7F; ++i)
            text += static_cast<char>(r[i]);
        return "query reply text=\"" + text + "\" " + Bracketed(r, 1, 41);
    }
    return "reply type " + std::to_string(r[0]) + " " + Bracketed(r, 0, 64);
}

namespace {

// Whether a dump leaves the frame out as a poll.
bool IsPoll(const RecordedFrame& f, DumpOptions::Kind kind) {
    switch (kind) {
        case DumpOptions::Kind::Controller:
            return f.Is(4, 1);
        case DumpOptions::Kind::LightBoard:
            // These two codes are the rows named as polls in kBoardFrames; a new poll row there
            // needs its code added here as well.
            return f.Group() == 1 && (f.Code() == 1 || f.Code() == 4);
        case DumpOptions::Kind::Mcu:
            break;
    }
    return false;
}

std::string DescribeAs(const uint8_t* frame, DumpOptions::Kind kind) {
    switch (kind) {
        case DumpOptions::Kind::Controller:
            return DescribeFrame(frame);
        case DumpOptions::Kind::LightBoard:
            return DescribeBoardFrame(frame);
        case DumpOptions::Kind::Mcu:
            break;
    }
    // Placed after the switch so that the function returns a text for every value of kind, not
    // only for the named cases.
    return DescribeMcuFrame(frame);
}

}  // namespace

std::string DumpFrames(const std::vector<RecordedFrame>& frames, const DumpOptions& o) {
    std::deque<std::string> lines;
    size_t left_out = 0;
    // Times count from the first recorded frame even if that frame is left out, so the first
    // printed line need not start at 0.
    const int64_t t0 = frames.empty() ? 0 : frames.front().time_us;
    for (const auto& f : frames) {
        // The option covers the polls of whichever device kind is dumped, light boards included,
        // not just the controller's status requests.
        if (o.skip_status_requests && IsPoll(f, o.kind)) {
            ++left_out;
            continue;
        }
        // A recorded frame may be shorter than 64 bytes. The zeroed copy lets the describers read
        // their fixed offsets, and missing bytes show as 0; anything past 64 is ignored.
        uint8_t frame[64] = {};
        for (size_t i = 0; i < f.bytes.size() && i < 64; ++i) frame[i] = f.bytes[i];
        char time[40];
        // The fixed width aligns the lines: 1234567 microseconds after the start prints as "+
        // 1234.567 ms".
        std::snprintf(time, sizeof time, "+%10.3f ms  ",
                      static_cast<double>(f.time_us - t0) / 1000.0);
        lines.push_back(time + DescribeAs(frame, o.kind));
        // Dropping from the front keeps the newest lines, and a max_lines of 0 means no limit.
        // Five frames with a limit of 2 leave the last two and count three as left out.
        if (o.max_lines && lines.size() > o.max_lines) {
            lines.pop_front();
            ++left_out;
        }
    }
    std::string out;
    // The number adds skipped polls and lines dropped by the limit, and the note is omitted when
    // both are zero.
    if (left_out) out += "(" + std::to_string(left_out) + " frames left out)\n";
    for (const auto& l : lines) out += l + "\n";
    return out;
}

}  // namespace pvxsim
