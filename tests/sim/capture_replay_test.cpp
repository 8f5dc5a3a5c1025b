// The replay's matching rules on small hand-made captures: routine frames keep to the recorded
// order of the commands whatever the library's pace, a repeated completion clear is taken
// without a divergence, a changed command still is one, and a board's lost link waits for the
// controller requests recorded before it.
#include "pvxsim/capture_replay.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "log/capture_format.h"

namespace {

using pvx::capture::Device;
using pvx::capture::RecordType;

std::vector<uint8_t> Frame(uint8_t g, uint8_t c, uint8_t tag = 0) {
    std::vector<uint8_t> f(64, 0);
    f[0] = g;
    f[1] = c;
    f[2] = tag;
    return f;
}

// A capture built record by record, written to a file of its own for Load.
class Capture {
  public:
    Capture() : bytes_(pvx::capture::FileHeader()) {
        static int n = 0;
        path_ = ::testing::TempDir() + "replay_" + std::to_string(getpid()) + "_" +
                std::to_string(n++) + ".pvxcap";
    }
    ~Capture() { std::remove(path_.c_str()); }
    Capture& Out(Device d, const std::vector<uint8_t>& f) {
        return Add(RecordType::kFrame, d, 0, f);
    }
    Capture& In(Device d, const std::vector<uint8_t>& f) {
        return Add(RecordType::kFrame, d, pvx::capture::kFlagIn, f);
    }
    Capture& BoardLinkLost() { return Add(RecordType::kLink, Device::kBoard, 0, {}); }
    // Loads the capture into replay.
    void Into(pvxsim::CaptureReplay* replay) {
        std::ofstream(path_, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes_.data()),
                   static_cast<std::streamsize>(bytes_.size()));
        std::string error;
        ASSERT_TRUE(replay->Load(path_, &error)) << error;
    }

  private:
    Capture& Add(RecordType t, Device d, uint8_t flags, const std::vector<uint8_t>& p) {
        time_us_ += 1000;
        pvx::capture::AppendRecord(&bytes_, t, time_us_, d, 0, flags, p.data(), p.size());
        return *this;
    }
    std::vector<uint8_t> bytes_;
    std::string path_;
    uint64_t time_us_ = 0;
};

struct BoardAnswer {
    pvxsim::LightBoard::Answer answer;
    uint8_t tag;  // byte 2 of the reply, 0 without one
};

BoardAnswer SendToBoard(pvxsim::CaptureReplay& replay, const std::vector<uint8_t>& f) {
    std::vector<uint8_t> reply;
    int delay_ms = 0;
    const auto a = replay.OnBoardFrame(0, f.data(), &reply, &delay_ms);
    return {a, reply.size() > 2 ? reply[2] : uint8_t{0}};
}

// Board 0 recorded: polls answered 1, 2, a command, then polls answered 3, 4. The library
// polls more or fewer times than recorded before the command; each poll still gets the
// state recorded before the command, and after it the state recorded after it.
struct PaceCase {
    const char* name;
    std::vector<char> sent;     // 'p' poll, 'c' the command
    std::vector<uint8_t> tags;  // the reply's tag for each poll
};

void PrintTo(const PaceCase& c, std::ostream* os) {
    *os << c.name;
}

class ReplayPace : public ::testing::TestWithParam<PaceCase> {};

TEST_P(ReplayPace, PollsAnswerTheStateRecordedAroundTheCommand) {
    const auto poll = Frame(1, 1), command = Frame(2, 5, 9);
    Capture cap;
    cap.Out(Device::kController, Frame(4, 3)).In(Device::kController, Frame(4, 3));
    cap.Out(Device::kBoard, poll).In(Device::kBoard, Frame(1, 1, 1));
    cap.Out(Device::kBoard, poll).In(Device::kBoard, Frame(1, 1, 2));
    cap.Out(Device::kBoard, command);
    cap.Out(Device::kBoard, poll).In(Device::kBoard, Frame(1, 1, 3));
    cap.Out(Device::kBoard, poll).In(Device::kBoard, Frame(1, 1, 4));
    pvxsim::CaptureReplay replay;
    cap.Into(&replay);
    std::vector<uint8_t> tags;
    for (const char c : GetParam().sent) {
        const BoardAnswer a = SendToBoard(replay, c == 'p' ? poll : command);
        if (c == 'p') tags.push_back(a.tag);
    }
    EXPECT_EQ(tags, GetParam().tags);
    EXPECT_EQ(replay.Stats().divergences, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReplayPace,
    ::testing::Values(
        PaceCase{"AsRecorded", {'p', 'p', 'c', 'p', 'p'}, {1, 2, 3, 4}},
        PaceCase{"MorePollsBeforeTheCommand", {'p', 'p', 'p', 'p', 'c', 'p'}, {1, 2, 2, 2, 3}},
        PaceCase{"FewerPollsBeforeTheCommand", {'p', 'c', 'p', 'p'}, {1, 3, 4}},
        PaceCase{"MorePollsAtTheEnd", {'p', 'p', 'c', 'p', 'p', 'p'}, {1, 2, 3, 4, 4}}),
    [](const auto& info) { return std::string(info.param.name); });

// Controller: a completion clear beyond the recorded one is taken without an answer and
// without a divergence; a command whose bytes changed is a divergence the emulator answers.
TEST(ReplayMatching, ARepeatedCompletionClearIsRoutineAChangedCommandIsADivergence) {
    Capture cap;
    cap.Out(Device::kController, Frame(4, 1)).In(Device::kController, Frame(2, 0, 1));
    cap.Out(Device::kController, Frame(4, 11));
    cap.Out(Device::kController, Frame(4, 1)).In(Device::kController, Frame(2, 0, 2));
    cap.Out(Device::kController, Frame(1, 4, 7));
    pvxsim::CaptureReplay replay;
    cap.Into(&replay);
    for (const auto& f : {Frame(4, 1), Frame(4, 11), Frame(4, 11), Frame(4, 1), Frame(4, 11)})
        EXPECT_TRUE(replay.OnFrame(f.data(), 0)) << int(f[1]);
    EXPECT_EQ(replay.Stats().divergences, 0u);
    EXPECT_EQ(replay.Stats().matched, 3u);
    EXPECT_EQ(replay.Stats().extraPolls, 2u);

    const auto changed = Frame(1, 4, 8);
    EXPECT_FALSE(replay.OnFrame(changed.data(), 0));
    EXPECT_EQ(replay.Stats().divergences, 1u);
    const auto recorded = Frame(1, 4, 7);
    EXPECT_TRUE(replay.OnFrame(recorded.data(), 0));
    EXPECT_EQ(replay.Stats().divergences, 1u);
}

// The board's link was lost after the controller's second command: however early the board
// is polled, it drops the connection only once that command was sent.
TEST(ReplayMatching, ABoardsLostLinkWaitsForTheControllerRequestsRecordedBeforeIt) {
    const auto poll = Frame(1, 1), first = Frame(1, 4, 1), second = Frame(1, 4, 2);
    Capture cap;
    cap.Out(Device::kController, first);
    cap.Out(Device::kBoard, poll).In(Device::kBoard, Frame(1, 1, 1));
    cap.Out(Device::kController, second);
    cap.BoardLinkLost();
    pvxsim::CaptureReplay replay;
    cap.Into(&replay);
    ASSERT_TRUE(replay.OnFrame(first.data(), 0));
    for (int i = 0; i < 3; ++i)
        EXPECT_NE(SendToBoard(replay, poll).answer, pvxsim::LightBoard::Answer::kSendAndClose) << i;
    ASSERT_TRUE(replay.OnFrame(second.data(), 0));
    const BoardAnswer a = SendToBoard(replay, poll);
    EXPECT_EQ(a.answer, pvxsim::LightBoard::Answer::kSendAndClose);
    EXPECT_EQ(a.tag, 1);
    EXPECT_EQ(replay.Stats().divergences, 0u);
}

}  // namespace
