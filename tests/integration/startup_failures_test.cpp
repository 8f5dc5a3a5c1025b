// Start-up against missing configuration files, a port that does not exist and a controller
// that goes away while it is polled.
#include <filesystem>

#include "integration/machine_fixture.h"

namespace {

using pvxsim::IniFile;
using pvxtest::MachineTest;
using pvxtest::RecordedEvent;

// GBK event texts.
const std::string kConfigMissing =
    "LX9_Config.ini\xCE\xC4\xBC\xFE\xB2\xBB\xB4\xE6\xD4\xDA\xA3\xA1";  // LX9_Config.ini文件不存在！
const std::string kMotionMissing =
    "LX9_Motion.ini\xCE\xC4\xBC\xFE\xB2\xBB\xB4\xE6\xD4\xDA\xA3\xA1";  // LX9_Motion.ini文件不存在！
const std::string kOpenFailed =
    "LX9\xBF\xD8\xD6\xC6\xC6\xF7\xB4\xF2\xBF\xAA\xCA\xA7\xB0\xDC,"
    "\xB4\xAE\xBF\xDA";  // LX9控制器打开失败,串口
const std::string kDisconnected =
    "LX9\xBF\xD8\xD6\xC6\xC6\xF7\xD2\xD1\xB6\xCF\xBF\xAA\xC1\xAC\xBD\xD3";  // LX9控制器已断开连接

// Filters the recorder down to code 500 and keeps the recorded order, so tests can compare counts
// and indexes while other codes, such as 56 and 501, come and go. The result is a copy: events
// raised later need a fresh call.
std::vector<RecordedEvent> Errors(pvxtest::EventRecorder& r) {
    std::vector<RecordedEvent> out;
    for (auto& e : r.Events()) {
        if (e.code == 500) out.push_back(e);
    }
    return out;
}

class StartupFailure : public MachineTest {};

TEST_F(StartupFailure, MissingConfigFileReportsAndFailsTheStartUp) {
    config().Omit(IniFile::Config);
    ASSERT_NO_FATAL_FAILURE(StartMachine());
    std::filesystem::create_directories(vm().LogDir());  // the line is written before it exists
    ASSERT_EQ(StartMotion(false), 1);  // nothing to run on: no controller, no positions
    auto errors = Errors(events());
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].text, kConfigMissing);
    EXPECT_EQ(errors[0].type, 1);
    EXPECT_EQ(errors[0].subType, 1);
    EXPECT_EQ(CountLog("[Load_LX9_Config_Inifile] LX9_Config.ini file no find"), 1);
    EXPECT_EQ(CountTrace("CreateThreadData!"), 0);
    EXPECT_EQ(frames().Size(), 0u);
}

TEST_F(StartupFailure, MissingMotionFileStillCreatesTheLogFolderAndFails) {
    config().Omit(IniFile::Motion);
    ASSERT_EQ(StartMotion(false), 1);
    auto errors = Errors(events());
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].text, kMotionMissing);
    EXPECT_TRUE(std::filesystem::is_directory(vm().LogDir()));
    EXPECT_EQ(CountLog("[Startup] Out"), 0);
    EXPECT_EQ(frames().Size(), 0u);
}

TEST_F(StartupFailure, BothFilesMissingGiveTwoEventsInReadingOrder) {
    config().Omit(IniFile::Config).Omit(IniFile::Motion);
    ASSERT_EQ(StartMotion(false), 1);
    auto errors = Errors(events());
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].text, kConfigMissing);
    EXPECT_EQ(errors[1].text, kMotionMissing);
}

TEST_F(StartupFailure, PortThatDoesNotExistFailsWithoutThreads) {
    config().SetComPort(42);
    // A missing ini file still lets start-up return 0, but a port that cannot be opened ends it
    // with 1, before the closing log line and before the worker threads traced below are created.
    ASSERT_EQ(StartMotion(false), 1);
    auto errors = Errors(events());
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].text, kOpenFailed);
    EXPECT_EQ(CountLog("[Startup] m_KV8_Serial.Open is false,connected failed"), 1);
    EXPECT_EQ(CountLog("[Startup] Out"), 0);
    EXPECT_EQ(CountTrace("CreateThread!"), 0);
    EXPECT_EQ(CountTrace("CreateThreadData!"), 0);
    EXPECT_EQ(frames().Size(), 0u);
    // Shut-down of an object that never started completes and sends nothing.
    EXPECT_EQ(lib.PVX_SHUTDOWM(), 0);
    EXPECT_EQ(frames().Size(), 0u);
}

TEST_F(StartupFailure, UnpluggedControllerRaisesOneEventPerFailedFrameAndPausesPolling) {
    ASSERT_EQ(StartMotion(false), 0);
    ASSERT_TRUE(frames().WaitFor(4, 1, 3000).has_value());
    controller().Unplug();
    ASSERT_TRUE(events().WaitFor(500, 1, 3000)) << "no disconnection event";
    // Polling pauses at its first failed request: the failure count settles.
    int failed = -1;
    // Samples the failure count every 50 ms, for at most 40 rounds or about 2 s, until two samples
    // agree. The start value -1 equals no count, so at least two samples are taken: counts 1, 2, 2
    // stop in round three with failed = 2.
    for (int i = 0; i < 40; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        int now = CountLog("[Send_Command] m_KV8_Serial[0].Send failed");
        if (now == failed) break;
        failed = now;
    }
    EXPECT_GE(failed, 1);
    // Paused polling marks nothing: a window of 30 poll periods.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(CountLog("[Send_Command] m_KV8_Serial[0].Send failed"), failed)
        << "status requests did not stop";
    auto errors = Errors(events());
    EXPECT_EQ(static_cast<int>(errors.size()), failed);
    for (auto& e : errors) EXPECT_EQ(e.text, kDisconnected);
    EXPECT_EQ(CountLog("[Send_Command] GetLastError = 1167"), failed);
    // Each failed send logs this text twice but the error number once: with failed = 1 the counts
    // are 2 and 1.
    EXPECT_EQ(CountLog("[Send_Command] GetLastError is 1167,LX9 device is no connect"), 2 * failed);

    // Shut-down with the abort flag set: its frames fail without further events.
    const auto before = errors.size();
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(lib.PVX_SHUTDOWM(), 0);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
            .count();
    EXPECT_LT(ms, 2000);
    EXPECT_EQ(Errors(events()).size(), before);
    // The failure count has to grow while the event count stays equal: together they show that
    // shut-down did try to send and that those failures raised no event 500.
    EXPECT_GT(CountLog("[Send_Command] m_KV8_Serial[0].Send failed"), failed);
    std::cerr << "shut-down with the controller unplugged: " << ms << " ms\n";
}

}  // namespace

namespace {

class CommandLink : public pvxtest::MachineTest {};

TEST_F(CommandLink, ManualTouchValueAndTheHostsOwnFrame) {
    ASSERT_EQ(StartMotion(false), 0);
    ASSERT_EQ(lib.PVX_TP_STARTUP(), 0);
    // The sign does not reach the frame: -2.5 is sent as the magnitude 6250, which is 0x186A, and
    // the return speed 2000 is 0x07D0.
    ASSERT_EQ(lib.PVX_TP_SETMANUALTOUCHDATA(-2.5), 0);
    auto touch = frames().WaitFor(1, 23, 2000);
    ASSERT_TRUE(touch.has_value()) << DumpFrames();
    // 2.5 mm / 0.0004 = 6250 counts, return speed 40 x 50 = 2000, both big-endian.
    EXPECT_EQ(pvxsim::HexBytes(touch->bytes.data(), 8), "01 17 00 00 18 6A 07 D0");

    uint8_t own[64];
    // Values from 0xA0 to 0xDF make each byte distinct, so a shifted or lost byte shows up. Bytes
    // 0 and 1 are then overwritten with the group and code that WaitFor looks for.
    for (int i = 0; i < 64; ++i) own[i] = static_cast<uint8_t>(0xA0 + i);
    own[0] = 7;
    own[1] = 99;
    EXPECT_EQ(lib.PVX_MOTION_IOPROGRAM_DATA(own, 64), 0);
    auto sent = frames().WaitFor(7, 99, 2000);
    ASSERT_TRUE(sent.has_value());
    EXPECT_EQ(sent->bytes, std::vector<uint8_t>(own, own + 64));
    // Only the given length is read; the rest of the frame is zero.
    const uint64_t mark = frames().NextSeq();
    EXPECT_EQ(lib.PVX_MOTION_IOPROGRAM_DATA(own, 3), 0);
    // Without the mark the first 7/99 frame, still in the record, would match at once and the
    // padded frame would not be looked at.
    sent = frames().WaitFor(7, 99, 2000, mark);
    ASSERT_TRUE(sent.has_value());
    std::vector<uint8_t> padded(64, 0);
    std::copy(own, own + 3, padded.begin());
    EXPECT_EQ(sent->bytes, padded);
    EXPECT_EQ(lib.PVX_MOTION_IOPROGRAM_DATA(nullptr, 64), 1);

    controller().Unplug();
    EXPECT_EQ(lib.PVX_MOTION_IOPROGRAM_DATA(own, 64), 0);  // whatever the send result
}

}  // namespace
