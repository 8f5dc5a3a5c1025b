// The ini-key table: rows that the loader can follow (members inside their arrays, blocks of
// one shape, pairs and repeats that resolve), the range checks of its rows, and
// docs/configuration.md listing exactly its keys with their types, defaults and ranges.
#include "config/ini_keys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using pvx::IniKey;
using pvx::IniKeys;
using pvx::IniType;
using pvx::KeyForm;

// Names a row by file, section and key, so that a failure inside a loop over the table can be
// traced to its row.
std::string Where(const IniKey& k) {
    return std::string(pvx::IniFileName(k.file)) + " [" + k.section + "] " + k.key;
}

// The (index, gear) pairs a row's accessor is called with.
std::vector<std::pair<int, int>> Elements(const IniKey& k) {
    std::vector<std::pair<int, int>> out;
    // A fixed key has a single element, and its accessor is called with zeros.
    if (k.form == KeyForm::kFixed) return {{0, 0}};
    for (int i = k.first; i <= k.last; ++i) {
        if (k.form == KeyForm::kGear) {
            // For gear rows first..last counts the gears and the inner loop runs over 1..4, so a
            // row with gears 0..4 gives 20 pairs. The gear is the second of the pair, the index
            // the first.
            for (int n = 1; n <= 4; ++n) out.push_back({n, i});
        } else {
            out.push_back({i, 0});
        }
    }
    return out;
}

// The encoding decides which accessor a row must have: integer, real or neither. Each accessor is
// then called for each element of its row on a local config, so a row that yields no member for
// one of its indexes fails here.
TEST(IniKeyTable, EveryRowReachesItsMemberWithTheRightKindOfValue) {
    pvx::MotionConfig config;
    for (const IniKey& k : IniKeys()) {
        SCOPED_TRACE(Where(k));
        const bool ints = k.target.ints != nullptr, reals = k.target.reals != nullptr;
        switch (k.encoding) {
            case pvx::Encoding::kElsewhere:
            case pvx::Encoding::kBoardAddress:
                // These rows carry no accessor; the board addresses get their bounds checked
                // separately below.
                EXPECT_FALSE(ints || reals);
                break;
            case pvx::Encoding::kUnits:
            case pvx::Encoding::kTimes50:
                // Both encodings end in an integer member, whatever type the ini text has.
                EXPECT_TRUE(ints && !reals);
                break;
            case pvx::Encoding::kPlain:
                // On two booleans "not equal" means exactly one is set, so a plain row has one
                // accessor and not both.
                EXPECT_NE(ints, reals);
                // A double member takes a number read as text; an int member a whole one.
                EXPECT_EQ(reals, k.type == IniType::kReal || k.type == IniType::kReal32);
                break;
        }
        if (k.encoding == pvx::Encoding::kBoardAddress) {
            EXPECT_GE(k.first, 0);
            // No accessor can be called for these rows, so the last index is held against the size
            // of the array itself.
            EXPECT_LT(k.last, static_cast<int>(std::size(config.boardAddress)));
        }
        // A text buffer belongs to the rows that are read as text, and a plain integer row must
        // have 0. DocType relies on this when it prints the size.
        EXPECT_EQ(k.type == IniType::kInt, k.bufferChars == 0);
        for (auto [index, gear] : Elements(k)) {
            if (ints) {
                EXPECT_NE(k.target.ints(config, index, gear), nullptr) << index << "/" << gear;
            }
            if (reals) {
                EXPECT_NE(k.target.reals(config, index, gear), nullptr) << index << "/" << gear;
            }
        }
        if (k.type == IniType::kInt) {
            char* end = nullptr;
            std::strtol(k.def, &end, 10);
            // strtol stops at the first character it can't use, so end must reach the terminator:
            // "12x" fails, and so does an empty default, which would otherwise parse as 0.
            EXPECT_TRUE(*k.def != '\0' && *end == '\0') << "default " << k.def;
        }
        // A value replaced by the default must be replaced by one that passes.
        if (k.range.defaultWhenOutside) {
            pvx::RangeCheck check;
            EXPECT_TRUE(check.Check(k, k.key, std::strtod(k.def, nullptr)));
        }
    }
}

// Checks the links between rows. They depend on the order of the table, so moving a row can break
// them even when the row itself is unchanged.
TEST(IniKeyTable, BlocksPairsAndRepeatsResolve) {
    const auto rows = IniKeys();
    for (size_t i = 0; i < rows.size(); ++i) {
        const IniKey& k = rows[i];
        SCOPED_TRACE(Where(k));
        // A block is read index by index: all its rows have one file, form and range.
        if (i > 0 && k.loop != 0 && rows[i - 1].loop == k.loop) {
            // Comparing each row with its neighbour is enough, since equality carries on from row
            // to row through the block.
            EXPECT_EQ(k.file, rows[i - 1].file);
            EXPECT_EQ(k.form, rows[i - 1].form);
            EXPECT_EQ(k.first, rows[i - 1].first);
            EXPECT_EQ(k.last, rows[i - 1].last);
        }
        if (k.range.below != nullptr) {
            // The upper key comes later in the same block, for the same axes.
            bool found = false;
            // The search goes forward only and ends with the block. A row outside a block (loop 0)
            // finds nothing, so a "below" rule needs a block as well as a later real-valued row
            // with that key.
            for (size_t j = i + 1; j < rows.size() && rows[j].loop == k.loop && k.loop != 0; ++j) {
                found |= std::string(rows[j].key) == k.range.below && rows[j].target.reals;
            }
            EXPECT_TRUE(found) << "below " << k.range.below;
        }
        // Rows with one key name: only a repeat and the row it repeats.
        int others = 0, repeats = 0, kept = 0;
        // others counts the rows with the same file, section and key. repeats counts those whose
        // mark explains the double: a superseded one before this row or an "again" one after it.
        // kept counts the unmarked partner, which must come after a superseded row and before an
        // "again" row.
        for (size_t j = 0; j < rows.size(); ++j) {
            if (j == i || rows[j].file != k.file || std::string(rows[j].section) != k.section ||
                std::string(rows[j].key) != k.key) {
                continue;
            }
            ++others;
            repeats += (j < i && rows[j].repeat == pvx::Repeat::kSuperseded) ||
                       (j > i && rows[j].repeat == pvx::Repeat::kAgain);
            kept += rows[j].repeat == pvx::Repeat::kOnce &&
                    (k.repeat == pvx::Repeat::kSuperseded ? j > i : j < i);
        }
        if (k.repeat == pvx::Repeat::kOnce) {
            // For two rows marked kSuperseded and kOnce, the second sees others 1 and repeats 1.
            // If neither had a mark, repeats would stay 0 and both would fail.
            EXPECT_EQ(others, repeats) << "a key read twice without a repeat mark";
        } else {
            // A marked row has exactly one partner, so a key can't appear three times once a
            // repeat is marked.
            EXPECT_EQ(others, 1);
            EXPECT_EQ(kept, 1) << "a repeat without the row it repeats";
        }
    }
}

// The ranges the loader holds values to; the texts are its log lines.
TEST(IniKeyTable, RangeChecksNameTheKeyAndTheValue) {
    const IniKey* res = pvx::FindIniKey(pvx::IniFileId::kMotion, "SCALE_RESOLUTION_");
    const IniKey* neg = pvx::FindIniKey(pvx::IniFileId::kMotion, "NEG_WORKING_LIMIT_");
    const IniKey* jog = pvx::FindIniKey(pvx::IniFileId::kMotion, "JOG_DRIVESPEED_");
    const IniKey* rocker = pvx::FindIniKey(pvx::IniFileId::kMotion, "ROCKER_HSTARTSPEED_");
    const IniKey* line = pvx::FindIniKey(pvx::IniFileId::kMotion, "SET_POTION_LINE_");
    // The cases below dereference these pointers, so a renamed key has to stop the test here.
    ASSERT_TRUE(res && neg && jog && rocker && line);
    // Worked numbers: -40 / 0.0004 is -100000 counts and fits an int32, while 1e6 / 0.0004 is
    // 2.5e9 and does not. 1000 / 0.02 is 50000 and 1311 / 0.02 is 65550, just over the 65535 of a
    // narrow field.
    struct Case {
        const IniKey* row;
        double value, resolution, divisor;
        // Decides whether the narrow limit applies: 1311 fails for jog with 2 and for rocker with
        // 1, yet passes for jog with 1. With 0 the rocker row is held to 2147483647, which the
        // division by 0 exceeds.
        int32_t rocker;
        const char* failure;  // null: passes
    } cases[] = {
        {res, 0.0004, 1, 1, 0, nullptr},
        {res, 1e-6, 1, 1, 0, nullptr},
        {res, 1, 1, 1, 0, nullptr},
        {res, 1e-300, 1, 1, 0, "K = 1e-300 is outside 1e-06..1"},
        {res, 0, 1, 1, 0, "K = 0 is outside 1e-06..1"},
        {res, HUGE_VAL, 1, 1, 0, "K = inf is not a finite number"},
        {neg, -40, 0.0004, 1, 0, nullptr},
        {neg, 1e6, 0.0004, 1, 0, "K = 1000000 gives no int32 count with the resolution 0.0004"},
        {jog, 1000, 1, 0.02, 0, nullptr},
        {jog, 1311, 1, 0.02, 2,
         "K = 1311 gives more controller units than its frame field holds "
         "(65535)"},
        {jog, 1311, 1, 0.02, 1, nullptr},
        {rocker, 1311, 1, 0.02, 1,
         "K = 1311 gives more controller units than its frame field "
         "holds (65535)"},
        {rocker, -1, 1, 0.02, 0, "K = -1 is outside 0..inf"},
        {rocker, 1, 1, 0, 0,
         "K = 1 gives more controller units than its frame field holds "
         "(2147483647)"},
        {line, std::nan(""), 1, 1, 0, nullptr},  // not checked
    };
    for (const Case& c : cases) {
        // A new checker for each case, so that Failures() holds this case's text alone.
        pvx::RangeCheck check;
        const bool passed = check.Check(*c.row, "K", c.value, c.resolution, c.divisor, c.rocker);
        SCOPED_TRACE(Where(*c.row) + " " + std::to_string(c.value));
        EXPECT_EQ(passed, c.failure == nullptr);
        // Must stop on a wrong count, because the text is read at index 0 below.
        ASSERT_EQ(check.Failures().size(), c.failure ? 1u : 0u);
        if (c.failure) {
            EXPECT_EQ(check.Failures()[0], c.failure);
        }
    }
    pvx::RangeCheck order;
    EXPECT_TRUE(order.CheckOrder("N", -1, "P", 1));
    // The order is strict: equal values fail too.
    EXPECT_FALSE(order.CheckOrder("N", 2, "P", 2));
    EXPECT_EQ(order.Failures(), std::vector<std::string>{"N = 2 is not below P = 2"});
}

// ---- docs/configuration.md against the table

struct DocKey {
    // Both sides build this text with Id, so the doc and the table can be compared as plain
    // strings.
    std::string id;  // file, section, key form and index range
    std::string type, def;
};

std::string Id(pvx::IniFileId file, const std::string& section, const std::string& prefix,
               KeyForm form, int first, int last) {
    std::ostringstream s;
    s << pvx::IniFileName(file) << " [" << section << "] " << prefix;
    if (form == KeyForm::kGear) s << "GEAR" << first << ".." << last << "_1..4";
    if (form == KeyForm::kIndexed) s << first << ".." << last;
    return s.str();
}

// The k-th row of one id gets "#k" (a key documented twice, as it is read twice).
void Number(std::vector<DocKey>* keys) {
    std::map<std::string, int> seen;
    // Counting starts at 0, so a key that appears once also gets "#0". Both lists must therefore
    // be numbered, and numbered before they are compared.
    for (DocKey& k : *keys) k.id += "#" + std::to_string(seen[k.id]++);
}

// The wording the doc has to use for a row's type. ReadDoc leaves the doc's own text as it stands,
// so a change here needs the same change in the doc.
std::string DocType(const IniKey& k) {
    // One less than the buffer, which leaves room for the terminating null. An integer row has no
    // buffer and returns before this text is used.
    const std::string chars = std::to_string(k.bufferChars - 1);
    switch (k.type) {
        case IniType::kInt:
            return "int";
        case IniType::kReal:
        case IniType::kReal32:
            return "float, text " + chars;
        case IniType::kIntViaText:
            return "int via text " + chars;
        case IniType::kText:
            break;
    }
    return "text " + chars;
}

// Takes the backticks and bold marks out wherever they stand, then trims blanks at both ends.
// Inner blanks stay, and ParseDocKey uses them to recognise a cell that is not one key.
std::string Strip(std::string s) {
    for (const char* mark : {"`", "**"}) {
        for (size_t p; (p = s.find(mark)) != std::string::npos;) s.erase(p, std::strlen(mark));
    }
    const size_t b = s.find_first_not_of(' '), e = s.find_last_not_of(' ');
    // Only blanks, or nothing, leaves no first character to find; substr would throw on that
    // position.
    return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

std::vector<std::string> Cells(const std::string& line) {
    std::vector<std::string> cells;
    // Without the leading bar the first cell has index 0. The closing bar adds no empty cell,
    // since getline finds nothing after it. The cells keep their blanks and marks.
    std::stringstream in(line.substr(1));
    for (std::string cell; std::getline(in, cell, '|');) cells.push_back(cell);
    return cells;
}

// A documented key: `X_n` (axes 1..4), `X_GEARg_n`, `X_i` (the block's i range), `X_0` … `_3`
// or `X_1` … `X_4` (a range), or a fixed name.
bool ParseDocKey(const std::string& cell, int iFirst, int iLast, std::string* prefix, KeyForm* form,
                 int* first, int* last) {
    static const std::regex range(R"(`([A-Za-z_]+_)(\d+)` … `[A-Za-z_]*_(\d+)`)");
    std::smatch m;
    // Tried on the raw cell before Strip, because the pattern needs the backticks: `X_0` … `_3`
    // gives the prefix "X_" and the range 0..3.
    if (std::regex_search(cell, m, range)) {
        *prefix = m[1];
        *form = KeyForm::kIndexed;
        *first = std::stoi(m[2]);
        *last = std::stoi(m[3]);
        return true;
    }
    std::string key = Strip(cell);
    // A blank or comma left after stripping means more than one plain name. The outputs other than
    // none are not set then, so a caller must look at the result before using them.
    if (key.find_first_of(" ,") != std::string::npos) return false;
    auto endsWith = [&](const std::string& tail) {
        // Strictly longer, so that a bare tail such as "_n" is not taken for a key with an empty
        // prefix.
        return key.size() > tail.size() &&
               key.compare(key.size() - tail.size(), tail.size(), tail) == 0;
    };
    *form = KeyForm::kIndexed;
    // Must come before "_n", which this tail also ends with. Cutting 7 characters leaves "X_" from
    // "X_GEARg_n"; the other tails lose only their last letter and keep the underscore, as the
    // table's keys do.
    if (endsWith("GEARg_n")) {
        *prefix = key.substr(0, key.size() - 7);
        *form = KeyForm::kGear;
        *first = 0;
        *last = 4;
    } else if (endsWith("_n")) {
        *prefix = key.substr(0, key.size() - 1);
        *first = 1;
        *last = 4;
    } else if (endsWith("_i")) {
        *prefix = key.substr(0, key.size() - 1);
        *first = iFirst;
        *last = iLast;
    } else {
        *prefix = key;
        *form = KeyForm::kFixed;
        *first = *last = 0;
    }
    return true;
}

struct Doc {
    std::vector<DocKey> keys;                       // the key tables, in order
    std::map<std::string, std::string> rangeTexts;  // "file key" -> range text
};

// Reads the doc in one pass and carries two things from line to line: the part the last heading
// opened and the latest range of i. Rows are collected in file order, which the test later
// compares with the table's order.
Doc ReadDoc(const std::string& path) {
    Doc doc;
    std::ifstream in(path);
    EXPECT_TRUE(in.good()) << path;
    enum { kNoTable, kConfigKeys, kMotionKeys, kRanges } part = kNoTable;
    // An empty range until the first bold line gives one, so an `X_i` row before it can't match a
    // block of the table by chance.
    int iFirst = 0, iLast = -1;
    static const std::regex iRange(R"(for i = (\d+)\.\.(\d+))");
    for (std::string line; std::getline(in, line);) {
        // Each second-level heading sets the part anew, and an unknown one sets kNoTable, so
        // tables in other chapters are left out. Renaming one of the three headings would make its
        // rows disappear.
        if (line.rfind("## ", 0) == 0) {
            part = line == "## LX9_Config.ini"             ? kConfigKeys
                   : line == "## LX9_Motion.ini"           ? kMotionKeys
                   : line == "## Ranges the loader checks" ? kRanges
                                                           : kNoTable;
        }
        std::smatch m;
        if (line.rfind("**", 0) == 0 && std::regex_search(line, m, iRange)) {
            // Holds for the `X_i` rows that follow, until the next such line replaces it.
            iFirst = std::stoi(m[1]);
            iLast = std::stoi(m[2]);
        }
        if (line.rfind("| ", 0) != 0) continue;
        const std::vector<std::string> cells = Cells(line);
        // The test for ".ini" in the first cell passes over the header and the rule under it.
        if (part == kRanges && cells.size() >= 3 && cells[0].find(".ini") != std::string::npos) {
            static const std::regex name(R"(`([A-Za-z_0-9]+)`)");
            const std::string keys = cells[1];
            // One cell may name several keys that share a range, and each gets the same range
            // text.
            for (auto it = std::sregex_iterator(keys.begin(), keys.end(), name);
                 it != std::sregex_iterator(); ++it) {
                std::string prefix;
                KeyForm form;
                int first, last;
                // The result needs no check: the pattern admits neither blank nor comma, so a
                // single name can't be refused.
                ParseDocKey("`" + (*it)[1].str() + "`", iFirst, iLast, &prefix, &form, &first,
                            &last);
                doc.rangeTexts[Strip(cells[0]) + " " + prefix] = cells[2];
            }
        }
        // Only rows whose first cell holds a section in brackets are keys; the header and the rule
        // below it have none.
        if ((part != kConfigKeys && part != kMotionKeys) || cells.size() < 4 ||
            cells[0].find("`[") == std::string::npos) {
            continue;
        }
        std::string section = Strip(cells[0]);
        // Drops the two brackets, since Id adds its own.
        section = section.substr(1, section.size() - 2);
        std::string prefix;
        KeyForm form;
        int first, last;
        if (!ParseDocKey(cells[1], iFirst, iLast, &prefix, &form, &first, &last)) {
            // A non-fatal failure, because a fatal assertion can't be used in a function that
            // returns a value.
            ADD_FAILURE() << "unreadable key cell: " << line;
            continue;
        }
        std::string def = Strip(cells[3]);
        // The doc writes the word for an empty default, the table holds an empty string.
        if (def == "empty") def = "";
        const auto file = part == kConfigKeys ? pvx::IniFileId::kConfig : pvx::IniFileId::kMotion;
        doc.keys.push_back({Id(file, section, prefix, form, first, last), Strip(cells[2]), def});
    }
    Number(&doc.keys);
    return doc;
}

// Compares in both directions and then in order, first the keys and then the ranges. One direction
// alone would miss a key that only the other side has.
TEST(IniKeyTable, TheConfigurationDocListsExactlyItsKeys) {
    const Doc doc = ReadDoc(std::string(PVX_SOURCE_DIR) + "/docs/configuration.md");
    std::vector<DocKey> table;
    for (const IniKey& k : IniKeys()) {
        // A key read again into a second member is one documented row ("read twice").
        if (k.repeat == pvx::Repeat::kAgain) continue;
        table.push_back({Id(k.file, k.section, k.key, k.form, k.first, k.last), DocType(k), k.def});
    }
    // After the "again" rows are left out, so that the numbers match the doc, which has no row for
    // them.
    Number(&table);
    auto ids = [](const std::vector<DocKey>& keys) {
        std::vector<std::string> out;
        for (const DocKey& k : keys) out.push_back(k.id);
        return out;
    };
    for (const DocKey& t : table) {
        bool listed = false;
        for (const DocKey& d : doc.keys) {
            if (d.id != t.id) continue;
            listed = true;
            // "int, mm/s": the doc may add the unit.
            EXPECT_EQ(d.type.substr(0, t.type.size()), t.type) << t.id;
            // The prefix comparison alone would let "int via text 9" pass for a plain "int".
            if (t.type == "int") {
                EXPECT_EQ(d.type.find("via"), std::string::npos) << t.id;
            }
            EXPECT_EQ(d.def, t.def) << t.id << ": the default";
        }
        EXPECT_TRUE(listed) << "missing from docs/configuration.md: " << t.id;
    }
    for (const DocKey& d : doc.keys) {
        bool known = false;
        for (const DocKey& t : table) known |= d.id == t.id;
        EXPECT_TRUE(known) << "docs/configuration.md lists a key the table lacks: " << d.id;
    }
    // Documented in reading order.
    const std::vector<std::string> docIds = ids(doc.keys), tableIds = ids(table);
    // Stops at the first difference, because one missing row shifts the ones after it. The size
    // check below catches extra rows at the end.
    for (size_t i = 0; i < std::min(docIds.size(), tableIds.size()); ++i) {
        if (docIds[i] != tableIds[i]) {
            ADD_FAILURE() << "row " << i << " of the doc is " << docIds[i] << ", the table reads "
                          << tableIds[i];
            break;
        }
    }
    EXPECT_EQ(docIds.size(), tableIds.size());

    // The ranges the loader checks: the same keys, the bounds the table holds.
    std::map<std::string, const IniKey*> ranged;
    // Keyed by file and key prefix, the same spelling ReadDoc uses for its range texts.
    for (const IniKey& k : IniKeys()) {
        if (k.range.rule != pvx::RangeRule::kNone) {
            ranged[std::string(pvx::IniFileName(k.file)) + " " + k.key] = &k;
        }
    }
    for (const auto& [key, row] : ranged) {
        const auto text = doc.rangeTexts.find(key);
        if (text == doc.rangeTexts.end()) {
            ADD_FAILURE() << "range missing from docs/configuration.md: " << key;
            continue;
        }
        // Two numbers are compared only when both bounds are finite; for a range such as 0..inf
        // the doc's bounds are not read.
        if (std::isfinite(row->range.min) && std::isfinite(row->range.max)) {
            static const std::regex bounds(R"(([-0-9.e]+) … ([-0-9.e]+))");
            std::smatch m;
            ASSERT_TRUE(std::regex_search(text->second, m, bounds)) << key << ": " << text->second;
            // Exact comparison works because both are doubles read or written from the same
            // decimal number, so a rounded bound in the doc fails.
            EXPECT_EQ(std::strtod(m[1].str().c_str(), nullptr), row->range.min) << key;
            EXPECT_EQ(std::strtod(m[2].str().c_str(), nullptr), row->range.max) << key;
        }
        if (row->range.narrowWithRocker != 0) {
            EXPECT_NE(
                text->second.find("`IS_USEROCKER`=" + std::to_string(row->range.narrowWithRocker)),
                std::string::npos)
                << key << ": " << text->second;
        }
    }
    // The other direction: a range left in the doc after its check was removed from the table.
    for (const auto& [key, text] : doc.rangeTexts) {
        EXPECT_TRUE(ranged.count(key)) << "docs/configuration.md gives a range the loader does not "
                                          "check: "
                                       << key;
    }
}

}  // namespace
