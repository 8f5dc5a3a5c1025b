#include "host/rocker_link.h"

#include <mutex>

#include "host/devices.h"
#include "machine/texts.h"
#include "motion/motion.h"

namespace pvx {

namespace {

class MotionJogTarget : public RockerJogTarget {
  public:
    explicit MotionJogTarget(Motion& m) : m_(m) {}
    void JogRocker(int32_t axisBit, int32_t deflection) override {
        m_.Jogs().JogRocker(axisBit, deflection);
    }
    void StopJogAxis(int32_t axisIndex) override { m_.Jogs().StopJogAxis(axisIndex); }

  private:
    Motion& m_;
};

class LibraryRockerLink : public RockerLink {
  public:
    bool WithJogTarget(const std::function<void(RockerJogTarget&)>& turn) override {
        std::lock_guard<std::recursive_mutex> lk(g_MotionUseLock);
        Motion* motion = g_Motion.load();
        // False tells the caller that turn did not run.
        if (motion == nullptr) return false;
        // The adapter lives on this stack frame, so turn must not keep the reference after it
        // returns.
        MotionJogTarget target(*motion);
        turn(target);
        return true;
    }
    void ReportJoystickLost() override {
        std::lock_guard<std::recursive_mutex> lk(g_MotionUseLock);
        if (Motion* motion = g_Motion.load()) {
            motion->RaiseEvent(kErrorEvent, texts::kTextJoystickLost);
        }
    }
};

}  // namespace

std::shared_ptr<RockerLink> MotionRockerLink() {
    return std::make_shared<LibraryRockerLink>();
}

}  // namespace pvx
