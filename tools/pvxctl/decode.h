// Frames as named fields, for `pvxctl decode` and `pvxctl counters`: the library's LinkDump
// trace lines, recorded frame logs ("<ms> <hex bytes>" lines of pvx-sim --record) and bare
// hex. Pure functions.
#pragma once
#include <string>
#include <vector>

#include "output.h"

namespace pvxctl {

enum class FrameKind { Auto, Command, Reply, Board, Mcu };

struct Decoded {
    bool frame = false;  // false: a counters/totals line of a dump (text holds it)
    std::string link;    // "COM5", "Board0 127.0.0.2"; empty for bare hex
    std::string dir;     // "out" / "in"; empty for bare hex
    std::string time;    // as written ("-12" ms of a dump, "1234.567" of a record)
    std::string text;    // the named fields
    std::string hex;
};

// Decodes one line; false for a line that holds neither a frame nor a LinkDump line.
bool DecodeLine(const std::string& line, FrameKind kind, Decoded* out);
std::string DecodedText(const Decoded& d);
Json DecodedJson(const Decoded& d);

}  // namespace pvxctl
