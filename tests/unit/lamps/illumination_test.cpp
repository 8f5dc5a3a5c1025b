// The illumination object against a motion object without hardware: lamp model, board
// selection, where each frame goes by board index and controller-link state, refusals,
// shut-down off-frames, Light.log and start-up failures.
#include "lamps/illumination.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "machine/texts.h"
#include "support/temp_dir.h"
#include "unit/motion/motion_io_fixture.h"

namespace {

using namespace pvx;

// One request as Drain hands it out: the board it was queued for and a Frame of its own, so it can
// be compared after the queues have been emptied.
struct Queued {
    int32_t board;
    Frame frame;
};

// Fixture that puts a new Illumination on the base fixture's motion object. Tests change the
// motion configuration, call il, and then read what landed in the board queues with Drain or in
// the event list with Recorded.
class LampIllumination : public pvxtest::MotionObjectTest {
  protected:
    void SetUp() override {
        // The base goes first because motion must exist before its raw pointer is handed to
        // UseHost.
        MotionObjectTest::SetUp();
        il = std::make_unique<Illumination>();
        il->UseHost(motion.get());
        // Each test starts with state 1 and intensity 0.0 for the four lamp rows. Lit marks an
        // element by writing state 0, so 0 is the lit value here and 1 the dark one.
        for (auto& s : states) s = 1;
        for (auto& i : intensities) i = 0.0;
    }
    void TearDown() override {
        // il was given a plain pointer to the motion object, so it is destroyed before the base
        // teardown can release that object.
        il.reset();
        MotionObjectTest::TearDown();
    }
    // Every request waiting in the motion object's queues, oldest lamp frame first.
    std::vector<Queued> Drain() {
        std::vector<Queued> out;
        BoardRequest r;
        // TakeRequest fills this in along with the request; Drain has no use for the value.
        int32_t lamps = 0;
        while (motion->Boards().TakeRequest(&r, &lamps)) out.push_back({r.board, Frame(r.frame)});
        return out;
    }
    // Leaves index selected (through a configuration that accepts it) and the configuration
    // as it was.
    void Preselect(int32_t index) {
        // A full copy, not a reference: the edit below changes the live configuration, and the
        // copy is what ReplaceConfig puts back.
        const pvx::MotionConfig kept = *motion->Config();
        // With controllerInUse 1 the accepted indices run from 0 to boardCount, so boardCount =
        // index makes index the highest one allowed. Mode 2 would accept index 0 without selecting
        // it, hence mode 0.
        motion->EditConfig([&](pvx::MotionConfig& edited) {
            edited.controllerInUse = 1;
            edited.boardCount = index;
            edited.twentySixLightMode = 0;
        });
        ASSERT_EQ(il->SetSelectedIndex(index), 0);
        motion->ReplaceConfig(kept);
    }
    // Board is configured as kind-8 (IP_ADDRESS_n "8:...") and the link has taken the table.
    void MarkKind8(int board) {
        // The flag is set before the table is handed over, because UseBoardTable is passed the
        // configuration as it stands at that moment.
        motion->EditConfig([&](pvx::MotionConfig& edited) { edited.boardKind8[board] = 1; });
        motion->Boards().UseBoardTable(*motion->Config());
    }
    // Count and pointer come from the same vector, so they agree. States and intensities are the
    // fixture's arrays, so whatever Lit wrote earlier in the test goes into this call.
    int32_t SetAll(std::vector<LampEntry> entries) {
        return il->SetLampStateAll(static_cast<int32_t>(entries.size()), entries.data(), states,
                                   intensities);
    }
    void Lit(int lamp, int element, double intensity) {
        // The arrays are flat, one row of PVX_LAMP_ROW per lamp: Lit(1, 17, 1.0) writes index
        // PVX_LAMP_ROW + 17. Lamp must stay within 0 to 3. Nothing resets the element, so it
        // remains lit for later calls in the test.
        states[lamp * PVX_LAMP_ROW + element] = 0;
        intensities[lamp * PVX_LAMP_ROW + element] = intensity;
    }

    std::unique_ptr<Illumination> il;
    int32_t states[4 * PVX_LAMP_ROW];
    double intensities[4 * PVX_LAMP_ROW];
};

TEST_F(LampIllumination, LampCountAndInfoDifferAndReportTheProtocolInUse) {
    int32_t count = 0;
    EXPECT_EQ(il->GetLampCount(&count), 0);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(il->GetLampCount(nullptr), 1);

    // The start values are ones the call should not produce: protocol -1, lamp id 9, mode 77. A
    // field that was written can thus be told from one left alone.
    int32_t protocol = -1, entries = 0, rings[4] = {}, sectors[4] = {};
    LampEntry info[4] = {{9, 77}, {9, 77}, {9, 77}, {9, 77}};
    ASSERT_EQ(il->GetLampInfo(&protocol, &entries, info, rings, sectors), 0);
    EXPECT_EQ(protocol, 0);
    EXPECT_EQ(entries, 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(info[i].lampId, i);
        EXPECT_EQ(info[i].mode, 77) << "the mode is left alone";
        // Entry 1 reports 6 rings of 8 sectors; the other three entries report 1 by 1.
        EXPECT_EQ(rings[i], i == 1 ? 6 : 1);
        EXPECT_EQ(sectors[i], i == 1 ? 8 : 1);
    }
    // A null entry array is refused with 1 before the protocol is written, so the 55 survives.
    int32_t untouched = 55;
    EXPECT_EQ(il->GetLampInfo(&untouched, &entries, nullptr, rings, sectors), 1);
    EXPECT_EQ(untouched, 55);

    // The protocol read 0 before the first lamp call. The same entries then give 2, and give 4
    // once sixRingEightAreaMode is 1 and the lamps are set again.
    EXPECT_EQ(SetAll({{0, 0}, {1, 0}}), 0);
    il->GetLampInfo(&protocol, &entries, info, rings, sectors);
    EXPECT_EQ(protocol, 2);
    motion->EditConfig([&](pvx::MotionConfig& edited) { edited.sixRingEightAreaMode = 1; });
    EXPECT_EQ(SetAll({{0, 0}, {1, 0}}), 0);
    il->GetLampInfo(&protocol, &entries, info, rings, sectors);
    EXPECT_EQ(protocol, 4);
}

// One configuration with the indices to try under it; a result of 0 means accepted and 1 refused.
struct IndexCase {
    int32_t useLx9, useNum, twentySix;
    std::vector<std::pair<int32_t, int32_t>> indexResult;  // index, expected result
};

TEST_F(LampIllumination, SelectedIndexRanges) {
    // With useLx9 0 the valid indices are 0 to useNum - 1; with useLx9 1 there is one more, 0 to
    // useNum. For useNum 2, index 2 is therefore refused in the first setting and accepted in the
    // second. A useNum of 0 leaves no index, or index 0 alone.
    const IndexCase cases[] = {
        {1, 2, 0, {{0, 0}, {1, 0}, {2, 0}, {3, 1}, {-1, 1}}},
        {0, 2, 0, {{0, 0}, {1, 0}, {2, 1}, {-1, 1}}},
        {0, 0, 0, {{0, 1}}},
        {1, 0, 0, {{0, 0}, {1, 1}}},
        // IS_USENUM beyond the four boards of the table counts as four.
        {0, 100, 0, {{3, 0}, {4, 1}, {50, 1}, {99, 1}}},
        {1, 100, 0, {{4, 0}, {5, 1}, {50, 1}, {100, 1}}},
    };
    for (const IndexCase& c : cases) {
        motion->EditConfig([&](pvx::MotionConfig& edited) { edited.controllerInUse = c.useLx9; });
        motion->EditConfig([&](pvx::MotionConfig& edited) { edited.boardCount = c.useNum; });
        motion->EditConfig(
            [&](pvx::MotionConfig& edited) { edited.twentySixLightMode = c.twentySix; });
        for (auto [index, result] : c.indexResult) {
            // Starting from 4 each time shows both outcomes: a refused index must leave 4
            // selected, an accepted one must replace it. Preselect restores the configuration of
            // the case, so the call below is judged by that one.
            Preselect(4);
            EXPECT_EQ(il->SetSelectedIndex(index), result)
                << "IS_USELX9 " << c.useLx9 << " IS_USENUM " << c.useNum << " index " << index;
            EXPECT_EQ(il->LightBoardIndex(), result == 0 ? index : 4);
        }
    }
    // With the HID controller, index 0 is accepted and ignored.
    motion->EditConfig([&](pvx::MotionConfig& edited) { edited.twentySixLightMode = 2; });
    motion->EditConfig([&](pvx::MotionConfig& edited) { edited.controllerInUse = 1; });
    motion->EditConfig([&](pvx::MotionConfig& edited) { edited.boardCount = 2; });
    // Preselect uses mode 0 for its own call and then restores the mode 2 set above, so the next
    // call runs with the HID setting.
    Preselect(2);
    EXPECT_EQ(il->SetSelectedIndex(0), 0);
    // The call returned 0 and yet the selection is still 2, so the result alone does not tell
    // whether the index changed.
    EXPECT_EQ(il->LightBoardIndex(), 2);
}

TEST_F(LampIllumination, WithoutTheMotionObjectNothingHappens) {
    // Without a host, the calls that set lamps or the index return 1, while the light test,
    // start-up and shut-down count as done and return 0.
    il->UseHost(nullptr);
    EXPECT_EQ(SetAll({{0, 0}, {1, 0}}), 1);
    EXPECT_EQ(il->SetSelectedIndex(0), 1);
    EXPECT_EQ(il->TestLight(true), 0);
    EXPECT_EQ(il->Startup(nullptr, false), 0);
    EXPECT_EQ(il->Shutdown(), 0);
    il->UseHost(motion.get());
    EXPECT_TRUE(Drain().empty());
    EXPECT_TRUE(Recorded().empty());
}

TEST_F(LampIllumination, HostArraysThatCannotBeReadAreRefusedBeforeAnyFrame) {
    motion->EditConfig([&](pvx::MotionConfig& edited) { edited.boardCount = 1; });
    motion->EditConfig([&](pvx::MotionConfig& edited) { edited.sixRingEightAreaMode = 1; });
    LampEntry entries[2] = {{0, 0}, {1, 0}};
    // Each refused call has one bad argument and the rest valid, so each check is covered by
    // itself.
    EXPECT_EQ(il->SetLampStateAll(2, nullptr, states, intensities), 1);
    EXPECT_EQ(il->SetLampStateAll(2, entries, nullptr, intensities), 1);
    EXPECT_EQ(il->SetLampStateAll(2, entries, states, nullptr), 1);
    EXPECT_EQ(il->SetLampStateAll(0, entries, states, intensities), 1);
    EXPECT_EQ(il->SetLampStateAll(-3, entries, states, intensities), 1);
    EXPECT_TRUE(Drain().empty());
    EXPECT_EQ(il->LampProtocol(), 0);
    // The same entries with nothing missing pass and queue one frame, which shows that the
    // refusals came from the arguments and not from the configuration.
    EXPECT_EQ(il->SetLampStateAll(2, entries, states, intensities), 0);
    EXPECT_EQ(Drain().size(), 1u);
}

// Where the six-ring frame and the twenty-six-light copy go.
struct DestinationCase {
    // This is the link's opened flag, set through MarkOpened; the test opens no port.
    bool linkOpen;
    int32_t index;
    int32_t useNum;
    int sixRingBoard;    // -1: not queued
    int twentySixBoard;  // -1: not queued
};

TEST_F(LampIllumination, NetworkDestinationsByBoardIndexAndLinkState) {
    // With the link closed, the selected index is the board number. With it open, boards start at
    // index 1, so index 2 goes to board 1 and index 0 reaches no board. With boardCount 0 nothing
    // is queued, even for a selected index.
    const DestinationCase cases[] = {
        {false, 0, 2, 0, 0}, {false, 1, 2, 1, 1}, {true, 0, 2, -1, -1},
        {true, 1, 2, 0, 0},  {true, 2, 2, 1, 1},  {false, 1, 0, -1, -1},
    };
    motion->EditConfig([&](pvx::MotionConfig& edited) {
        edited.controllerInUse = 0;
    });  // the controller frames go nowhere in this test
    motion->EditConfig([&](pvx::MotionConfig& edited) { edited.sixRingEightAreaMode = 1; });
    // Board 1 becomes kind-8 and board 0 stays ordinary, so the cases meet both header layouts
    // below.
    MarkKind8(1);
    Lit(1, 17, 1.0);
    for (const DestinationCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "link " << c.linkOpen << " index " << c.index << " IS_USENUM " << c.useNum);
        motion->Link().MarkOpened(c.linkOpen);
        motion->EditConfig([&](pvx::MotionConfig& edited) { edited.boardCount = c.useNum; });
        // This comes after boardCount is set, since Preselect restores what it finds. It can also
        // select an index the case itself would refuse, such as index 1 with boardCount 0.
        Preselect(c.index);

        motion->EditConfig([&](pvx::MotionConfig& edited) { edited.twentySixLightMode = 0; });
        ASSERT_EQ(SetAll({{0, 0}, {1, 1}}), 0);
        std::vector<Queued> q = Drain();
        ASSERT_EQ(q.size(), c.sixRingBoard < 0 ? 0u : 1u);
        if (!q.empty()) {
            EXPECT_EQ(q[0].board, c.sixRingBoard);
            EXPECT_EQ(q[0].frame[2], 8);
            EXPECT_EQ(q[0].frame[3], 0xAA);
        }

        motion->EditConfig([&](pvx::MotionConfig& edited) { edited.sixRingEightAreaMode = 0; });
        motion->EditConfig([&](pvx::MotionConfig& edited) { edited.twentySixLightMode = 1; });
        ASSERT_EQ(SetAll({{0, 0}, {1, 4}}), 0);
        q = Drain();
        // Switched back on before the assertion and the continue below, because the next case's
        // first half expects the six-ring lamp to be on.
        motion->EditConfig([&](pvx::MotionConfig& edited) { edited.sixRingEightAreaMode = 1; });
        ASSERT_EQ(q.size(), c.twentySixBoard < 0 ? 0u : 1u);
        if (q.empty()) continue;
        EXPECT_EQ(q[0].board, c.twentySixBoard);
        // The value sits at bytes 7 and 8, high byte first, in both layouts: 1120 is 0x04 0x60.
        EXPECT_EQ(ReadBe16(q[0].frame.data() + 7), 1120);
        // The layouts differ in where the 4 goes: byte 6 for kind-8 with byte 3 left at 0, byte 4
        // for an ordinary board with 0x36 in byte 3.
        if (c.twentySixBoard == 1) {  // kind-8 header
            EXPECT_EQ(q[0].frame[6], 4);
            EXPECT_EQ(q[0].frame[3], 0);
        } else {
            EXPECT_EQ(q[0].frame[3], 0x36);
            EXPECT_EQ(q[0].frame[4], 4);
        }
        // the lamp frame itself keeps its 2/2 content
        EXPECT_EQ(il->LampFrame()[3], 0);
    }
}

TEST_F(LampIllumination, ShutdownQueuesAnOffFrameForEveryKindOfBoard) {
    motion->EditConfig([&](pvx::MotionConfig& edited) { edited.boardCount = 2; });
    MarkKind8(1);
    motion->EditConfig([&](pvx::MotionConfig& edited) { edited.sixRingEightAreaMode = 1; });
    EXPECT_EQ(il->Shutdown(), 0);
    std::vector<Queued> q = Drain();
    // Two boards times two lamp kinds: the six-ring off frames for both boards come first, then
    // the twenty-six-light ones.
    ASSERT_EQ(q.size(), 4u);
    const Frame off = lamp::SixRingOffFrame();
    EXPECT_EQ(q[0].board, 0);
    EXPECT_EQ(q[0].frame, off);
    EXPECT_EQ(q[1].board, 1);
    EXPECT_EQ(q[1].frame, off);
    // These two are built byte by byte, so the expected layout does not depend on the code that
    // builds the off copies.
    Frame ordinary, kind8;
    ordinary.u8(0, 2).u8(1, 2).u8(2, 2).u8(3, 0x36).u8(4, 4);
    kind8.u8(0, 2).u8(1, 2).u8(2, 2).u8(6, 4);
    EXPECT_EQ(q[2].board, 0);
    EXPECT_EQ(q[2].frame, ordinary);
    EXPECT_EQ(q[3].board, 1);
    EXPECT_EQ(q[3].frame, kind8);
    // Shut-down leaves protocol 2 although the six-ring mode is on, a setting that gives 4 after
    // an ordinary lamp call.
    EXPECT_EQ(il->LampProtocol(), 2);

    // Without the six-ring lamp only the twenty-six-light off copies go out.
    motion->EditConfig([&](pvx::MotionConfig& edited) { edited.sixRingEightAreaMode = 0; });
    il->Shutdown();
    EXPECT_EQ(Drain().size(), 2u);
}

TEST_F(LampIllumination, LightLogLinesWhenSwitchedOnOnly) {
    namespace fs = std::filesystem;
    // Declared before restore: locals are destroyed in reverse order, so the process leaves this
    // folder before it is removed, also when an assertion returns early.
    const pvx::test::TempDir dir("pvx-light");
    const fs::path old = fs::current_path();
    // The log is looked for under a relative path, so the working directory decides which file the
    // test sees.
    fs::current_path(dir.path());
    struct Restore {  // before the folder goes
        fs::path old;
        ~Restore() {
            // The error_code form does not throw; an exception leaving a destructor would end the
            // test program.
            std::error_code ec;
            fs::current_path(old, ec);
        }
    } restore{old};

    motion->EditConfig([&](pvx::MotionConfig& edited) { edited.logEnabled[1] = 0; });
    ASSERT_EQ(SetAll({{0, 0}, {1, 0}}), 0);
    EXPECT_FALSE(fs::exists("Log/Light.log"));

    motion->EditConfig([&](pvx::MotionConfig& edited) { edited.logEnabled[1] = 1; });
    {
        Illumination offline;  // offline: nothing written, and its lamp calls touch nothing
        offline.UseHost(motion.get());
        EXPECT_EQ(offline.Startup(nullptr, true), 0);
        // The temporary vector lives until the end of the full expression, so its data pointer is
        // valid for the whole call.
        EXPECT_EQ(offline.SetLampStateAll(2, std::vector<LampEntry>{{0, 0}, {1, 0}}.data(), states,
                                          intensities),
                  0);
    }
    EXPECT_FALSE(fs::exists("Log/Light.log"));
    motion->EditConfig([&](pvx::MotionConfig& edited) { edited.sixRingEightAreaMode = 2; });
    Lit(0, 0, 1.0);
    ASSERT_EQ(SetAll({{0, 0}, {1, 0}}), 0);
    std::ifstream in("Log/Light.log", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string text = ss.str();
    // Matches the opening bracket, day and time fields, and one to three millisecond digits that
    // follow the seconds with no separator.
    const std::regex stamp(R"(^\[\d\d/\d\d \d\d:\d\d:\d\d\d{1,3})");
    std::vector<std::string> lines;
    // Each pass takes the text up to the next CR LF and continues two characters after it. Text
    // left over without that ending fails the assertion instead of being skipped.
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find("\r\n", at);
        ASSERT_NE(end, std::string::npos) << "every line ends with CR LF";
        std::string line = text.substr(at, end - at);
        std::smatch m;
        ASSERT_TRUE(std::regex_search(line, m, stamp)) << line;
        lines.push_back(line.substr(static_cast<size_t>(m.length(0))));
        at = end + 2;
    }
    // The stamp's millisecond digits run into the text; compare the endings.
    const std::vector<std::string> want = {
        "SetLampStateAll -> in", "SetLampState_Kv8II -> in", "SetLampState_Kv8IIII -> in",
        "\xA1\x01\x01\x01\xFF\x01\xFF\xFF\xB1", "SetLampState_Kv8IIII -> out"};
    ASSERT_EQ(lines.size(), want.size()) << text;
    for (size_t i = 0; i < want.size(); ++i) {
        // An ends-with test. The size comparison must come first: the sizes are unsigned, so for a
        // line shorter than the wanted text the subtraction would wrap around.
        EXPECT_TRUE(lines[i].size() >= want[i].size() &&
                    lines[i].compare(lines[i].size() - want[i].size(), want[i].size(), want[i]) ==
                        0)
            << lines[i];
    }
}

TEST_F(LampIllumination, StartupReportsEachBoardThatDidNotOpenAndGoesOn) {
    const pvx::test::TempDir dir("pvx-com");
    // The folder is empty, so there is no COM42 or COM43 to open. The variables have to be set
    // before Startup looks for the devices.
    setenv("PVX_COM_DIR", dir.str().c_str(), 1);
    setenv(platform::kHidRootVariable, dir.str().c_str(), 1);  // an empty tree: no HID device
    motion->EditConfig([&](pvx::MotionConfig& edited) { edited.mcuBoardA = 1; });
    motion->EditConfig([&](pvx::MotionConfig& edited) { edited.mcuPortA = 42; });
    motion->EditConfig([&](pvx::MotionConfig& edited) { edited.mcuBoardB = 1; });
    motion->EditConfig([&](pvx::MotionConfig& edited) { edited.mcuPortB = 43; });
    motion->EditConfig([&](pvx::MotionConfig& edited) { edited.twentySixLightMode = 2; });
    EXPECT_EQ(il->Startup(nullptr, false), 1);
    // Cleared before the first assertion that can return early, so the settings do not leak into
    // later tests.
    unsetenv("PVX_COM_DIR");
    unsetenv(platform::kHidRootVariable);
    auto events = Recorded();
    // One event per device that failed, in the order port A, port B, HID: the first failure does
    // not keep the others from being tried.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].text, std::string("42") + texts::kTextMcuPortOpenFailed);
    EXPECT_EQ(events[1].text, std::string("43") + texts::kTextMcuPortOpenFailed);
    EXPECT_EQ(events[2].text, texts::kTextHidOpenFailed);
    for (auto& e : events) {
        EXPECT_EQ(e.code, 500);
        EXPECT_EQ(e.type, 1);
        EXPECT_EQ(e.subType, 1);
    }
    EXPECT_FALSE(il->McuPortAOpen());
    EXPECT_FALSE(il->HidFound());
    // Lamp calls that would reach the missing boards send nothing and report no error.
    motion->EditConfig([&](pvx::MotionConfig& edited) { edited.sixRingEightAreaMode = 2; });
    EXPECT_EQ(SetAll({{0, 0}, {1, 4}}), 0);
}

}  // namespace
