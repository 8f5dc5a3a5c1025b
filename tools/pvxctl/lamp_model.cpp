/*
 * Holds the lamps' brightness in two flat tables, one row of elements per lamp, plus a mode for
 * each lamp. A setter writes one element and, for the ring lamp, switches the mode to the one that
 * element belongs to. The readers go through the mode, so levels stored under another mode stay in
 * the tables but don't show. The control list ties each control to a lamp, an element and a mode,
 * from which Level reads its brightness back.
 */
#include "lamp_model.h"

#include <algorithm>

namespace pvxctl {

const std::array<LampShape, LampModel::kLamps>& LampModel::Shapes() {
    static const std::array<LampShape, kLamps> shapes = {{{0, "lamp 0", 1, 1},
                                                          {1, "ring lamp", kRings, kSectors},
                                                          {2, "lamp 2", 1, 1},
                                                          {3, "lamp 3", 1, 1}}};
    return shapes;
}

// Gives nullptr for an unknown mode, so check the result before using it as a string.
const char* LampModel::ModeName(int32_t mode) {
    switch (mode) {
        case kWhole:
            return "whole lamp";
        case kPerRing:
            return "per ring";
        case kPerSector:
            return "per sector";
        case kPerCell:
            return "ring and sector";
        default:
            return nullptr;
    }
}

// Built once, on first use. The order is part of the result: lamp 0, the ring lamp, then for each
// i a ring (or, past the last ring, a single lamp) followed by sector i.
const std::vector<LampControl>& LampModel::Controls() {
    static const std::vector<LampControl> controls = [] {
        using Kind = LampControl::Kind;
        auto whole = [](int lamp) {
            const std::string n = std::to_string(lamp);
            // The ring lamp's own control is tied to kWhole, so it reads 0 while rings or sectors
            // are lit singly; the other lamps match in any mode.
            return LampControl{
                Kind::Lamp, "lamp-" + n, Shapes()[static_cast<size_t>(lamp)].name, {"lamp", n},
                lamp,       0,           lamp == kRingLamp ? kWhole : kAnyMode};
        };
        std::vector<LampControl> c = {whole(0), whole(kRingLamp)};
        // The rings, then the two other single lamps, beside the sectors.
        for (int i = 1; i <= kSectors; ++i) {
            const std::string n = std::to_string(i);
            if (i <= kRings) {
                c.push_back({Kind::Ring,
                             "ring-" + n,
                             "ring " + n,
                             {"lamp", "ring", n},
                             kRingLamp,
                             Element(i, 0),
                             kPerRing});
            } else {
                // The first i past the rings gives lamp 2, the next lamp 3. The lamp number
                // indexes Shapes, so kSectors must not exceed kRings + 2.
                c.push_back(whole(i - kRings + 1));
            }
            c.push_back({Kind::Sector,
                         "sector-" + n,
                         "sector " + n,
                         {"lamp", "sector", n},
                         kRingLamp,
                         Element(0, i),
                         kPerSector});
        }
        return c;
    }();
    return controls;
}

// State 1 means off, so a new model is dark, with every lamp in whole mode.
LampModel::LampModel() : states_(kLamps * PVX_LAMP_ROW, 1), levels_(kLamps * PVX_LAMP_ROW, 0.0) {
    for (int i = 0; i < kLamps; ++i) entries_[static_cast<size_t>(i)] = LampEntry{i, kWhole};
}

// The state is inverted against the level: a level of 0.6 stores state 0, a level of 0 or below
// stores state 1. Indices are not checked, and an element beyond the row would land in the next
// lamp's.
void LampModel::Set(int lamp, int element, double level) {
    const size_t i = static_cast<size_t>(lamp * PVX_LAMP_ROW + element);
    states_[i] = level > 0 ? 0 : 1;
    levels_[i] = level;
}

void LampModel::SetLamp(int lamp, double level) {
    if (lamp == kRingLamp) entries_[kRingLamp].mode = kWhole;
    Set(lamp, 0, level);
}

void LampModel::SetRing(int ring, double level) {
    // Changing the mode clears nothing: other rings set earlier light up again with it, while
    // sector and cell levels stay stored but hidden.
    entries_[kRingLamp].mode = kPerRing;
    Set(kRingLamp, Element(ring, 0), level);
}

void LampModel::SetSector(int sector, double level) {
    entries_[kRingLamp].mode = kPerSector;
    Set(kRingLamp, Element(0, sector), level);
}

void LampModel::SetCell(int ring, int sector, double level) {
    entries_[kRingLamp].mode = kPerCell;
    Set(kRingLamp, Element(ring, sector), level);
}

// Clears the elements of all modes, not just the current one, so a later mode switch can't bring
// old levels back.
void LampModel::Off() {
    std::fill(states_.begin(), states_.end(), 1);
    std::fill(levels_.begin(), levels_.end(), 0.0);
    entries_[kRingLamp].mode = kWhole;
}

double LampModel::Lit(int lamp, int element) const {
    const size_t i = static_cast<size_t>(lamp * PVX_LAMP_ROW + element);
    return states_[i] == 0 ? levels_[i] : 0.0;
}

// Brightness at one place of a lamp. After SetRing(2, 0.6) each sector of ring 2 gives 0.6,
// because per-ring mode ignores the sector; lamps other than the ring lamp ignore both.
double LampModel::Cell(int lamp, int ring, int sector) const {
    if (lamp != kRingLamp) return Lit(lamp, 0);
    switch (Mode(lamp)) {
        case kPerRing:
            return Lit(lamp, Element(ring, 0));
        case kPerSector:
            return Lit(lamp, Element(0, sector));
        case kPerCell:
            return Lit(lamp, Element(ring, sector));
        default:
            return Lit(lamp, 0);
    }
}

double LampModel::Level(const LampControl& control) const {
    // A control whose mode is not active reads 0 even if its element still holds a level: after
    // SetRing, sector controls read 0.
    if (control.mode != kAnyMode && Mode(control.lamp) != control.mode) return 0.0;
    return Lit(control.lamp, control.element);
}

}  // namespace pvxctl
