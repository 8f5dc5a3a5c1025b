// The rocker thread: turns joystick deflection and buttons into jog commands.
// Thread rules: constructed and destroyed on the host's thread; its thread reads g_Motion
// at every turn under g_MotionUseLock.
#pragma once
#include <atomic>
#include <thread>

namespace pvx {

class PVX_Motion;

class RockerThread {
  public:
    explicit RockerThread(PVX_Motion* motion);
    ~RockerThread();
    RockerThread(const RockerThread&) = delete;
    RockerThread& operator=(const RockerThread&) = delete;

    void Resume();
    void Pause();
};

}  // namespace pvx
