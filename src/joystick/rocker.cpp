#include "joystick/rocker.h"

namespace pvx {

RockerThread::RockerThread(PVX_Motion*) {}
RockerThread::~RockerThread() = default;
void RockerThread::Resume() {}
void RockerThread::Pause() {}

}  // namespace pvx
