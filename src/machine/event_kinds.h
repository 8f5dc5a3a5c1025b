// The events the library raises, each with the type and subType the host's header gives it.
#pragma once
#include <cstdint>

#include "PVX.h"

namespace pvx {

struct EventKind {
    int32_t code;
    int32_t type;
    int32_t subType;
};

inline constexpr EventKind kErrorEvent{PVX_EVENT_ERROR, PVX_EVENT_TYPE_ERROR, 1};
inline constexpr EventKind kHomeQueryEvent{PVX_EVENT_HOME_QUERY, PVX_EVENT_TYPE_NOTIFICATION, 3};
inline constexpr EventKind kMoveDoneEvent{PVX_EVENT_MOVE_DONE, PVX_EVENT_TYPE_NOTIFICATION, 6};
inline constexpr EventKind kFootSwitchEvent{PVX_EVENT_FOOT_SWITCH, PVX_EVENT_TYPE_INPUT, 1};
inline constexpr EventKind kSafetyInputEvent{PVX_EVENT_SAFETY_INPUT, PVX_EVENT_TYPE_INPUT, 0};
inline constexpr EventKind kProbeHitEvent{PVX_EVENT_PROBE_HIT, PVX_EVENT_TYPE_NOTIFICATION, 6};
inline constexpr EventKind kGlueDoneEvent{PVX_EVENT_GLUE_DONE, PVX_EVENT_TYPE_NOTIFICATION, 6};

}  // namespace pvx
