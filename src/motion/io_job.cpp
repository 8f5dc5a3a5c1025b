// Digital I/O, trigger lights, trigger counters and the job commands of the controller.
#include <cmath>

#include "host/texts.h"
#include "log/log_file.h"
#include "motion/motion.h"

namespace pvx {

namespace {

// Entries of the trigger-light table per 2/3 frame, levels per entry.
constexpr int32_t kTriggerBlock = 3;
constexpr int32_t kLevelsPerEntry = 8;
// Byte 2 of 2/3 carries the entry count.
constexpr int32_t kMaxTriggerEntries = 255;
constexpr double kTriggerLevelScale = 11.2;

}  // namespace

// ---- shared helper of the I/O, scan and glue operations

void Motion::SendPaced(const std::vector<PacedFrame>& frames) {
    for (const PacedFrame& p : frames) {
        Send_Command(0, p.frame);
        platform::SleepMs(p.waitMs);
    }
}

// ---- builders

void Motion::FillControllerOutputs(Frame& f, int32_t value) {
    f.u8(0, 3).u8(1, 2).be16(2, static_cast<uint32_t>(value) & 0xFFFFu);
}

void Motion::FillBoardOutputs(Frame& f, bool kind8, int32_t value) {
    f.u8(0, 2).u8(1, 2).u8(2, 1);
    if (kind8) {
        f.u8(6, 4).u8(7, 0xFF).u8(8, 0xFF).u8(9, 0xFF).u8(10, 0xFF).u8(14, value);
    } else {
        f.u8(3, 0x36).u8(4, 4).u8(7, 0xFF).u8(8, 0xFF).u8(9, 0xFF).u8(10, 0xFF);
        f.s32be(11, value);
    }
}

bool Motion::ParseBoardInputs(const uint8_t* reply, bool kind8, int32_t* value) {
    if (reply == nullptr || value == nullptr || reply[0] != 5) return false;
    *value = kind8 ? reply[2] : ReadBe32s(reply + 1);
    return true;
}

bool Motion::BuildTriggerLightFrames(int32_t count, int32_t s1, int32_t s2, int32_t s3,
                                     const double* levels, std::vector<PacedFrame>* out) {
    if (count < 0 || count > kMaxTriggerEntries) return false;
    if (count > 0 && levels == nullptr) return false;
    // The three setting bytes and every 16-bit level must fit their fields.
    for (int32_t setting : {s1, s2, s3}) {
        if (setting < 0 || setting > 0xFF) return false;
    }
    std::vector<int32_t> sent(static_cast<size_t>(count) * kLevelsPerEntry);
    for (size_t i = 0; i < sent.size(); ++i) {
        if (!TruncToInt32(levels[i] * kTriggerLevelScale, &sent[i])) return false;
        if (sent[i] < 0 || sent[i] > 0xFFFF) return false;
    }
    out->clear();
    Frame f(2, 3);
    f.u8(2, count);
    auto block = [&](int32_t number, int32_t first, int32_t end) {
        f.u8(3, number);
        for (int32_t k = first; k < end; ++k) {
            f.be16(4 + 2 * static_cast<size_t>(k - first),
                   static_cast<uint32_t>(sent[static_cast<size_t>(k)]) & 0xFFFFu);
        }
        // s3 comes before s2 on the wire.
        f.u8(52, s1).u8(53, s3).u8(54, s2);
        out->push_back({f, 1});
    };
    const int32_t full = count / kTriggerBlock;
    const int32_t perBlock = kTriggerBlock * kLevelsPerEntry;
    for (int32_t b = 0; b < full; ++b) block(b, perBlock * b, perBlock * b + perBlock);
    if (full == 0) {
        block(0, 0, kLevelsPerEntry * count);
    } else if (count % kTriggerBlock != 0) {
        block(full, perBlock * full, kLevelsPerEntry * count);
    }
    return true;
}

void Motion::FillPlcJob(Frame& f, const int32_t* a, const int32_t* b, int32_t c, int32_t d,
                        int32_t e, int32_t g) {
    f.u8(0, 7).u8(1, 19);
    for (size_t k = 0; k < 4; ++k) f.s32be(2 + 4 * k, a[k]);
    for (size_t k = 0; k < 5; ++k) f.s32be(18 + 4 * k, b[k]);
    f.u8(38, static_cast<uint32_t>(c));
    f.s16be(39, d).s16be(41, e).s32be(43, g);
}

void Motion::FillBinResult(Frame& f, int32_t bin, int32_t count) {
    uint8_t bit = 0;
    if (bin >= 1 && bin <= 4) bit = static_cast<uint8_t>(1u << (bin - 1));
    f.u8(0, 7).u8(1, 20).u8(2, bit).s32be(3, count);
}

Frame Motion::BuildCollectPos(bool on, int32_t value, uint16_t word) {
    Frame f(1, 30);
    f.u8(2, on ? 1 : 2).be16(3, word).u8(5, static_cast<uint32_t>(value));
    return f;
}

// ---- operations

int32_t Motion::SetDIO(int32_t selector, int32_t value) {
    const ConfigSnapshot cfg = Config();
    if (cfg->IS_USENUM > 0 && value != m_OutputWord.load()) {
        m_OutputWord.store(value);
        const int32_t board = m_selectedIndex.load();
        FillBoardOutputs(m_DioSendData, BoardIsKind8(board), value);
        QueueDioFrame(board, m_DioSendData);
    }
    if (selector == 258) {
        m_OutputWord.store(value);
        SendSharedFrame([&](Frame& f) { FillControllerOutputs(f, value); });
        platform::SleepMs(5);
    }
    return 0;
}

int32_t Motion::SetTriggerLight(int32_t count, int32_t s1, int32_t s2, int32_t s3,
                                const double* levels) {
    std::vector<PacedFrame> frames;
    if (!BuildTriggerLightFrames(count, s1, s2, s3, levels, &frames)) {
        PVX_MLOG("[SetTriggerLight] invalid count %d, settings or levels, refused\n", count);
        return 1;
    }
    m_TriggerLightSet.store(true);
    SendPaced(frames);
    return 0;
}

int32_t Motion::GetTriggleCount(int32_t* counts, int32_t* area) {
    if (counts == nullptr || area == nullptr) return 1;
    uint8_t reply[42];
    m_KV8_Serial.CopyRx(reply, sizeof reply);
    if (reply[0] != 3) return 1;  // no trigger-count reply: nothing written
    *area = reply[1];
    for (size_t k = 0; k < 10; ++k) counts[k] = ReadBe32s(reply + 2 + 4 * k);
    PVX_MLOG("[GetTriggleCount] nArea = %d\n", *area);
    return 0;
}

int32_t Motion::StartPlcJob(const int32_t* a, const int32_t* b, int32_t c, int32_t d, int32_t e,
                            int32_t f) {
    const ConfigSnapshot cfg = Config();
    PVX_MLOG("[StartPlcJob] In\n");
    if (a == nullptr || b == nullptr) {
        PVX_MLOG("[StartPlcJob] null job values, refused\n");
        return 1;
    }
    Workers().StatusRequest().SetState(PVX_THREAD_PAUSED);
    double y;
    {
        std::lock_guard<std::mutex> lk(m_PosLock);
        y = m_NowPos[2];
    }
    if (y < 0.0) {
        RaiseEvent(PVX_EVENT_ERROR, 1, 1, texts::kTextJobPositionBelowZero);
        return 1;
    }
    m_IbinCount = 0;
    SendSharedFrame([&](Frame& fr) { FillPlcJob(fr, a, b, c, d, e, f); });
    platform::SleepMs(5);
    Jog(cfg->USE_AXISNUM, 0.1);
    PVX_MLOG("[StartPlcJob] Out\n");
    return 0;
}

int32_t Motion::SendBinResult(const int32_t* bin) {
    PVX_MLOG("[SendBinResult] In\n");
    if (bin == nullptr) {
        PVX_MLOG("[SendBinResult] null bin, refused\n");
        return 1;
    }
    // Wraps instead of overflowing after 2^31 results.
    m_IbinCount = static_cast<int32_t>(static_cast<uint32_t>(m_IbinCount) + 1u);
    const int32_t count = m_IbinCount;
    SendSharedFrame([&](Frame& f) { FillBinResult(f, *bin, count); });
    PVX_MLOG("[SendBinResult] m_IbinCount = %d\n", count);
    platform::SleepMs(5);
    PVX_MLOG("[SendBinResult] out\n");
    return 0;
}

int32_t Motion::CollectPos(bool on, int32_t value, uint16_t word) {
    Send_Command(0, BuildCollectPos(on, value, word));
    return 0;
}

}  // namespace pvx
