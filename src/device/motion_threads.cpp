// Answers its documented values without effect until the full implementation lands.
#include "device/motion.h"

namespace pvx {

// The five workers are static members, so all PVX_Motion objects share them and they outlive any
// object with a shorter lifetime.
WorkerThread PVX_Motion::m_Thread;

// AbortMotion sets this worker's state and signals it when DEVICE_TYPE is 3.
WorkerThread PVX_Motion::m_ThreadData;

WorkerThread PVX_Motion::m_ThreadIO;

WorkerThread PVX_Motion::m_ThreadProbe;

WorkerThread PVX_Motion::m_ThreadJOGStop;

void PVX_Motion::CreateThread() {}

void PVX_Motion::CloseThread() {}

void PVX_Motion::CreateThreadData() {}

void PVX_Motion::CloseThreadData() {}

void PVX_Motion::CreateThreadIO() {}

void PVX_Motion::CloseThreadIO() {}

void PVX_Motion::CreateThreadProbe() {}

void PVX_Motion::CloseThreadProbe() {}

void PVX_Motion::CreateThreadJOGStop() {}

void PVX_Motion::CloseThreadJOGStop() {}

// The last argument is a member function, so running it takes an object as well as the worker.
void PVX_Motion::WorkerLoop(WorkerThread*, const char*, void (PVX_Motion::*)()) {}

void PVX_Motion::CreateWorker(WorkerThread&, const char*, void (PVX_Motion::*)(), const char*) {}

void PVX_Motion::CloseWorker(WorkerThread&, const char*) {}

}  // namespace pvx
