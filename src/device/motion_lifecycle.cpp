/*
 * Brings up the motion object and routes its events. Construction clears the abort flag, prepares
 * the log, finds the base directory and from it the configuration file that switches the log on or
 * off, then seeds the shared command frame. Events go through the single m_Event member, so
 * filling, delivery and reading the reply happen under one lock.
 */
#include <cstring>

#include "device/machine.h"
#include "device/motion.h"
#include "device/singletons.h"
#include "log/log_file.h"
#include "platform/ini.h"
#include "platform/paths.h"
#include "platform/trace.h"

namespace pvx {

std::atomic<bool> g_AbortRequested{false};
std::atomic<int32_t> g_MotionWatchKind{1};
std::recursive_mutex g_CommandMutex;
std::recursive_mutex g_SetPositionMutex;
std::recursive_mutex g_JogStopMutex;

namespace {
// Serialises the motion object's events; lives as long as the library.
std::recursive_mutex g_EventLock;
}  // namespace

PVX_Motion::PVX_Motion() {
    PVX_DEBUG_TRACE("PVX_Motion Constructor!\n");
    g_AbortRequested.store(false);
    NewMotionLog(MotionLogRelativePath());
    // Must precede ConfigPath, which builds on m_BasePath.
    m_BasePath = platform::BaseDir();
    // A missing key gives 0, and only exactly 1 enables the log; 2 leaves it off.
    m_LogIsOpen[0] = platform::IniGetInt("LOG", "LOG_IS_OPEN_0", 0, ConfigPath("LX9_Motion.ini"));
    g_MotionLog.load()->SetEnabled(m_LogIsOpen[0] == 1);
    m_CommandFrame.clear().u8(0, 2).u8(1, 2).u8(2, 2).u8(3, 0x30).u8(4, 4).u8(5, 0).u8(6, 4);
}

PVX_Motion::~PVX_Motion() {
    PVX_DEBUG_TRACE("PVX_Motion Destructor!\n");
}

// Unlike the base class, which accepts a null pointer and returns 0, this refuses it with 1.
int32_t PVX_Motion::IsSupported(int32_t* supported) {
    if (supported == nullptr) return 1;
    *supported = 1;
    return 0;
}

std::string PVX_Motion::ConfigPath(const char* fileName) const {
    std::string sep(1, platform::kPathSeparator);
    return m_BasePath + sep + "Config" + sep + fileName;
}

int32_t PVX_Motion::Startup(void* hostContext, bool offline) {
    m_HostContext = hostContext;
    m_Offline = offline;
    return 0;
}

int32_t PVX_Motion::StartupEx(int32_t, bool) {
    PVX_MLOG("[StartupEx] In\n");
    PVX_MLOG("[StartupEx] Out\n");
    return 0;
}

int32_t PVX_Motion::Shutdown() {
    return 0;
}

int32_t PVX_Motion::DriverAlarmStatus() {
    PVX_MLOG("[DriverAlarmStatus] In\n");
    PVX_MLOG("[DriverAlarmStatus] Out\n");
    return 0;
}

// The lock is held through delivery so that another thread cannot overwrite m_Event before its
// reply is read. It is recursive, so an event raised on the same thread during delivery does not
// deadlock.
int32_t PVX_Motion::RaiseEvent(int32_t code, int32_t type, int32_t subType, const char* text,
                               int textLen) {
    std::lock_guard<std::recursive_mutex> lk(g_EventLock);
    FillEvent(m_Event, code, type, subType, text, textLen);
    DeliverEvent(m_Event);
    return m_Event.reply;
}

}  // namespace pvx
