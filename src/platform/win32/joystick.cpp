// DirectInput 8: the first attached game controller, its axes set to -1000..+1000, read
// into the extended joystick record.
#include "platform/joystick.h"

#define DIRECTINPUT_VERSION 0x0800
#include <dinput.h>
#include <dinputd.h>
#include <windows.h>

#include <cstring>
#include <mutex>

#include "platform/trace.h"

namespace pvx::platform {

namespace {

static_assert(sizeof(DIJOYSTATE2) == sizeof(JoystickState), "extended joystick record");
static_assert(sizeof(DIJOYCONFIG) == 1176, "joystick configuration record");
static_assert(offsetof(DIJOYSTATE2, rgbButtons) == offsetof(JoystickState, rgbButtons),
              "button bytes");

// Tries of Acquire while it reports lost input, so a device that stays lost never holds
// the polling thread.
constexpr int kReacquireTries = 8;

std::mutex g_Lock;  // guards the two pointers below
IDirectInput8W* g_DirectInput = nullptr;
IDirectInputDevice8W* g_Device = nullptr;

struct EnumContext {
    DIJOYCONFIG* preferredJoyCfg;
    bool preferredJoyCfgValid;
};

// Creates a device for each attached game controller in turn; stops at the first success.
BOOL CALLBACK OnGameController(const DIDEVICEINSTANCEW* instance, VOID* context) {
    auto* enumContext = static_cast<EnumContext*>(context);
    if (enumContext->preferredJoyCfgValid &&
        !IsEqualGUID(instance->guidInstance, enumContext->preferredJoyCfg->guidInstance)) {
        return DIENUM_CONTINUE;
    }
    IDirectInputDevice8W* device = nullptr;
    if (FAILED(g_DirectInput->CreateDevice(instance->guidInstance, &device, nullptr))) {
        return DIENUM_CONTINUE;
    }
    g_Device = device;
    return DIENUM_STOP;
}

// Sets the range of every axis object; a refused setting ends the enumeration.
BOOL CALLBACK OnJoystickObject(const DIDEVICEOBJECTINSTANCEW* object, VOID* context) {
    auto* failed = static_cast<HRESULT*>(context);
    if ((object->dwType & DIDFT_AXIS) != 0) {
        DIPROPRANGE diprg;
        std::memset(&diprg, 0, sizeof diprg);
        diprg.diph.dwSize = sizeof(DIPROPRANGE);
        diprg.diph.dwHeaderSize = sizeof(DIPROPHEADER);
        diprg.diph.dwHow = DIPH_BYID;
        diprg.diph.dwObj = object->dwType;
        diprg.lMin = kJoystickAxisMin;
        diprg.lMax = kJoystickAxisMax;
        HRESULT hr = g_Device->SetProperty(DIPROP_RANGE, &diprg.diph);
        if (FAILED(hr)) {
            *failed = hr;
            return DIENUM_STOP;
        }
    }
    return DIENUM_CONTINUE;
}

void ReleaseLocked() {
    if (g_Device != nullptr) {
        g_Device->Unacquire();
        g_Device->Release();
        g_Device = nullptr;
    }
    if (g_DirectInput != nullptr) {
        g_DirectInput->Release();
        g_DirectInput = nullptr;
    }
}

}  // namespace

int32_t JoystickOpen() {
    std::lock_guard<std::mutex> lk(g_Lock);
    ReleaseLocked();
    HRESULT hr =
        DirectInput8Create(GetModuleHandleW(nullptr), DIRECTINPUT_VERSION, IID_IDirectInput8W,
                           reinterpret_cast<void**>(&g_DirectInput), nullptr);
    if (FAILED(hr)) {
        g_DirectInput = nullptr;
        return static_cast<int32_t>(hr);
    }
    DIJOYCONFIG preferredJoyCfg;
    std::memset(&preferredJoyCfg, 0, sizeof preferredJoyCfg);
    preferredJoyCfg.dwSize = sizeof preferredJoyCfg;
    EnumContext enumContext{&preferredJoyCfg, false};
    hr = g_DirectInput->EnumDevices(DI8DEVCLASS_GAMECTRL, OnGameController, &enumContext,
                                    DIEDFL_ATTACHEDONLY);
    if (FAILED(hr)) return static_cast<int32_t>(hr);
    if (g_Device == nullptr) return static_cast<int32_t>(hr);
    hr = g_Device->SetDataFormat(&c_dfDIJoystick2);
    if (FAILED(hr)) return static_cast<int32_t>(hr);
    // The cooperative level stays at the system default (non-exclusive): the library owns
    // no window to bind a foreground level to.
    // A refused range ends the object enumeration early; the joystick is still used, and the
    // result is the enumeration's.
    HRESULT rangeFailed = DI_OK;
    hr = g_Device->EnumObjects(OnJoystickObject, &rangeFailed, DIDFT_ALL);
    return static_cast<int32_t>(hr);
}

bool JoystickPresent() {
    std::lock_guard<std::mutex> lk(g_Lock);
    return g_Device != nullptr;
}

int32_t JoystickPoll() {
    std::lock_guard<std::mutex> lk(g_Lock);
    if (g_Device == nullptr) return 1;
    g_Device->Acquire();
    HRESULT hr = g_Device->Poll();
    if (SUCCEEDED(hr)) return 0;
    hr = g_Device->Acquire();
    for (int i = 1; i < kReacquireTries && hr == DIERR_INPUTLOST; ++i) hr = g_Device->Acquire();
    return static_cast<int32_t>(hr);
}

bool JoystickRead(JoystickState* state) {
    if (state == nullptr) return false;
    std::memset(state, 0, sizeof *state);
    std::lock_guard<std::mutex> lk(g_Lock);
    if (g_Device == nullptr) return false;
    return SUCCEEDED(g_Device->GetDeviceState(sizeof(DIJOYSTATE2), state));
}

void JoystickClose() {
    std::lock_guard<std::mutex> lk(g_Lock);
    ReleaseLocked();
}

}  // namespace pvx::platform
