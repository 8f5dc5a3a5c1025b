// The Linux joystick backend: axis scaling, event decoding, and reading recorded event
// records from a FIFO standing in for the device.
#include "joystick/joystick_input.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/joystick.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/posix/joystick_decode.h"
#include "platform/trace.h"
#include "support/temp_dir.h"
#include "trace_text.h"

namespace {

using pvx::JoystickInput;
using pvx::JoystickState;
namespace js = pvx::platform::js;

// Checks joystick input in three stages: scaling one raw axis value, applying one decoded event to
// a state record, and the whole path from a device file to JoystickInput. The first two call plain
// functions and need no device. The last puts a FIFO where PVX_JOYSTICK points, so the variable
// must be set before OpenJoystick; records written to the FIFO are then taken in by PollJoystick
// and handed out by ReadJoystick.
struct AxisCase {
    int16_t raw;
    int32_t scaled;
};
// Expected values are raw * 1000 / 32767 rounded to nearest: 16 gives 0.488 and so 0, 17 gives
// 0.519 and so 1. The pair 32750 and 32751 pins the divisor, since 32751 / 32768 would round to
// 999. The extra negative value -32768 must not go beyond -1000.
const AxisCase kAxisCases[] = {
    {0, 0},        {1, 0},          {16, 0},         {17, 1},       {-17, -1},
    {32767, 1000}, {-32767, -1000}, {-32768, -1000}, {16384, 500},  {-16384, -500},
    {3277, 100},   {-3277, -100},   {32750, 999},    {32751, 1000},
};

void PrintTo(const AxisCase& c, std::ostream* os) {
    *os << "raw " << c.raw;
}

class JoystickAxisScaling : public ::testing::TestWithParam<AxisCase> {};

TEST_P(JoystickAxisScaling, AxisScaling) {
    const AxisCase& c = GetParam();
    EXPECT_EQ(js::ScaleAxis(c.raw), c.scaled) << "raw " << c.raw;
}

INSTANTIATE_TEST_SUITE_P(RawValues, JoystickAxisScaling, ::testing::ValuesIn(kAxisCases),
                         [](const auto& info) {
                             // gtest allows no minus sign in a test name, so -17 becomes
                             // "minus_17" and 17 becomes "raw_17". As an int, -32768 can be
                             // negated without overflow.
                             const int raw = info.param.raw;
                             return std::string(raw < 0 ? "minus" : "raw") + "_" +
                                    std::to_string(raw < 0 ? -raw : raw);
                         });

struct EventCase {
    uint8_t type, number;
    int16_t value;
    size_t offset;  // byte of the record that changes, SIZE_MAX for none
    int32_t expect;
};
// Buttons take one byte each from byte 48, so button 2 is at 50 and button 127 at 175. Axis 7
// lands in the second slider, 4 bytes into the array. Axis 8, button 128 and type 0x04 lie just
// outside what is decoded and must change nothing. Initial-state events count like ordinary ones.
const EventCase kEventCases[] = {
    {JS_EVENT_AXIS, 0, 32767, offsetof(JoystickState, lX), 1000},
    {JS_EVENT_AXIS, 1, -32767, offsetof(JoystickState, lY), -1000},
    {JS_EVENT_AXIS | JS_EVENT_INIT, 2, 16384, offsetof(JoystickState, lZ), 500},
    {JS_EVENT_AXIS, 3, 100, offsetof(JoystickState, lRx), 3},
    {JS_EVENT_AXIS, 5, -100, offsetof(JoystickState, lRz), -3},
    {JS_EVENT_AXIS, 7, 32767, offsetof(JoystickState, rglSlider) + 4, 1000},
    {JS_EVENT_AXIS, 8, 32767, SIZE_MAX, 0},
    {JS_EVENT_BUTTON, 0, 1, 48, 0x80},
    {JS_EVENT_BUTTON | JS_EVENT_INIT, 2, 1, 50, 0x80},
    {JS_EVENT_BUTTON, 127, 1, 48 + 127, 0x80},
    {JS_EVENT_BUTTON, 128, 1, SIZE_MAX, 0},
    {0x04, 0, 1, SIZE_MAX, 0},
};

void PrintTo(const EventCase& c, std::ostream* os) {
    *os << "type " << int(c.type) << " number " << int(c.number) << " value " << c.value;
}

class JoystickDecodeEvent : public ::testing::TestWithParam<EventCase> {};

TEST_P(JoystickDecodeEvent, EventsUpdateTheRecord) {
    const EventCase& c = GetParam();
    JoystickState s{};
    js::ApplyEvent(c.type, c.number, c.value, &s);
    JoystickState expect{};
    if (c.offset != SIZE_MAX) {
        auto* p = reinterpret_cast<uint8_t*>(&expect) + c.offset;
        // Bytes 48 to 175 are single-byte buttons; the axis fields elsewhere are 4 bytes wide.
        if (c.offset >= 48 && c.offset < 176) {
            *p = static_cast<uint8_t>(c.expect);
        } else {
            std::memcpy(p, &c.expect, 4);
        }
    }
    // Comparing the whole record also catches an event that writes to a second field.
    EXPECT_EQ(std::memcmp(&s, &expect, sizeof s), 0)
        << "type " << int(c.type) << " number " << int(c.number);
}

// "axis_0", "axis_init_2", "button_127", "type_4_0".
INSTANTIATE_TEST_SUITE_P(Events, JoystickDecodeEvent, ::testing::ValuesIn(kEventCases),
                         [](const auto& info) {
                             // Masks the init bit so that an initial axis event is still named as
                             // an axis.
                             const uint8_t kind = info.param.type & ~JS_EVENT_INIT;
                             std::string name = kind == JS_EVENT_AXIS ? "axis"
                                                : kind == JS_EVENT_BUTTON
                                                    ? "button"
                                                    : "type_" + std::to_string(kind);
                             if (info.param.type & JS_EVENT_INIT) name += "_init";
                             return name + "_" + std::to_string(info.param.number);
                         });

TEST(JoystickDecode, AReleaseClearsTheButton) {
    // A release clears the button byte again.
    JoystickState s{};
    js::ApplyEvent(JS_EVENT_BUTTON, 1, 1, &s);
    js::ApplyEvent(JS_EVENT_BUTTON, 1, 0, &s);
    EXPECT_EQ(s.rgbButtons[1], 0);
}

class JoystickFifo : public ::testing::Test {
  protected:
    void SetUp() override {
        path_ = dir_ / "js0";
        trace_ = dir_ / "trace.txt";
        setenv("PVX_TRACE", trace_.c_str(), 1);
    }
    void TearDown() override {
        if (writer_ >= 0) close(writer_);
        input_.CloseJoystick();
        unsetenv("PVX_JOYSTICK");
        unsetenv("PVX_TRACE");
    }
    void MakeFifo() {
        ASSERT_EQ(mkfifo(path_.c_str(), 0600), 0) << strerror(errno);
        setenv("PVX_JOYSTICK", path_.c_str(), 1);
    }
    // A non-blocking open for writing fails with ENXIO while nobody has the FIFO open for reading,
    // so OpenJoystick must come first.
    void OpenWriter() {
        writer_ = open(path_.c_str(), O_WRONLY | O_NONBLOCK);
        ASSERT_GE(writer_, 0) << strerror(errno);
    }
    void Send(uint8_t type, uint8_t number, int16_t value) {
        // One 8-byte record per write; a pipe write this small is atomic, so a reader gets no torn
        // record from here.
        js_event e{0, value, type, number};
        ASSERT_EQ(write(writer_, &e, sizeof e), static_cast<ssize_t>(sizeof e));
    }
    std::string Trace() {
        pvx::platform::FlushTrace();
        return pvxtest::TraceTextWithoutStamps(trace_);
    }

    // Declared before input_, so it is destroyed after it and the directory outlives the open
    // device.
    pvx::test::TempDir dir_{"pvx-js"};
    std::string path_, trace_;
    int writer_ = -1;
    JoystickInput input_;
};

TEST_F(JoystickFifo, RecordsBecomeTheState) {
    ASSERT_NO_FATAL_FAILURE(MakeFifo());
    ASSERT_GE(input_.OpenJoystick(), 0);
    // The return value cannot tell success here, since a missing device also gives 0 or more; the
    // trace message can.
    EXPECT_EQ(Trace().find("PVX_Joystick not found."), std::string::npos);
    JoystickState s;
    EXPECT_EQ(input_.PollJoystick(), 0);  // no writer yet: nothing new, still readable
    ASSERT_TRUE(input_.ReadJoystick(&s));
    EXPECT_EQ(s.lX, 0);

    ASSERT_NO_FATAL_FAILURE(OpenWriter());
    Send(JS_EVENT_AXIS | JS_EVENT_INIT, 0, 0);
    Send(JS_EVENT_AXIS, 0, -32767);
    Send(JS_EVENT_AXIS, 1, 16384);
    Send(JS_EVENT_BUTTON, 1, 1);
    // A single poll takes in all four queued records in order, so the -32767 replaces the initial
    // 0 on axis 0.
    ASSERT_EQ(input_.PollJoystick(), 0);
    ASSERT_TRUE(input_.ReadJoystick(&s));
    EXPECT_EQ(s.lX, -1000);
    EXPECT_EQ(s.lY, 500);
    EXPECT_EQ(s.lZ, 0);
    EXPECT_EQ(s.rgbButtons[0], 0);
    EXPECT_NE(s.rgbButtons[1], 0);

    // A record split across two reads is applied once it is whole.
    js_event e{0, 32767, JS_EVENT_AXIS, 2};
    auto* bytes = reinterpret_cast<const uint8_t*>(&e);
    // The cut after 5 bytes falls inside the value, behind the 4-byte time. The decoder has to
    // keep those bytes until the other 3 arrive.
    ASSERT_EQ(write(writer_, bytes, 5), 5);
    ASSERT_EQ(input_.PollJoystick(), 0);
    ASSERT_TRUE(input_.ReadJoystick(&s));
    EXPECT_EQ(s.lZ, 0);
    ASSERT_EQ(write(writer_, bytes + 5, 3), 3);
    ASSERT_EQ(input_.PollJoystick(), 0);
    ASSERT_TRUE(input_.ReadJoystick(&s));
    EXPECT_EQ(s.lZ, 1000);
    EXPECT_EQ(s.lX, -1000);

    // The writer going away after records is a lost stick: nothing is read until a new
    // writer has sent records again.
    close(writer_);
    writer_ = -1;
    EXPECT_LT(input_.PollJoystick(), 0);
    EXPECT_FALSE(input_.ReadJoystick(&s));
    EXPECT_LT(input_.PollJoystick(), 0);  // reopened, but nothing came yet
    // This open succeeds only because the FIFO has a reader again.
    writer_ = open(path_.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(writer_, 0) << strerror(errno);
    ASSERT_EQ(write(writer_, &e, sizeof e), static_cast<ssize_t>(sizeof e));
    EXPECT_EQ(input_.PollJoystick(), 0);
    ASSERT_TRUE(input_.ReadJoystick(&s));
    EXPECT_EQ(s.lZ, 1000);
    // Was -1000 before the loss, so 0 shows that the old state was dropped.
    EXPECT_EQ(s.lX, 0);  // a state from the new records only

    input_.CloseJoystick();
    // Poll results come in three kinds: 0 while the stick is readable, negative once it is lost,
    // positive when no device is open.
    EXPECT_GT(input_.PollJoystick(), 0);
    EXPECT_FALSE(input_.ReadJoystick(&s));
}

TEST_F(JoystickFifo, MissingDeviceShowsTheMessageAndReadsNothing) {
    setenv("PVX_JOYSTICK", (dir_ / "absent").c_str(), 1);
    EXPECT_GE(input_.OpenJoystick(), 0);
    EXPECT_NE(Trace().find("PVX_Joystick not found."), std::string::npos) << Trace();
    EXPECT_GT(input_.PollJoystick(), 0);
    JoystickState s;
    // A nonzero start value proves that the failed read cleared the record.
    s.lX = 7;
    EXPECT_FALSE(input_.ReadJoystick(&s));
    EXPECT_EQ(s.lX, 0);  // zeroed first
    EXPECT_FALSE(input_.ReadJoystick(nullptr));
}

}  // namespace
