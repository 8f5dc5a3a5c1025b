// The capture file: records read back whole, a file cut by a crash reads up to its last whole
// record, rotation keeps the newest records within the size bound, the setting.
#include "log/capture.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "log/capture_format.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using namespace pvx::capture;

namespace {

std::vector<uint8_t> ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

// A test's folder; the capture is closed before the folder goes.
class TempDir {
  public:
    ~TempDir() { Close(); }
    const fs::path& path() const { return dir_.path(); }

  private:
    pvx::test::TempDir dir_{"pvx_capture"};
};

// Three records of different kinds, as a file.
std::vector<uint8_t> SampleFile(std::vector<size_t>* ends) {
    std::vector<uint8_t> f = FileHeader();
    const uint8_t frame[5] = {4, 1, 0, 0, 9};
    AppendRecord(&f, RecordType::kFrame, 100, Device::kController, 0, kFlagIn, frame, 5);
    ends->push_back(f.size());
    const std::vector<uint8_t> ret = ReturnPayload("PVX_MOTION_STARTUP", -3);
    AppendRecord(&f, RecordType::kReturn, 200, Device::kNone, 0, 0, ret.data(), ret.size());
    ends->push_back(f.size());
    const std::vector<uint8_t> ev = EventPayload(500, 1, 2, "\xc1\xaa");
    AppendRecord(&f, RecordType::kEvent, 300, Device::kNone, 0, 0, ev.data(), ev.size());
    ends->push_back(f.size());
    return f;
}

}  // namespace

TEST(CaptureFormat, RecordsReadBackWithTheirFields) {
    std::vector<size_t> ends;
    const std::vector<uint8_t> f = SampleFile(&ends);
    ParseResult r = Parse(f.data(), f.size());
    ASSERT_TRUE(r.headerOk);
    EXPECT_EQ(r.error, "");
    ASSERT_EQ(r.records.size(), 3u);
    EXPECT_EQ(r.records[0].type, RecordType::kFrame);
    EXPECT_EQ(r.records[0].device, Device::kController);
    EXPECT_TRUE(r.records[0].In());
    EXPECT_EQ(r.records[0].payload, (std::vector<uint8_t>{4, 1, 0, 0, 9}));
    EXPECT_EQ(r.records[1].Int(0), -3);
    EXPECT_EQ(r.records[1].Text(), "PVX_MOTION_STARTUP");
    EXPECT_EQ(r.records[2].Int(0), 500);
    EXPECT_EQ(r.records[2].Int(2), 2);
    EXPECT_EQ(r.records[2].Text(), "\xc1\xaa");
    EXPECT_EQ(r.records[2].timeUs, 300u);
}

// Every cut of the file (a crash at any byte) keeps the records written whole before it.
TEST(CaptureFormat, ACutFileReadsUpToItsLastWholeRecord) {
    std::vector<size_t> ends;
    const std::vector<uint8_t> f = SampleFile(&ends);
    for (size_t n = kFileHeaderSize; n <= f.size(); ++n) {
        ParseResult r = Parse(f.data(), n);
        size_t whole = 0;
        while (whole < ends.size() && ends[whole] <= n) ++whole;
        ASSERT_EQ(r.records.size(), whole) << "cut at " << n;
        EXPECT_EQ(r.bytesUsed, whole == 0 ? kFileHeaderSize : ends[whole - 1]);
        EXPECT_EQ(r.bytesUsed + r.tailDropped, n);
        const size_t lastEnd = whole == 0 ? kFileHeaderSize : ends[whole - 1];
        EXPECT_EQ(r.error.empty(), n == lastEnd) << n;
    }
    const ParseResult none = Parse(f.data(), kFileHeaderSize - 1);
    EXPECT_FALSE(none.headerOk);
    EXPECT_EQ(none.tailDropped, kFileHeaderSize - 1);
}

// A changed byte anywhere in a record stops reading there; the records before it stay.
TEST(CaptureFormat, ACorruptRecordEndsTheReadWithoutLosingTheOnesBefore) {
    std::vector<size_t> ends;
    const std::vector<uint8_t> f = SampleFile(&ends);
    for (size_t i = ends[0]; i < ends[1]; ++i) {
        std::vector<uint8_t> g = f;
        g[i] ^= 0x40;
        ParseResult r = Parse(g.data(), g.size());
        EXPECT_EQ(r.records.size(), 1u) << "byte " << i;
        EXPECT_FALSE(r.error.empty());
    }
    std::vector<uint8_t> v = f;
    v[8] = 2;  // a later format version is not read as this one
    EXPECT_EQ(Parse(v.data(), v.size()).error, "unknown format version");
}

TEST(CaptureWriter, AppendsToTheFileAndRotatesWithinTheBound) {
    TempDir dir;
    const fs::path file = dir.path() / "cap.pvxcap";
    ASSERT_TRUE(Apply({true, file.string(), 1}));
    ASSERT_TRUE(On());
    uint8_t frame[64] = {2};
    const int kFrames = 30000;  // ~2.6 MiB of records: rotates several times
    for (int i = 0; i < kFrames; ++i) {
        frame[1] = static_cast<uint8_t>(i);
        frame[2] = static_cast<uint8_t>(i >> 8);
        Frame(Device::kController, 0, true, frame, sizeof frame);
    }
    Close();
    EXPECT_FALSE(On());
    const std::vector<uint8_t> older = ReadAll(file.string() + ".1");
    const std::vector<uint8_t> newer = ReadAll(file);
    EXPECT_LE(older.size() + newer.size(), 1u << 20);
    EXPECT_GE(older.size() + newer.size(), 1u << 19);
    ParseResult a = Parse(older.data(), older.size());
    ParseResult b = Parse(newer.data(), newer.size());
    EXPECT_EQ(a.error, "");
    EXPECT_EQ(b.error, "");
    ASSERT_FALSE(a.records.empty());
    ASSERT_FALSE(b.records.empty());
    // The newest frame is last, and the two files continue one another.
    const auto number = [](const Record& r) { return r.payload[1] | r.payload[2] << 8; };
    EXPECT_EQ(number(b.records.back()), (kFrames - 1) & 0xFFFF);
    EXPECT_EQ(number(b.records.front()), number(a.records.back()) + 1);
    EXPECT_LE(a.records.back().timeUs, b.records.front().timeUs);

    // Reopened, the file is appended to: a note marks the new start.
    ASSERT_TRUE(Apply({true, file.string(), 1}));
    Close();
    const std::vector<uint8_t> again = ReadAll(file);
    ParseResult c = Parse(again.data(), again.size());
    EXPECT_EQ(c.records.size(), b.records.size() + 1);
    EXPECT_EQ(c.records.back().type, RecordType::kNote);
}

TEST(CaptureWriter, LeavesAFileThatIsNoCaptureAlone) {
    TempDir dir;
    const fs::path file = dir.path() / "notes.txt";
    std::ofstream(file) << "keep me\n";
    EXPECT_FALSE(Apply({true, file.string(), 4}));
    EXPECT_FALSE(On());
    Frame(Device::kController, 0, false, reinterpret_cast<const uint8_t*>("x"), 1);
    EXPECT_EQ(ReadAll(file).size(), 8u);
}

// The environment variable wins; without it LX9_Config.ini decides, off by default.
TEST(CaptureSettings, ComeFromTheEnvironmentOrTheConfiguration) {
    TempDir dir;
    fs::create_directories(dir.path() / "Config");
    ::setenv("PVX_BASE_DIR", dir.path().c_str(), 1);
    ::unsetenv("PVX_CAPTURE");
    ::unsetenv("PVX_CAPTURE_MB");
    const fs::path ini = dir.path() / "Config" / "LX9_Config.ini";
    struct Case {
        const char* iniText;
        const char* env;
        bool on;
        std::string path;
        int mb;
    } cases[] = {
        {"[LX9]\nIS_USELX9=1\n", nullptr, false, (dir.path() / "Log" / "PVX.pvxcap").string(), 16},
        {"[CAPTURE]\nIS_CAPTURE=1\n", nullptr, true, (dir.path() / "Log" / "PVX.pvxcap").string(),
         16},
        {"[CAPTURE]\nIS_CAPTURE=1\nCAPTURE_PATH=/tmp/x.pvxcap\nCAPTURE_MB=0\n", nullptr, true,
         "/tmp/x.pvxcap", 1},
        {"[CAPTURE]\nIS_CAPTURE=0\n", "/tmp/y.pvxcap", true, "/tmp/y.pvxcap", 16},
        {"[CAPTURE]\nIS_CAPTURE=1\n", "0", false, "0", 16},
    };
    for (const Case& c : cases) {
        std::ofstream(ini) << c.iniText;
        if (c.env != nullptr) ::setenv("PVX_CAPTURE", c.env, 1);
        const Settings s = ReadSettings();
        ::unsetenv("PVX_CAPTURE");
        EXPECT_EQ(s.on, c.on) << c.iniText;
        EXPECT_EQ(s.path, c.path) << c.iniText;
        EXPECT_EQ(s.maxMb, c.mb) << c.iniText;
    }
    ::unsetenv("PVX_BASE_DIR");
}
