// The illumination object: lamp model, lamp frames for every kind of lamp board.
// Thread rules: host's thread only; it reaches the motion object through g_Motion.
#pragma once
#include <cstdint>

#include "PVX.h"
#include "device/pvx_base.h"
#include "io/cpserial.h"

namespace pvx {

class PVX_Illumination : public PVX {
  public:
    PVX_Illumination();
    ~PVX_Illumination() override;
    int32_t IsSupported(int32_t* supported) override;
    int32_t Startup(void* hostContext, bool offline) override;
    int32_t Shutdown() override;

    int32_t GetLampCount(int32_t* count);
    int32_t GetLampInfo(int32_t* protocol, int32_t* entryCount, LampEntry* entries,
                        int32_t* ringCounts, int32_t* sectorCounts);
    int32_t SetLampStateAll(int32_t count, const LampEntry* entries, const int32_t* states,
                            const double* intensities);
    int32_t SetSelectedIndex(int32_t index);
    int32_t TestLight(bool on);
    // Fills m_Event and hands it to the host without a lock (host thread only).
    void RaiseEvent(int32_t code, int32_t type, int32_t subType, const char* text);

    CPSerial m_McuSerialA;
    CPSerial m_McuSerialB;
    int32_t m_LampProtocol = 0;
    int32_t m_McuBaudRate = 2400;
    int32_t m_RingFirst = 0, m_RingLast = 0;
    int32_t m_SectorFirst = 0, m_SectorLast = 0;
    int32_t m_LightBoardIndex = 0;
    uint8_t m_LampFrame[64] = {};
    int32_t m_McuPortAOpen = 0, m_McuPortBOpen = 0;
};

}  // namespace pvx
