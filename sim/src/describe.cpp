#include "pvxsim/describe.h"

#include <cstdio>
#include <deque>
#include <string>

#include "frames/frame.h"
#include "frames/status_reply.h"

namespace pvxsim {
namespace {

// Builds "name k=v k=v" lines.
class Line {
  public:
    explicit Line(const char* head) : s_(head) {}
    Line& Int(const char* key, long long v) {
        s_ += ' ';
        s_ += key;
        s_ += '=';
        s_ += std::to_string(v);
        return *this;
    }
    Line& Hex(const char* key, unsigned v) {
        char b[16];
        std::snprintf(b, sizeof b, "0x%02X", v);
        s_ += ' ';
        s_ += key;
        s_ += '=';
        s_ += b;
        return *this;
    }
    Line& Text(const std::string& t) {
        s_ += ' ';
        s_ += t;
        return *this;
    }
    std::string str() const { return s_; }

  private:
    std::string s_;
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

std::string Head(const uint8_t* f, const char* name) {
    return std::to_string(f[0]) + "/" + std::to_string(f[1]) + " " + name;
}

std::string SpeedProfile(const uint8_t* f, const char* name, bool home_time) {
    Line l((std::to_string(f[0]) + "/1." + std::to_string(f[3]) + " " + name).c_str());
    l.Hex("axis", f[2])
        .Int("start", Le32(f, 4))
        .Int("drive", Le32(f, 8))
        .Int("acc_curve", Le32(f, 12))
        .Int("acc_line", Le32(f, 16))
        .Int("dec_curve", Le32(f, 20))
        .Int("dec_line", Le32(f, 24));
    if (home_time) l.Int("home_time", Le16(f, 28));
    return l.str();
}

std::string Sub1(const uint8_t* f) {
    const std::string h = "1/1." + std::to_string(f[3]) + " ";
    switch (f[3]) {
        case 0:
            return SpeedProfile(f, "jog profile", false);
        case 1:
            return Line((h + "positioning profile").c_str())
                .Hex("axis", f[2])
                .Int("start", Le32(f, 4))
                .Int("drive", Le32(f, 8))
                .Int("line", Le32(f, 12))
                .Int("buffer", Le32(f, 16))
                .Int("target", Le32(f, 28))
                .Int("travel", Le32(f, 32))
                .str();
        case 2:
            return SpeedProfile(f, "homing fast approach", false);
        case 3:
            return SpeedProfile(f, "homing index search", true);
        case 4: {
            Line l((h + "working limits").c_str());
            l.Hex("axis", f[2]);
            if (Le32(f, 4) == 0 && Le32(f, 8) == 0) return l.Text("off").str();
            return l.Int("pos", Le32(f, 4)).Int("neg", Le32(f, 8)).str();
        }
        case 5:
            return Line((h + "zero counter").c_str()).Hex("axis", f[2]).str();
        case 6:
            return Line((h + "clear home flags").c_str()).Int("arg", f[2]).str();
        case 7:
            return Line((h + "positioning options").c_str())
                .Int("reserve", f[4])
                .Int("delay", f[5])
                .Int("precision", f[6])
                .str();
        case 8: {
            Line l((h + "gear table").c_str());
            l.Hex("axis", f[2]);
            for (size_t j = 0; j < 5; ++j) {
                const size_t at = 4 + 6 * j;
                l.Text("g" + std::to_string(4 - j) + "=" + std::to_string(Be16(f, at)) + "/" +
                       std::to_string(Be16(f, at + 2)) + "/" + std::to_string(Be16(f, at + 4)));
            }
            return l.str();
        }
        default:
            return Line((h + "unknown sub-function").c_str()).Hex("axis", f[2]).str();
    }
}

std::string Unknown(const uint8_t* f) {
    char b[32];
    std::snprintf(b, sizeof b, "%u/%u unknown", f[0], f[1]);
    return std::string(b) + " payload=[" + HexBytes(f + 2, 62) + "]";
}

}  // namespace

std::string HexBytes(const uint8_t* data, size_t n) {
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

std::string DescribeFrame(const uint8_t* f) {
    const uint8_t g = f[0], c = f[1];
    switch (g) {
        case 1:
            switch (c) {
                case 1:
                    return Sub1(f);
                case 2:
                case 3:
                    return Line(Head(f, c == 2 ? "jog positive" : "jog negative").c_str())
                        .Hex("axis", f[2])
                        .Hex("start", f[3])
                        .str();
                case 4:
                case 14: {
                    Line l(Head(f, c == 4 ? "positioning start" : "circle move").c_str());
                    l.Hex("mask", f[2]).Hex("servo", f[4]);
                    if (c == 14) l.Int("arg", f[4]);
                    l.Int("x", Le32(f, 9)).Int("y", Le32(f, 13)).Int("z", Le32(f, 17));
                    if (c == 4) {
                        l.Int("a", Le32(f, 21));
                        l.Text("speedbyte=" + std::to_string(f[25]) + "," + std::to_string(f[26]) +
                               "," + std::to_string(f[27]) + "," + std::to_string(f[28]));
                        l.Text("adjust=" + std::to_string(f[29]) + "," + std::to_string(f[30]) +
                               "," + std::to_string(f[31]) + "," + std::to_string(f[32]));
                    } else {
                        l.Int("cx", Le32(f, 26)).Int("cy", Le32(f, 30));
                    }
                    l.Text("mm_s=" + std::to_string(Be16(f, 33)) + "," +
                           std::to_string(Be16(f, 35)) + "," + std::to_string(Be16(f, 37)) + "," +
                           std::to_string(Be16(f, 39)));
                    return l.str();
                }
                case 5:
                    return Line(Head(f, "jog stop").c_str())
                        .Hex("mask", f[2])
                        .Hex("code", f[3])
                        .str();
                case 6:
                    return Line(Head(f, "homing start").c_str())
                        .Hex("mask", f[2])
                        .Hex("start", f[3])
                        .Hex("servo", f[4])
                        .Hex("b5", f[5])
                        .str();
                case 7:
                    if (f[2] == 0)
                        return Line("1/7.0 scan start")
                            .Hex("axis", f[3])
                            .Int("mode", f[4])
                            .Int("count", Le16(f, 5))
                            .Int("backward", f[7])
                            .Int("start", Le32(f, 8))
                            .Int("drive", Le16(f, 12))
                            .str();
                    if (f[2] == 1) {
                        Line l("1/7.1 scan data");
                        l.Int("block", f[3]);
                        std::string v = "values=";
                        for (size_t i = 0; i < 14; ++i)
                            v += (i ? "," : "") + std::to_string(Le32(f, 4 + 4 * i));
                        return l.Text(v).str();
                    }
                    if (f[2] == 2) return Line("1/7.2 scan stop").Hex("axis", f[3]).str();
                    return Unknown(f);
                case 9:
                    return Line(Head(f, "controller configuration").c_str())
                        .Int("servo", f[2])
                        .Int("ext_trigger", f[3])
                        .Int("six_eight", f[4])
                        .Hex("hard_limit", f[5])
                        .Hex("enable_axis", f[6])
                        .Int("probe", f[7])
                        .Int("light_type", f[8])
                        .Int("rocker", f[9])
                        .Hex("scale_axes", f[10])
                        .Hex("home_dir", f[11])
                        .Int("collect_pos", f[12])
                        .Int("start_input", Be16(f, 14))
                        .Int("light_debug", f[16])
                        .str();
                case 12:
                    return Line(Head(f, "probe move").c_str())
                        .Hex("mask", f[2])
                        .Hex("positive", f[3])
                        .Int("return", Be16(f, 4))
                        .Int("return_speed", Be16(f, 6))
                        .str();
                case 13: {
                    Line l(Head(f, "rocker speed table").c_str());
                    std::string v = "values=";
                    for (size_t i = 0; i < 18; ++i)
                        v += (i ? "," : "") + std::to_string(Le16(f, 2 + 2 * i));
                    return l.Text(v).str();
                }
                case 15:
                    return Line(Head(f, "glue path block").c_str())
                        .Int("len", f[2])
                        .Text("records=[" + HexBytes(f + 3, f[2] <= 61 ? f[2] : 61) + "]")
                        .str();
                case 17:
                    return Line(Head(f, "glue run start").c_str())
                        .Int("groups", f[2])
                        .Int("segments", f[3])
                        .Int("start", Le16(f, 4))
                        .Int("drive", Le16(f, 6))
                        .Int("line", Le16(f, 8))
                        .Int("a", static_cast<int16_t>(Le16(f, 10)))
                        .Int("b", static_cast<int16_t>(Le16(f, 12)))
                        .Int("c", static_cast<int16_t>(Le16(f, 14)))
                        .str();
                case 18:
                    return Head(f, "glue run end");
                case 20:
                    return Line(Head(f, "jog limit stop").c_str()).Hex("axis", f[2]).str();
                case 23:
                    return Line(Head(f, "manual touch").c_str())
                        .Int("count", Be32(f, 2))
                        .Int("return_speed", Be16(f, 6))
                        .str();
                case 30:
                    return Line(Head(f, "position collection").c_str())
                        .Text(f[2] == 1   ? "on"
                              : f[2] == 2 ? "off"
                                          : "state=" + std::to_string(f[2]))
                        .Int("word", Be16(f, 3))
                        .Int("value", f[5])
                        .str();
                default:
                    return Unknown(f);
            }
        case 2:
            if (c == 2) return Line("2/2 lamp frame").Text("[" + HexBytes(f + 2, 62) + "]").str();
            if (c == 3) {
                Line l("2/3 trigger light");
                l.Int("count", f[2]).Int("block", f[3]);
                std::string v = "levels=";
                for (size_t i = 0; i < 24; ++i)
                    v += (i ? "," : "") + std::to_string(Be16(f, 4 + 2 * i));
                return l.Text(v).Int("s1", f[52]).Int("s3", f[53]).Int("s2", f[54]).str();
            }
            return Unknown(f);
        case 3:
            if (c == 2)
                return Line("3/2 digital outputs")
                    .Hex("value", static_cast<unsigned>(Be16(f, 2)))
                    .str();
            return Unknown(f);
        case 4:
            switch (c) {
                case 1:
                    return "4/1 status request";
                case 3:
                    return "4/3 firmware version request";
                case 5:
                    return Line("4/5 stop all axes").Hex("mask", f[2]).Hex("code", f[3]).str();
                case 11:
                    return "4/11 clear completion and probe";
                case 16:
                    return Line("4/16 announce glue path").Int("arg", f[2]).str();
                case 24:
                    return Line("4/24 find-origin test on").Int("res", f[2]).str();
                case 25:
                    return Line("4/25 find-origin test off").Int("res", f[2]).str();
                default:
                    return Unknown(f);
            }
        case 5:
            if (c == 0) return "5/0 shutdown notice";
            return Unknown(f);
        case 6:
            switch (c) {
                case 1:
                    return "6/1 begin glue point table";
                case 2: {
                    Line l("6/2 glue point header");
                    l.Int("group", f[2])
                        .Int("block", f[3])
                        .Int("n", f[4])
                        .Int("axis", f[5])
                        .Int("dir", f[6]);
                    std::string v = "points=";
                    for (size_t i = 0; i < f[4] && i < 12; ++i)
                        v += (i ? "," : "") + std::to_string(Le32(f, 7 + 4 * i));
                    return l.Text(v).str();
                }
                case 3:
                    return Line("6/3 glue point block")
                        .Int("group", f[2])
                        .Int("part", f[3])
                        .Text("[" + HexBytes(f + 4, 60) + "]")
                        .str();
                default:
                    return Unknown(f);
            }
        case 7:
            if (c == 19) {
                Line l("7/19 job start");
                std::string a = "a=", b = "b=";
                for (size_t i = 0; i < 4; ++i)
                    a += (i ? "," : "") + std::to_string(Be32(f, 2 + 4 * i));
                for (size_t i = 0; i < 5; ++i)
                    b += (i ? "," : "") + std::to_string(Be32(f, 18 + 4 * i));
                return l.Text(a)
                    .Text(b)
                    .Int("c", f[38])
                    .Int("d", Be16(f, 39))
                    .Int("e", Be16(f, 41))
                    .Int("f", Be32(f, 43))
                    .str();
            }
            if (c == 20)
                return Line("7/20 bin result").Hex("bin", f[2]).Int("count", Be32(f, 3)).str();
            if (c == 21) return "7/21 job end";
            return Unknown(f);
        default:
            return Unknown(f);
    }
}

std::string DescribeBoardFrame(const uint8_t* f) {
    if (f[0] == 1) {
        switch (f[1]) {
            case 1:
                return "1/1 poll";
            case 4:
                return "1/4 poll (kind-8)";
            case 5:
                return Line("1/5 set-up light type").Int("type", f[2]).str();
            case 6:
                return Line("1/6 set-up start").Int("arg", f[2]).str();
            case 7:
                return Line("1/7 set-up stop").Int("arg", f[2]).str();
            default:
                break;
        }
    }
    if (f[0] == 2 && f[1] == 2) {
        // Output frames carry 0xFF in bytes 7..10; lamp frames carry levels.
        const bool output =
            f[2] == 1 && f[7] == 0xFF && f[8] == 0xFF && f[9] == 0xFF && f[10] == 0xFF;
        if (output && f[3] == 0x36 && f[4] == 4)
            return Line("2/2 outputs").Hex("value", static_cast<unsigned>(Be32(f, 11))).str();
        if (output && f[6] == 4) return Line("2/2 outputs (kind-8)").Hex("value", f[14]).str();
        return Line("2/2 lamp frame").Text("[" + HexBytes(f + 2, 62) + "]").str();
    }
    return Unknown(f);
}

std::string DescribeMcuFrame(const uint8_t* f) {
    return Line("mcu lamp frame")
        .Int("lamp2", f[1])
        .Int("lamp1", f[2])
        .Int("ring", f[3])
        .Int("lamp0", f[4])
        .Hex("mask_ring2", f[6])
        .Hex("mask_ring1", f[7])
        .Text("[" + HexBytes(f, 9) + "]")
        .str();
}

std::string DescribeReply(const uint8_t* r) {
    if (r[0] == 2) {
        Line l("status");
        std::string sc = "scale=", cm = "cmd=", la = "latch=";
        for (size_t n = 0; n < 4; ++n) {
            sc += (n ? "," : "") + std::to_string(Be32(r, 1 + 4 * n));
            cm += (n ? "," : "") + std::to_string(Be32(r, 17 + 4 * n));
            la += (n ? "," : "") + std::to_string(Be32(r, 41 + 4 * n));
        }
        return l.Text(sc)
            .Text(cm)
            .Hex("in33", r[33])
            .Hex("in34", static_cast<unsigned>(Be16(r, 34)))
            .Hex("in36", static_cast<unsigned>(Be16(r, 36)))
            .Hex("home", r[38])
            .Hex("done", r[pvx::StatusReply::kCompletionAt])
            .Hex("in40", r[40])
            .Text(la)
            .Int("probe", r[57])
            .Hex("safety", r[58])
            .Hex("b59", r[59])
            .Hex("glue", r[60])
            .str();
    }
    if (r[0] == 3) {
        std::string text;
        for (size_t i = 1; i < 20 && r[i] >= 0x20 && r[i] < 0x7F; ++i)
            text += static_cast<char>(r[i]);
        return "query reply text=\"" + text + "\" [" + HexBytes(r + 1, 41) + "]";
    }
    return "reply type " + std::to_string(r[0]) + " [" + HexBytes(r, 64) + "]";
}

std::string DumpFrames(const std::vector<RecordedFrame>& frames, const DumpOptions& o) {
    std::deque<std::string> lines;
    size_t skipped = 0;
    const int64_t t0 = frames.empty() ? 0 : frames.front().time_us;
    for (const auto& f : frames) {
        uint8_t buf[64] = {};
        for (size_t i = 0; i < f.bytes.size() && i < 64; ++i) buf[i] = f.bytes[i];
        std::string text;
        switch (o.kind) {
            case DumpOptions::Kind::Controller:
                if (o.skip_status_requests && f.Is(4, 1)) {
                    ++skipped;
                    continue;
                }
                text = DescribeFrame(buf);
                break;
            case DumpOptions::Kind::LightBoard:
                if (o.skip_status_requests && f.Group() == 1 && (f.Code() == 1 || f.Code() == 4)) {
                    ++skipped;
                    continue;
                }
                text = DescribeBoardFrame(buf);
                break;
            case DumpOptions::Kind::Mcu:
                text = DescribeMcuFrame(buf);
                break;
        }
        char t[40];
        std::snprintf(t, sizeof t, "+%10.3f ms  ", static_cast<double>(f.time_us - t0) / 1000.0);
        lines.push_back(t + text);
        if (o.max_lines && lines.size() > o.max_lines) {
            lines.pop_front();
            ++skipped;
        }
    }
    std::string out;
    if (skipped) out += "(" + std::to_string(skipped) + " frames left out)\n";
    for (const auto& l : lines) out += l + "\n";
    return out;
}

}  // namespace pvxsim
