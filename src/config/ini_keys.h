// Every key of LX9_Config.ini and LX9_Motion.ini in one table: file, section, key form and
// index range, type, default, the ranges, the conversion and the MotionConfig member it fills.
// The loaders read through it, `pvxctl config check` checks files against it, and a test holds
// docs/configuration.md to it. Pure: no OS call, and nothing here needs the rest of the library,
// so tools may compile it in.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "config/config.h"

namespace pvx {

enum class IniFileId : uint8_t { kConfig, kMotion };  // LX9_Config.ini, LX9_Motion.ini

// How a key's name is built from the row's key text.
enum class KeyForm : uint8_t {
    kFixed,    // the key text itself
    kIndexed,  // key text + index first..last (axes 1..4, table entries from 0)
    kGear,     // key text + "GEAR" + gear first..last + "_" + axis 1..4
};

// How the value is read.
enum class IniType : uint8_t {
    kInt,         // the profile integer (wraps modulo 2^32)
    kReal,        // text of bufferChars - 1 characters, then ConfigAtof
    kReal32,      // the same, then through single precision (ThroughFloat)
    kIntViaText,  // text of bufferChars - 1 characters, then ConfigAtoi (saturating)
    kText,        // the text of bufferChars - 1 characters
};

// What the loader does with the value.
enum class Encoding : uint8_t {
    kPlain,         // stored as read
    kTimes50,       // stored times 50, wrapping like the 32-bit original
    kUnits,         // controller units: value / (unitFactor x the resolution of resolutionAxis)
    kBoardAddress,  // "[kind:]address": the address, and the kind-8 flag (only ever set)
    kElsewhere,     // not a motion member: the capture setting reads it (log/capture.cpp)
};

// Which axis resolution a kUnits or kPosition row is converted with.
enum class ResolutionOf : uint8_t {
    kIndex,  // the resolution element of the key's axis or index (element 0: the constructor's)
    kAxis1,  // SCALE_RESOLUTION_1
};

// Keys read more than once.
enum class Repeat : uint8_t {
    kOnce,
    kSuperseded,  // read, then read again by a later row whose value is kept
    kAgain,       // the same key read once more into another member
};

// What the loader does right after the row.
enum class After : uint8_t { kNothing, kSwitchMotionLog };

// What a value must satisfy for the loader (a value outside fails the start-up).
enum class RangeRule : uint8_t {
    kNone,
    kBounds,    // finite and within [min, max]
    kPosition,  // finite mm whose counts (mm / the axis resolution) fit an int32 frame field
    kSpeed,     // finite mm/s within [min, max] whose controller units fit the frame field
};

struct LoadRange {
    RangeRule rule = RangeRule::kNone;
    double min = 0, max = 0;
    // kPosition: the key text of the row (same block, same axis) this value must stay below.
    const char* below = nullptr;
    // kSpeed: the IS_USEROCKER value with which the units travel in a 16-bit field, 0 for none.
    int32_t narrowWithRocker = 0;
    // Outside: the row's default is used instead (so that nothing divides by the value).
    bool defaultWhenOutside = false;
};

// Accessors of the member a row fills: index is the axis or table index (0 for a fixed key:
// element 0 of an array), gear the jog gear. Null when the index lies outside the member.
struct Target {
    int32_t* (*ints)(MotionConfig&, int index, int gear) = nullptr;
    double* (*reals)(MotionConfig&, int index, int gear) = nullptr;
};

template <auto M, typename E>
E* MemberAt(MotionConfig& c, int index, int gear) {
    auto& m = c.*M;
    using T = std::remove_reference_t<decltype(m)>;
    if constexpr (std::rank_v<T> == 0) {
        return &m;
    } else if constexpr (std::rank_v<T> == 1) {
        return index >= 0 && index < static_cast<int>(std::extent_v<T>) ? &m[index] : nullptr;
    } else {
        const bool in = index >= 0 && index < static_cast<int>(std::extent_v<T, 0>) && gear >= 0 &&
                        gear < static_cast<int>(std::extent_v<T, 1>);
        return in ? &m[index][gear] : nullptr;
    }
}

// The target of member M: Field<&MotionConfig::NAME>().
template <auto M>
constexpr Target Field() {
    using T = std::remove_cvref_t<decltype(std::declval<MotionConfig&>().*M)>;
    using E = std::remove_all_extents_t<T>;
    static_assert(std::is_same_v<E, int32_t> || std::is_same_v<E, double>);
    Target t;
    if constexpr (std::is_same_v<E, int32_t>) {
        t.ints = &MemberAt<M, int32_t>;
    } else {
        t.reals = &MemberAt<M, double>;
    }
    return t;
}

// One row. Built by the constexpr helpers below (IntKey(...).PerAxis().To(...)).
struct IniKey {
    IniFileId file = IniFileId::kConfig;
    const char* section = "";
    const char* key = "";  // the name, or its prefix for the built forms
    KeyForm form = KeyForm::kFixed;
    int first = 0, last = 0;  // index range (kGear: the gears)
    IniType type = IniType::kInt;
    int bufferChars = 0;  // text reads: the buffer, terminator included
    const char* def = "";
    // `pvxctl config check`: values that make sense (min > max: any value).
    double adviseMin = 1, adviseMax = 0;
    LoadRange range;
    Encoding encoding = Encoding::kPlain;
    double unitFactor = 1;
    ResolutionOf resolution = ResolutionOf::kIndex;
    Target target;
    Repeat repeat = Repeat::kOnce;
    // Consecutive rows with the same non-zero loop are read index by index (all rows of index
    // 1, then of index 2, ...), as one block; 0: the row is read on its own.
    int loop = 0;
    After after = After::kNothing;

    // A copy with one column set.
    template <typename M, typename V>
    constexpr IniKey With(M IniKey::*column, V value) const {
        IniKey k = *this;
        k.*column = value;
        return k;
    }
    constexpr IniKey Indexed(int from, int to, int block) const {
        return With(&IniKey::form, KeyForm::kIndexed)
            .With(&IniKey::first, from)
            .With(&IniKey::last, to)
            .With(&IniKey::loop, block);
    }
    constexpr IniKey PerAxis(int block) const { return Indexed(1, 4, block); }
    constexpr IniKey Gears(int block) const {
        return Indexed(0, 4, block).With(&IniKey::form, KeyForm::kGear);
    }
    constexpr IniKey To(Target t) const { return With(&IniKey::target, t); }
    constexpr IniKey Advise(double min, double max) const {
        return With(&IniKey::adviseMin, min).With(&IniKey::adviseMax, max);
    }
    constexpr IniKey Checked(LoadRange r) const { return With(&IniKey::range, r); }
    constexpr IniKey Units(double factor, ResolutionOf of) const {
        return With(&IniKey::encoding, Encoding::kUnits)
            .With(&IniKey::unitFactor, factor)
            .With(&IniKey::resolution, of);
    }
    constexpr IniKey As(Encoding e) const { return With(&IniKey::encoding, e); }
    constexpr IniKey Read(Repeat r) const { return With(&IniKey::repeat, r); }
    constexpr IniKey Then(After a) const { return With(&IniKey::after, a); }

    bool Advised() const { return adviseMin <= adviseMax; }
};

// Every key, in reading order (the loaders read one file's rows top to bottom).
std::span<const IniKey> IniKeys();
// The row of `file` whose key text is `key` and that is read once or last; null when none.
const IniKey* FindIniKey(IniFileId file, const char* key);
constexpr const char* IniFileName(IniFileId file) {
    return file == IniFileId::kConfig ? "LX9_Config.ini" : "LX9_Motion.ini";
}
// The name of one key of the row: index is the table index, or for kGear the gear, with axis.
std::string IniKeyName(const IniKey& row, int index, int axis = 0);
// The key text without a trailing '_' (the loaders' log lines and the config check's texts).
std::string IniKeyStem(const IniKey& row);

// Collects the values outside their rows during one load, each as a text naming the key and
// the value (the loader writes them to its log).
class RangeCheck {
  public:
    // value of `row` for the key `name` (already built). resolution: the axis resolution for a
    // kPosition row; divisor: the speed divisor for a kSpeed row; isUseRocker: IS_USEROCKER.
    // False, after noting the key and the value, when it is outside; true for kNone.
    bool Check(const IniKey& row, const std::string& name, double value, double resolution = 1,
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
