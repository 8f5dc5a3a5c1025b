// The ranges the configuration loader holds ini values to: one row per key (or key family),
// naming its file, section and key form, so that the loader, a configuration check and the
// documentation can read the same table. A value outside its row fails the start-up.
// Pure: no OS call.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pvx {

enum class IniFileId : uint8_t { kConfig, kMotion };  // LX9_Config.ini, LX9_Motion.ini

// How the key's name is built from the row's key text.
enum class KeyForm : uint8_t {
    kFixed,        // the key text itself
    kPerAxis,      // key text + axis digit 1..4
    kPerAxisGear,  // key text + "GEAR" + gear 0..4 + "_" + axis 1..4
    kNumbered,     // key text + index from 0
};

// What a value must satisfy besides lying in [min, max].
enum class RangeRule : uint8_t {
    kBounds,    // finite and within [min, max]
    kPosition,  // finite mm whose counts (mm / the axis resolution) fit an int32 frame field
    kSpeed,     // finite mm/s >= 0 whose controller units (mm/s / divisor) fit the frame field
};

struct KeyRange {
    IniFileId file;
    const char* section;
    const char* key;  // the name, or its prefix for the built forms
    KeyForm form;
    RangeRule rule;
    double min, max;  // bounds of the value as read
    // kPosition: the key whose value this one must stay below (same axis), or null.
    const char* below;
    // kSpeed: the IS_USEROCKER value with which the units also travel in a 16-bit field (a
    // rocker or gear table), 0 for none.
    int32_t narrowWithRocker;
    const char* meaning;  // for the documentation and a configuration check
};

// Every checked key, in loader order.
const std::vector<KeyRange>& KeyRanges();
// The row whose key text is `key` (a name or a built form's prefix); null when unchecked.
const KeyRange* FindKeyRange(const char* key);

// Collects the values outside their rows during one load, each as a text naming the key and
// the value (the loader writes them to its log).
class RangeCheck {
  public:
    // value of `row` for the key `name` (already built). resolution: the axis resolution for a
    // kPosition row; divisor: the speed divisor for a kSpeed row; isUseRocker: IS_USEROCKER.
    // False, after noting the key and the value, when it is outside.
    bool Check(const KeyRange& row, const std::string& name, double value, double resolution = 1,
               double divisor = 1, int32_t isUseRocker = 0);
    // Checks value against the row named `key` (FindKeyRange); true for an unchecked key.
    bool Check(const char* key, const std::string& name, double value, double resolution = 1,
               double divisor = 1, int32_t isUseRocker = 0);
    // lower (key lowerName) must stay below upper (key upperName).
    bool CheckOrder(const std::string& lowerName, double lower, const std::string& upperName,
                    double upper);
    bool Passed() const { return failures_.empty(); }
    const std::vector<std::string>& Failures() const { return failures_; }

  private:
    void Fail(const std::string& name, double value, const std::string& why);

    std::vector<std::string> failures_;
};

}  // namespace pvx
