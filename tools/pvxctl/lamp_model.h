// The lamp model pvxctl drives, and the host lamp arrays it keeps for
// PVX_ILLUMINATION_SET_LAMP_STATE_ALL. Four lamps, entry i holding lamp id i: lamp 1 is the
// segmented ring light (6 rings x 8 sectors), the others are single lamps. In a row of
// PVX_LAMP_ROW elements, 0 is the lamp as a whole, ring r sector s is r * 16 + s, r * 16 is
// ring r as a whole and s is sector s as a whole; the ring lamp's mode says which of them the
// library reads. The command line and the console both set lamps through this class, and the
// console's page draws from what it reports (Cell, Level, Controls).
// Thread rules: no lock of its own; the thread that owns the session uses it.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "PVX.h"

namespace pvxctl {

// One lamp as the model knows it.
struct LampShape {
    int32_t id;
    const char* name;
    int rings;
    int sectors;
};

// One control of the lamp model: a whole lamp, a ring or a sector of the ring lamp. `words`
// are the command words that set it (the level follows them); its level is that of `element`
// of `lamp` while the lamp is in `mode` (kAnyMode: whatever the mode).
struct LampControl {
    enum class Kind { Lamp, Ring, Sector };
    Kind kind;
    std::string id;     // "lamp-0", "ring-3", "sector-8"
    std::string label;  // "lamp 0", "ring lamp", "ring 3", "sector 8"
    std::vector<std::string> words;
    int lamp;
    int element;
    int32_t mode;
};

class LampModel {
  public:
    static constexpr int kLamps = PVX_LAMP_COUNT;
    static constexpr int kRingLamp = 1;
    static constexpr int kRings = 6;
    static constexpr int kSectors = 8;
    // The ring lamp's modes (LampEntry::mode).
    static constexpr int32_t kWhole = 0;
    static constexpr int32_t kPerRing = 1;
    static constexpr int32_t kPerSector = 2;
    static constexpr int32_t kPerCell = 4;
    static constexpr int32_t kAnyMode = -1;
    // The room of a lamp row: rings 1..11, sectors 1..15.
    static constexpr int kRowRings = PVX_LAMP_ROW / 16 - 1;
    static constexpr int kRowSectors = 15;

    static constexpr int Element(int ring, int sector) { return ring * 16 + sector; }
    static const std::array<LampShape, kLamps>& Shapes();
    // "whole lamp", "per ring", "per sector", "ring and sector"; null for any other mode.
    static const char* ModeName(int32_t mode);
    // Every control, in the order the console lays them out: two a row, the sectors second.
    static const std::vector<LampControl>& Controls();

    LampModel();

    // Each lights (level > 0) or darkens one element and keeps its level. The ring lamp's
    // ring, sector and cell setters switch it to their mode; its whole-lamp level switches it
    // back to kWhole. Callers check the ranges (lamp 0..3, ring 1..6, sector 1..8).
    void SetLamp(int lamp, double level);
    void SetRing(int ring, double level);
    void SetSector(int sector, double level);
    void SetCell(int ring, int sector, double level);
    // Every element dark at level 0, the ring lamp back to kWhole.
    void Off();

    int32_t Mode(int lamp) const { return entries_[static_cast<size_t>(lamp)].mode; }
    // The level an element is lit at; 0 while it is dark.
    double Lit(int lamp, int element) const;
    // What cell (ring, sector), both from 1, of a lamp shows under the lamp's mode.
    double Cell(int lamp, int ring, int sector) const;
    // A control's level: its element's while its lamp is in the control's mode, else 0.
    double Level(const LampControl& control) const;

    // The arrays for PVX_ILLUMINATION_SET_LAMP_STATE_ALL (kLamps entries, rows of
    // PVX_LAMP_ROW); the export takes them as non-const pointers and does not write them.
    LampEntry* EntryData() { return entries_.data(); }
    int32_t* StateData() { return states_.data(); }
    double* LevelData() { return levels_.data(); }
    const std::array<LampEntry, kLamps>& Entries() const { return entries_; }
    const std::vector<int32_t>& States() const { return states_; }
    const std::vector<double>& Levels() const { return levels_; }

  private:
    void Set(int lamp, int element, double level);

    std::array<LampEntry, kLamps> entries_{};
    std::vector<int32_t> states_;  // 0 lit at its level, 1 dark
    std::vector<double> levels_;
};

}  // namespace pvxctl
