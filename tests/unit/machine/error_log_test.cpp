// The error catalogue as the library and the hosts use it: every text the library raises maps
// to its identifier through PVX_errors.h, and each event 500 leaves one line with the
// identifier and its condition in the trace.
#include "machine/error_log.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "PVX_errors.h"
#include "machine/event_kinds.h"
#include "machine/texts.h"
#include "platform/trace.h"
#include "support/param_name.h"
#include "trace_text.h"

namespace {

using namespace pvx::texts;

// Fixes type, subtype and code to those of a raised error, so the text alone decides the
// identifier.
PVX_ERROR_ID ErrorOf(const std::string& text) {
    return PVX_ErrorFromEvent(PVX_EVENT_TYPE_ERROR, 1, PVX_EVENT_ERROR, text.c_str());
}

struct RaisedCase {
    std::string text;  // as the library raises it, composed where it composes it
    PVX_ERROR_ID id;
};
// Two messages are composed: homing failures put one or more axis prefixes before a common ending,
// and the MCU port message puts the port number before its text. The rows with two axis or port
// forms show that the identifier does not depend on the prefix, while the closing rows show that
// the ending without a prefix is not recognised.
const RaisedCase kRaisedCases[] = {
    {kTextConfigIniMissing, PVX_ERR_CONFIG_INI_MISSING},
    {kTextMotionIniMissing, PVX_ERR_MOTION_INI_MISSING},
    {kTextControllerOpenFailed, PVX_ERR_CONTROLLER_OPEN_FAILED},
    {kTextControllerDisconnected, PVX_ERR_CONTROLLER_DISCONNECTED},
    {kTextNowaitTimeout, PVX_ERR_MOVE_NOT_COMPLETED},
    {kTextHomeTimeout, PVX_ERR_HOME_TIMEOUT},
    {std::string(kTextHomeAxis2) + kTextHomeAxesFailed, PVX_ERR_HOME_AXES_FAILED},
    {std::string(kTextHomeAxis1) + kTextHomeAxis3 + kTextHomeAxis4 + kTextHomeAxesFailed,
     PVX_ERR_HOME_AXES_FAILED},
    {kTextDoEventsException, PVX_ERR_DOEVENTS_EXCEPTION},
    {kTextJobPositionBelowZero, PVX_ERR_JOB_POSITION_BELOW_ZERO},
    {kTextLightBoardOpenFailed, PVX_ERR_LIGHT_BOARD_OPEN_FAILED},
    {kTextLightBoardDisconnected, PVX_ERR_LIGHT_BOARD_DISCONNECTED},
    {std::string("3") + kTextMcuPortOpenFailed, PVX_ERR_MCU_PORT_OPEN_FAILED},
    {std::string("12") + kTextMcuPortOpenFailed, PVX_ERR_MCU_PORT_OPEN_FAILED},
    {kTextHidOpenFailed, PVX_ERR_HID_OPEN_FAILED},
    {kTextJoystickLost, PVX_ERR_JOYSTICK_LOST},
    // Not raised as they are: a suffix alone, a text cut short, another text.
    {kTextHomeAxesFailed, PVX_ERR_UNKNOWN},
    {kTextMcuPortOpenFailed, PVX_ERR_UNKNOWN},
    {std::string(kTextNowaitTimeout).substr(0, 10), PVX_ERR_UNKNOWN},
    {"", PVX_ERR_UNKNOWN},
};
// GoogleTest finds this by argument-dependent lookup and uses it to print the parameter in place
// of raw bytes.
void PrintTo(const RaisedCase& c, std::ostream* os) {
    *os << PVX_ErrorName(c.id);
}

class ErrorCatalogueRaised : public ::testing::TestWithParam<RaisedCase> {};

TEST_P(ErrorCatalogueRaised, TextHasItsIdentifier) {
    const RaisedCase& c = GetParam();
    EXPECT_EQ(ErrorOf(c.text), c.id) << PVX_ErrorName(c.id);
    // The catalogue's text is the library's own, byte for byte.
    if (c.id != PVX_ERR_UNKNOWN) {
        // For composed messages the catalogue holds just the fixed ending, so "12" plus the port
        // text is compared from its third byte on.
        const std::string gbk = PVX_ErrorTextGbk(c.id);
        // The size test must come first: with a shorter text the unsigned subtraction would wrap,
        // and compare would throw for a position past the end.
        EXPECT_TRUE(c.text.size() >= gbk.size() &&
                    c.text.compare(c.text.size() - gbk.size(), gbk.size(), gbk) == 0)
            << PVX_ErrorName(c.id);
    }
}

INSTANTIATE_TEST_SUITE_P(RaisedTexts, ErrorCatalogueRaised, ::testing::ValuesIn(kRaisedCases),
                         [](const auto& info) {
                             // Several rows share an identifier, PVX_ERR_UNKNOWN among them, and
                             // test names must be unique, so the row index is passed too.
                             return pvx::test::ParamName(PVX_ErrorName(info.param.id), info.index);
                         });

// Every event 500 row of the catalogue is met by a raised text above.
TEST(ErrorCatalogue, EveryRaisedTextHasItsIdentifier) {
    // Collects the identifiers of the table above, so a catalogue row added without a raised text
    // here fails the loop below.
    std::set<int> seen;
    for (const auto& c : kRaisedCases) seen.insert(c.id);
    for (int i = 0; i < PVX_ERROR_COUNT; ++i) {
        const PVX_ERROR_ID id = PVX_ErrorIdAt(i);
        if (std::string(PVX_ErrorRaisedAs(id)) == "event 500 (1/1)") {
            // The set holds an identifier once however many rows use it, so the count is 0 or 1.
            // Rows raised in another way are passed over by the exact string comparison.
            EXPECT_EQ(seen.count(id), 1u) << PVX_ErrorName(id);
        }
    }
}

// For the safety input the text carries a state in its first byte, 1 for tripped and 0 for
// cleared, not a readable message.
const char kTripped[2] = {1, 0}, kCleared[2] = {0, 0};
struct EventCase {
    pvx::EventKind kind;
    const char* text;
    PVX_ERROR_ID id;
};
// A kind is written as code, type, subtype. The last three rows each break one match: a known code
// with the wrong type, the error code with subtype 2 despite a valid text, and a code outside the
// catalogue.
const EventCase kEventCases[] = {
    {pvx::kMoveDoneEvent, nullptr, PVX_ERR_MOVE_DONE},
    {pvx::kHomeQueryEvent, "", PVX_ERR_HOME_QUERY},
    {pvx::kProbeHitEvent, "", PVX_ERR_PROBE_HIT},
    {pvx::kGlueDoneEvent, nullptr, PVX_ERR_GLUE_DONE},
    {pvx::kFootSwitchEvent, nullptr, PVX_ERR_FOOT_SWITCH},
    {pvx::kSafetyInputEvent, kTripped, PVX_ERR_SAFETY_TRIPPED},
    {pvx::kSafetyInputEvent, kCleared, PVX_ERR_SAFETY_CLEARED},
    {{PVX_EVENT_MOVE_DONE, PVX_EVENT_TYPE_ERROR, 6}, nullptr, PVX_ERR_UNKNOWN},  // wrong type
    {{PVX_EVENT_ERROR, PVX_EVENT_TYPE_ERROR, 2}, kTextHomeTimeout, PVX_ERR_UNKNOWN},
    {{777, 2, 6}, nullptr, PVX_ERR_UNKNOWN},
};
void PrintTo(const EventCase& c, std::ostream* os) {
    *os << "event " << c.kind.code << " (" << c.kind.type << "/" << c.kind.subType << ")";
}

class ErrorCatalogueEvent : public ::testing::TestWithParam<EventCase> {};

TEST_P(ErrorCatalogueEvent, OtherEventsByTheirKind) {
    const EventCase& c = GetParam();
    // The lookup takes type, subtype, code, which is not the order in which the kind's fields are
    // listed in the table.
    EXPECT_EQ(PVX_ErrorFromEvent(c.kind.type, c.kind.subType, c.kind.code, c.text), c.id)
        << c.kind.code;
}

INSTANTIATE_TEST_SUITE_P(Events, ErrorCatalogueEvent, ::testing::ValuesIn(kEventCases),
                         [](const auto& info) {
                             return pvx::test::ParamName(PVX_ErrorName(info.param.id), info.index);
                         });

TEST(ErrorCatalogue, EventRecords) {
    PVX_EVENT record = {};
    record.code = PVX_EVENT_ERROR;
    record.type = PVX_EVENT_TYPE_ERROR;
    record.subType = 1;
    // Copied through "%s" so the message bytes are not read as a format, and cut to the field with
    // its terminator if too long.
    std::snprintf(record.text, sizeof record.text, "%s", kTextJoystickLost);
    EXPECT_EQ(PVX_ErrorFromEventRecord(&record), PVX_ERR_JOYSTICK_LOST);
    // A null record is answered with the unknown identifier instead of being read.
    EXPECT_EQ(PVX_ErrorFromEventRecord(nullptr), PVX_ERR_UNKNOWN);
}

TEST(ErrorCatalogue, IdentifiersAreDistinctAndDescribed) {
    std::set<std::string> names;
    for (int i = 0; i < PVX_ERROR_COUNT; ++i) {
        const PVX_ERROR_ID id = PVX_ErrorIdAt(i);
        EXPECT_NE(id, PVX_ERR_UNKNOWN) << i;
        // insert reports false in second when the name was already there, which is how a duplicate
        // shows.
        EXPECT_TRUE(names.insert(PVX_ErrorName(id)).second) << PVX_ErrorName(id);
        EXPECT_STRNE(PVX_ErrorTextEn(id), "") << PVX_ErrorName(id);
        EXPECT_STRNE(PVX_ErrorRemedy(id), "") << PVX_ErrorName(id);
    }
    // Valid indexes run from 0 to PVX_ERROR_COUNT - 1; one step outside at either end gives the
    // unknown identifier.
    EXPECT_EQ(PVX_ErrorIdAt(PVX_ERROR_COUNT), PVX_ERR_UNKNOWN);
    EXPECT_EQ(PVX_ErrorIdAt(-1), PVX_ERR_UNKNOWN);
}

TEST(ErrorConditions, MoveFailureConditionsAreTold) {
    EXPECT_EQ(pvx::ReportedFailureCondition(0x20),
              "controller reported failure (completion byte 0x20)");
}

// The input is the time waited, the replies accepted and the bytes received since the move
// started.
struct ConditionCase {
    uint32_t ms;
    uint64_t replies, bytes;
    const char* text;
};
// With no accepted replies, the bytes choose the wording: none means silence, some means garbage
// counted in 64-byte replies. 64 * 37 - 10 = 2358 bytes still count as 37, so an incomplete last
// reply is included. Once a reply was accepted the bytes no longer matter: 5 replies with 640
// bytes give the plain "no completion" text.
const ConditionCase kConditionCases[] = {
    {10000, 0, 0, "no status reply for 10 s (0 replies since the move started)"},
    {10000, 0, 64 * 37, "replies rejected as garbage (37)"},
    {10000, 0, 64 * 37 - 10, "replies rejected as garbage (37)"},
    {10000, 4200, 0, "no completion for 10 s (4200 replies since the move started)"},
    {10000, 5, 640, "no completion for 10 s (5 replies since the move started)"},
};
void PrintTo(const ConditionCase& c, std::ostream* os) {
    *os << c.text;
}

class ErrorConditionsNoCompletion : public ::testing::TestWithParam<ConditionCase> {};

TEST_P(ErrorConditionsNoCompletion, MoveFailureConditionsAreTold) {
    const ConditionCase& c = GetParam();
    EXPECT_EQ(pvx::NoCompletionCondition(c.ms, c.replies, c.bytes), c.text) << c.text;
}

INSTANTIATE_TEST_SUITE_P(Counts, ErrorConditionsNoCompletion, ::testing::ValuesIn(kConditionCases),
                         [](const auto& info) {
                             // The two garbage rows share one text, so the index keeps their test
                             // names apart.
                             return pvx::test::ParamName(info.param.text, info.index);
                         });

class ErrorLogLine : public ::testing::Test {
  protected:
    // TearDown runs before members are destroyed, so the flush happens while trace_ still exists.
    void TearDown() override { pvx::platform::FlushTrace(); }
    pvxtest::ScopedTraceFile trace_;
};

// A noted condition goes with the next event of its text, once; without one the English text
// stands in. The line is in the file when LogErrorEvent returns.
TEST_F(ErrorLogLine, OneLinePerEventWithItsCondition) {
    // Noted before an unrelated event on purpose: the joystick event in between must neither show
    // this condition nor use it up.
    pvx::NoteErrorCondition(kTextNowaitTimeout, "replies rejected as garbage (37)");
    pvx::LogErrorEvent(kTextJoystickLost);
    pvx::LogErrorEvent(kTextNowaitTimeout);
    pvx::LogErrorEvent(kTextNowaitTimeout);
    // Read without a flush, since the line has to be in the file already when LogErrorEvent
    // returns.
    const std::string text = pvxtest::TraceTextWithoutStamps(trace_.Path());
    EXPECT_NE(text.find("ErrorEvent PVX_ERR_JOYSTICK_LOST: Joystick disconnected\n"),
              std::string::npos)
        << text;
    // Searching for both lines as one string proves their order and that nothing stands between
    // them: the first event takes the condition, and the second falls back to the English text.
    EXPECT_NE(text.find("ErrorEvent PVX_ERR_MOVE_NOT_COMPLETED: replies rejected as garbage (37)\n"
                        "ErrorEvent PVX_ERR_MOVE_NOT_COMPLETED: Positioning did not complete"),
              std::string::npos)
        << text;
}

}  // namespace
