// DCC scan runs executed by the controller, the light-plate output and the find-origin test.
// Thread rules: the operations run on the host's thread. Set-data, start point, start and
// stop hold the positioning lock for their whole run, so they never interleave with a
// positioning move being sent; the scan state is read and written only under it. The scan
// start counts are the positioning's last target counts, shared with every move.
#pragma once
#include <cstdint>

#include "motion/motion_core.h"
#include "motion/motion_flags.h"

namespace pvx {

class IoJob;
class Positioning;

class ScanJob {
  public:
    // What the last accepted DCCScanSetData loaded, and the start point flag.
    struct State {
        int32_t axis = 0;      // axis bit 1 (X), 2 (Y) or 4 (Z)
        int32_t mode = 0;      // 100, 101 or 102
        uint32_t count = 0;    // values given
        int32_t backward = 1;  // 1 when the run goes backward
        bool startPointGiven = false;
    };

    ScanJob(MotionCore& core, MotionFlags& flags, Positioning& positioning, IoJob& io)
        : core_(core), flags_(flags), positioning_(positioning), io_(io) {}
    ScanJob(const ScanJob&) = delete;
    ScanJob& operator=(const ScanJob&) = delete;

    // Checks everything the host hands over before any state changes: an unknown mode, a
    // position count over 100 or a value that cannot be sent is refused with 1.
    int32_t DCCScanSetData(int32_t axisMask, int32_t mode, uint32_t count, const double* values);
    int32_t SetScanStartPoint(const double* point);
    // Sends the trigger-light reset first unless a table was set since the last start.
    int32_t DCCScanStart();
    int32_t DCCScanStop();
    int32_t DCCForLightPlate();
    int32_t FindOriginTest(bool on);
    // A copy taken under the positioning lock.
    State Loaded() const;

  private:
    // The new start counts of the scan axis and the run-out counts; false when they
    // cannot be sent.
    bool StartAndRunOut(int32_t backward, double first, double resolution, int32_t* start,
                        int32_t* runOut) const;
    MotionCore& core_;
    MotionFlags& flags_;
    Positioning& positioning_;
    IoJob& io_;
    State state_;  // under the positioning lock
};

}  // namespace pvx
