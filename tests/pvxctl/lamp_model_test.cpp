// pvxctl's lamp model: the host arrays it hands to PVX_ILLUMINATION_SET_LAMP_STATE_ALL after
// each lamp command (the values the lamp command sent before the model was its own class),
// and the view the console draws from it.
#include "pvxctl/lamp_model.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace {

using pvxctl::LampControl;
using pvxctl::LampModel;

// An element that differs from the dark default (state 1, level 0): lamp row, element, state,
// level.
struct Element {
    // The position in the flat host arrays is lamp * PVX_LAMP_ROW + element. Element 0 is the
    // whole lamp, 1 to 8 are the ring lamp's sectors, ring * 16 is a whole ring and ring * 16 +
    // sector is one cell, so ring 3, sector 5 is element 53. State 0 is lit and 1 is dark.
    int lamp, element, state;
    double level;
};

struct ArrayCase {
    const char* name;
    // Runs on a newly built model, so a case shows the result of its own commands alone.
    std::function<void(LampModel&)> commands;
    int32_t ringMode;  // LampEntry::mode of lamp 1; the others stay 0
    // The complete difference from the dark default: an element left out here must still have
    // state 1 and level 0.0, or the case fails.
    std::vector<Element> set;
};

// googletest finds this by argument-dependent lookup when it prints the parameter; without it a
// failure would show the raw bytes of the struct.
void PrintTo(const ArrayCase& c, std::ostream* os) {
    *os << c.name;
}

class LampArrays : public testing::TestWithParam<ArrayCase> {};

// Builds the arrays a case should end with and compares them whole with the model's, so an element
// written by mistake is caught as well as a missing one.
TEST_P(LampArrays, CommandsGiveTheArraysTheLibraryIsSent) {
    const ArrayCase& c = GetParam();
    LampModel m;
    c.commands(m);
    // Entry i has to describe lamp i, and only lamp 1 may have a mode other than 0.
    for (int i = 0; i < LampModel::kLamps; ++i) {
        EXPECT_EQ(m.Entries()[static_cast<size_t>(i)].lampId, i);
        EXPECT_EQ(m.Entries()[static_cast<size_t>(i)].mode, i == 1 ? c.ringMode : 0) << i;
    }
    std::vector<int32_t> states(PVX_LAMP_ARRAY_SIZE, 1);
    std::vector<double> levels(PVX_LAMP_ARRAY_SIZE, 0.0);
    for (const Element& e : c.set) {
        // For segment 3x5 the index is PVX_LAMP_ROW + 53: one full row for lamp 0, then element 53
        // of lamp 1.
        states[static_cast<size_t>(e.lamp * PVX_LAMP_ROW + e.element)] = e.state;
        levels[static_cast<size_t>(e.lamp * PVX_LAMP_ROW + e.element)] = e.level;
    }
    // Asserted rather than expected, because the loop below indexes the model's arrays up to the
    // expected size and would read past a shorter one.
    ASSERT_EQ(m.States().size(), states.size());
    ASSERT_EQ(m.Levels().size(), levels.size());
    for (size_t i = 0; i < states.size(); ++i) {
        EXPECT_EQ(m.States()[i], states[i])
            << "lamp " << i / PVX_LAMP_ROW << " element " << i % PVX_LAMP_ROW;
        // An exact comparison of doubles is right here: the level has to be stored as it was
        // given, with no scaling or rounding.
        EXPECT_EQ(m.Levels()[i], levels[i])
            << "lamp " << i / PVX_LAMP_ROW << " element " << i % PVX_LAMP_ROW;
    }
    // The export's pointers are the same arrays.
    EXPECT_EQ(m.StateData(), m.States().data());
    EXPECT_EQ(m.LevelData(), m.Levels().data());
    EXPECT_EQ(m.EntryData(), m.Entries().data());
}

// The expected mode is 0 for a whole lamp, 1 for a ring, 2 for a sector and 4 for a single cell.
// Element numbers follow from ring * 16 + sector: ring 6 is 96, sector 8 is 8, segment 6x8 is 6 *
// 16 + 8 = 104. The names go into the test names, so they must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(
    LampCommands, LampArrays,
    testing::Values(
        ArrayCase{"NothingSetAllDark", [](LampModel&) {}, 0, {}},
        ArrayCase{"Lamp0", [](LampModel& m) { m.SetLamp(0, 0.5); }, 0, {{0, 0, 0, 0.5}}},
        ArrayCase{"Lamp3", [](LampModel& m) { m.SetLamp(3, 1.0); }, 0, {{3, 0, 0, 1.0}}},
        ArrayCase{"RingLampWhole", [](LampModel& m) { m.SetLamp(1, 0.25); }, 0, {{1, 0, 0, 0.25}}},
        ArrayCase{"Ring1", [](LampModel& m) { m.SetRing(1, 0.6); }, 1, {{1, 16, 0, 0.6}}},
        ArrayCase{"Ring6", [](LampModel& m) { m.SetRing(6, 1.0); }, 1, {{1, 96, 0, 1.0}}},
        ArrayCase{"Sector1", [](LampModel& m) { m.SetSector(1, 0.3); }, 2, {{1, 1, 0, 0.3}}},
        ArrayCase{"Sector8", [](LampModel& m) { m.SetSector(8, 0.3); }, 2, {{1, 8, 0, 0.3}}},
        ArrayCase{"Segment3x5", [](LampModel& m) { m.SetCell(3, 5, 0.7); }, 4, {{1, 53, 0, 0.7}}},
        ArrayCase{
            "Segment6x8", [](LampModel& m) { m.SetCell(6, 8, 0.05); }, 4, {{1, 104, 0, 0.05}}},
        // Level 0 is dark: state 1, and the level kept as given.
        ArrayCase{"RingAtZeroIsDark", [](LampModel& m) { m.SetRing(2, 0.0); }, 1, {}},
        ArrayCase{"RingLitThenDark",
                  [](LampModel& m) {
                      // Ring 4 is element 64. Level 0 puts it back to state 1 and 0.0, so no
                      // difference is left, yet the mode stays 1.
                      m.SetRing(4, 0.5);
                      m.SetRing(4, 0.0);
                  },
                  1,
                  {}},
        // Earlier elements stay in the arrays; the mode says which the library reads.
        ArrayCase{"RingThenSector",
                  [](LampModel& m) {
                      // The ring writes element 32 and the sector element 3. Both remain, and the
                      // last command's mode, 2, wins.
                      m.SetRing(2, 0.6);
                      m.SetSector(3, 0.4);
                  },
                  2,
                  {{1, 32, 0, 0.6}, {1, 3, 0, 0.4}}},
        ArrayCase{"RingThenWholeRingLamp",
                  [](LampModel& m) {
                      // Setting lamp 1 as a whole writes element 0 and returns the mode to 0;
                      // element 32 from the ring is not cleared.
                      m.SetRing(2, 0.6);
                      m.SetLamp(1, 0.5);
                  },
                  0,
                  {{1, 32, 0, 0.6}, {1, 0, 0, 0.5}}},
        ArrayCase{"SingleLampKeepsTheRingMode",
                  [](LampModel& m) {
                      // Lamp 2 has its own row and entry, so setting it must not disturb mode 2 of
                      // the ring lamp.
                      m.SetSector(2, 0.5);
                      m.SetLamp(2, 0.8);
                  },
                  2,
                  {{1, 2, 0, 0.5}, {2, 0, 0, 0.8}}},
        ArrayCase{"OffDarkensEverything",
                  [](LampModel& m) {
                      // Lights elements in three different rows and sets mode 4, so that Off has
                      // both arrays and the mode to reset.
                      m.SetLamp(0, 0.5);
                      m.SetCell(1, 1, 0.5);
                      m.SetLamp(3, 0.9);
                      m.Off();
                  },
                  0,
                  {}},
        ArrayCase{"OffThenRing",
                  [](LampModel& m) {
                      // Cell 2x2 is element 34. It must not come back after Off, which leaves ring
                      // 5 at 5 * 16 = 80 alone.
                      m.SetCell(2, 2, 0.5);
                      m.Off();
                      m.SetRing(5, 0.2);
                  },
                  1,
                  {{1, 80, 0, 0.2}}}),
    [](const testing::TestParamInfo<ArrayCase>& info) { return std::string(info.param.name); });

// What the console draws: every cell of each lamp and each control's level, after commands.
struct ViewCase {
    const char* name;
    std::function<void(LampModel&)> commands;
    // Level of ring lamp cell (ring, sector), 1-based.
    std::function<double(int ring, int sector)> cell;
    // The first value is the control's id. A control not listed must read exactly the dark level.
    std::vector<std::pair<std::string, double>> lit;  // controls not at 0
};

void PrintTo(const ViewCase& c, std::ostream* os) {
    *os << c.name;
}

class LampView : public testing::TestWithParam<ViewCase> {};

// Checks the model's two ways of reading back, by cell and by control, which have to agree on what
// the current mode shows, not on what the arrays still hold.
TEST_P(LampView, CellsAndControlsFollowTheMode) {
    const ViewCase& c = GetParam();
    LampModel m;
    c.commands(m);
    for (int r = 1; r <= LampModel::kRings; ++r)
        for (int s = 1; s <= LampModel::kSectors; ++s)
            EXPECT_DOUBLE_EQ(m.Cell(LampModel::kRingLamp, r, s), c.cell(r, s))
                << "ring " << r << " sector " << s;
    // Collects the ids that exist, so that a misspelled id in a case fails at the end instead of
    // being passed over by the lookup below.
    std::set<std::string> seen;
    for (const LampControl& control : LampModel::Controls()) {
        double want = 0;
        for (const auto& [id, level] : c.lit)
            if (id == control.id) want = level;
        EXPECT_DOUBLE_EQ(m.Level(control), want) << control.id;
        seen.insert(control.id);
    }
    for (const auto& [id, level] : c.lit) EXPECT_EQ(seen.count(id), 1u) << id;
}

INSTANTIATE_TEST_SUITE_P(
    LampCommands, LampView,
    testing::Values(ViewCase{"Dark", [](LampModel&) {}, [](int, int) { return 0.0; }, {}},
                    ViewCase{"WholeRingLamp",
                             [](LampModel& m) { m.SetLamp(1, 0.4); },
                             [](int, int) { return 0.4; },
                             {{"lamp-1", 0.4}}},
                    ViewCase{"Ring2",
                             [](LampModel& m) { m.SetRing(2, 0.6); },
                             [](int r, int) { return r == 2 ? 0.6 : 0.0; },
                             {{"ring-2", 0.6}}},
                    ViewCase{"Sector7",
                             [](LampModel& m) {
                                 // Ring 2 stays in the arrays at 0.6, but mode 2 reads sectors
                                 // only: its cells outside sector 7 and the control ring-2 must
                                 // read 0.
                                 m.SetRing(2, 0.6);
                                 m.SetSector(7, 0.3);
                             },
                             [](int, int s) { return s == 7 ? 0.3 : 0.0; },
                             {{"sector-7", 0.3}}},
                    ViewCase{"Segment",
                             [](LampModel& m) {
                                 // Mode 4 hides the 0.9 of the whole lamp, so lamp-1 reads 0. No
                                 // control stands for a single cell, hence the empty list.
                                 m.SetLamp(1, 0.9);
                                 m.SetCell(4, 6, 0.8);
                             },
                             [](int r, int s) { return r == 4 && s == 6 ? 0.8 : 0.0; },
                             {}},
                    // Single lamps show whatever the ring lamp's mode.
                    ViewCase{
                        "SingleLamps",
                        [](LampModel& m) {
                            m.SetLamp(0, 0.1);
                            m.SetLamp(2, 0.2);
                            m.SetLamp(3, 0.3);
                            m.SetSector(1, 1.0);
                        },
                        [](int, int s) { return s == 1 ? 1.0 : 0.0; },
                        {{"lamp-0", 0.1}, {"lamp-2", 0.2}, {"lamp-3", 0.3}, {"sector-1", 1.0}}}),
    [](const testing::TestParamInfo<ViewCase>& info) { return std::string(info.param.name); });

TEST(LampModelData, ShapesModesAndControls) {
    const auto& shapes = LampModel::Shapes();
    // Indexed by lamp id: only lamp 1 is divided, into 6 rings of 8 sectors.
    const int rings[] = {1, 6, 1, 1}, sectors[] = {1, 8, 1, 1};
    for (int i = 0; i < LampModel::kLamps; ++i) {
        EXPECT_EQ(shapes[static_cast<size_t>(i)].id, i);
        EXPECT_EQ(shapes[static_cast<size_t>(i)].rings, rings[i]);
        EXPECT_EQ(shapes[static_cast<size_t>(i)].sectors, sectors[i]);
    }
    const std::pair<int32_t, const char*> modes[] = {
        {0, "whole lamp"},      {1, "per ring"}, {2, "per sector"}, {3, nullptr},
        {4, "ring and sector"}, {5, nullptr},    {-1, nullptr}};
    for (const auto& [mode, name] : modes) {
        const char* got = LampModel::ModeName(mode);
        // Compares whether there is a name at all first; 3, 5 and -1 are no modes and must give a
        // null pointer, which the text comparison below then skips.
        EXPECT_EQ(got == nullptr, name == nullptr) << mode;
        if (got && name) {
            EXPECT_STREQ(got, name);
        }
    }
    // The page's slider order: lamp 0 and the ring lamp, then each ring (and then lamps 2, 3)
    // beside its sector.
    const std::vector<std::string> order = {
        "lamp-0", "lamp-1",   "ring-1", "sector-1", "ring-2", "sector-2",
        "ring-3", "sector-3", "ring-4", "sector-4", "ring-5", "sector-5",
        "ring-6", "sector-6", "lamp-2", "sector-7", "lamp-3", "sector-8"};
    std::vector<std::string> ids;
    for (const LampControl& c : LampModel::Controls()) ids.push_back(c.id);
    EXPECT_EQ(ids, order);
    // Each control's words set what it reads: the lamp command's sub-command and index, and
    // the setter of that kind lights the control's element in the control's mode.
    for (const LampControl& c : LampModel::Controls()) {
        // A new model for each control, so nothing lit for the previous one can show up in the
        // checks.
        LampModel m;
        std::vector<std::string> words;
        if (c.kind == LampControl::Kind::Lamp) {
            words = {"lamp", std::to_string(c.lamp)};
            m.SetLamp(c.lamp, 0.45);
        } else if (c.kind == LampControl::Kind::Ring) {
            // Reverses ring * 16: element 96 gives ring 6. A sector's element is its number
            // already, so the branch below uses it unchanged.
            words = {"lamp", "ring", std::to_string(c.element / 16)};
            m.SetRing(c.element / 16, 0.45);
        } else {
            words = {"lamp", "sector", std::to_string(c.element)};
            m.SetSector(c.element, 0.45);
        }
        EXPECT_EQ(c.words, words) << c.id;
        // A single lamp is labelled with its shape's name, a ring or sector with its last two
        // words, such as "ring 2".
        EXPECT_EQ(c.label, c.kind == LampControl::Kind::Lamp
                               ? std::string(LampModel::Shapes()[static_cast<size_t>(c.lamp)].name)
                               : c.words[1] + " " + c.words[2])
            << c.id;
        EXPECT_DOUBLE_EQ(m.Level(c), 0.45) << c.id;
        // And no other control reads it.
        for (const LampControl& other : LampModel::Controls()) {
            // The control's setter must light this control alone, which also proves that no two
            // controls share an element in the same mode.
            if (other.id != c.id) {
                EXPECT_EQ(m.Level(other), 0.0) << c.id << " lit " << other.id;
            }
        }
    }
}

}  // namespace
