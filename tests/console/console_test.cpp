// The console's access rules, and `pvxctl console` as a service engineer runs it: a child
// process reached over HTTP and through `pvxctl --connect`.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "console/access.h"

namespace {

using namespace pvxctl::console;
using nlohmann::json;

// Each row pairs an input text with the result ParseAddress and IsLoopback must give for it; the
// token checks follow and need no console process.
TEST(ConsoleAccess, AddressesLoopbackAndTokens) {
    struct Case {
        const char* text;
        bool ok;
        const char* host;
        int port;
        bool loopback;
    };
    const Case cases[] = {
        {"127.0.0.1:8760", true, "127.0.0.1", 8760, true},
        {"127.9.8.7:0", true, "127.9.8.7", 0, true},
        {"localhost:80", true, "localhost", 80, true},
        {"[::1]:8760", true, "::1", 8760, true},
        {"0.0.0.0:8760", true, "0.0.0.0", 8760, false},
        {"192.168.1.5:8760", true, "192.168.1.5", 8760, false},
        {"128.0.0.1:1", true, "128.0.0.1", 1, false},
        {"127.0.0.1.evil:1", true, "127.0.0.1.evil", 1, false},
        {"127.0.0.1", false, "", 0, false},
        {"127.0.0.1:65536", false, "", 0, false},
        {"127.0.0.1:8x", false, "", 0, false},
        {":8760", false, "", 0, false},
        {"::1:8760", false, "", 0, false},
    };
    for (const Case& c : cases) {
        std::string host;
        int port = -1;
        ASSERT_EQ(ParseAddress(c.text, &host, &port), c.ok) << c.text;
        // The host, port and loopback columns of a refused row are fillers, so they are not
        // compared.
        if (!c.ok) continue;
        EXPECT_EQ(host, c.host) << c.text;
        EXPECT_EQ(port, c.port) << c.text;
        EXPECT_EQ(IsLoopback(host), c.loopback) << c.text;
    }
    const std::string t = NewToken();
    EXPECT_EQ(t.size(), 32u);
    EXPECT_NE(t, NewToken());
    EXPECT_TRUE(SameToken(t, t));
    // One character short, one too many, then the right length with the characters in reverse
    // order: neither a matching prefix nor a matching length is enough.
    EXPECT_FALSE(SameToken(t.substr(0, 31), t));
    EXPECT_FALSE(SameToken(t + "0", t));
    EXPECT_FALSE(SameToken(std::string(t.rbegin(), t.rend()), t));
    EXPECT_FALSE(SameToken("", ""));  // no token configured never matches
}

// One console on the virtual machine for the whole suite, with a token on loopback.
class ConsoleServer : public ::testing::Test {
  protected:
    // Forks the console with its output in a pipe and reads its first lines. Listening on port 0
    // lets the system pick a free port, so the printed address is the way to learn it; the token
    // is read the same way.
    static void SetUpTestSuite() {
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        pid_ = fork();
        if (pid_ == 0) {
            // Standard output becomes the pipe's write end. The two original descriptors can then
            // be closed, as the duplicate keeps the pipe open.
            dup2(out[1], 1);
            close(out[0]);
            close(out[1]);
            execl(PVXCTL_PATH, PVXCTL_PATH, "console", "--listen", "127.0.0.1:0", "--token",
                  static_cast<char*>(nullptr));
            // Reached when execl fails. _exit skips the exit handlers and buffered output
            // inherited from the test process; 127 is the shell's usual code for a command it
            // could not run.
            _exit(127);
        }
        // The parent must give up its copy of the write end: with it open, the pipe would never
        // report end of file and the reader thread would never finish.
        close(out[1]);
        out_ = fdopen(out[0], "r");
        char line[512];
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // The address and token lines may come in either order. The loop ends when both are known,
        // at end of file, or when the 20 s have passed before another read.
        while ((port_ == 0 || token_.empty()) && std::chrono::steady_clock::now() < end &&
               std::fgets(line, sizeof line, out_) != nullptr) {
            int port = 0;
            char token[64];
            if (std::sscanf(line, "console: http://127.0.0.1:%d/", &port) == 1) port_ = port;
            // At most 63 characters are stored, which leaves the last of the 64 bytes for the
            // terminator.
            if (std::sscanf(line, "console: token %63s", token) == 1) token_ = token;
        }
        ASSERT_NE(port_, 0) << "the console printed no address";
        ASSERT_EQ(token_.size(), 32u);
        // Keep reading so the console never blocks on a full pipe.
        reader_ = std::thread([] {
            char buf[4096];
            while (std::fgets(buf, sizeof buf, out_) != nullptr) {
            }
        });
    }

    static void TearDownTestSuite() {
        // A negative pid must not reach kill, where -1 means every process this user may signal.
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        int status = 0;
        bool ended = false;
        // 150 polls 100 ms apart give the console about 15 s to end by itself before SIGKILL.
        for (int i = 0; i < 150 && !ended; ++i) {
            ended = waitpid(pid_, &status, WNOHANG) == pid_;
            if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (!ended) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
        // The order matters: the reader's loop ends at end of file, which comes once the console
        // is gone, and the stream may be closed only when the reader no longer uses it.
        if (reader_.joinable()) reader_.join();
        std::fclose(out_);
        EXPECT_TRUE(ended) << "the console did not stop on SIGTERM";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    static std::string Address() { return "127.0.0.1:" + std::to_string(port_); }

    // A POST needs both headers, a GET only the token; sending both suits either kind of request.
    static httplib::Headers Allowed() { return {{"X-PVX-Console", "1"}, {"X-PVX-Token", token_}}; }

    // POST with the headers the page sends; the JSON answer.
    static json Post(const std::string& path, const json& body) {
        // The result is null JSON when the connection fails or the status is not 200, and a
        // discarded value when the body does not parse. The long read timeout leaves room for
        // answers that are held back until an event arrives.
        httplib::Client c("127.0.0.1", port_);
        c.set_read_timeout(30, 0);
        auto r = c.Post(path.c_str(), Allowed(), body.dump(), "application/json");
        if (!r || r->status != 200) return json();
        return json::parse(r->body, nullptr, false);
    }

    // Null JSON stands for a failed request, so a caller that polls checks is_object before it
    // indexes.
    static json State() {
        httplib::Client c("127.0.0.1", port_);
        auto r = c.Get("/api/state", Allowed());
        return r && r->status == 200 ? json::parse(r->body, nullptr, false) : json();
    }

    // `pvxctl --connect ADDR ARGS` with the token in the environment (empty: none).
    static int Forward(const std::string& args, std::string* output,
                       const std::string& token = token_, const std::string& address = Address()) {
        // The arguments go to the shell unquoted so that it splits them: "lamp ring 2 0.6" arrives
        // as four words. The token is set for this one command, and standard error joins the
        // captured text so that tests can look for messages there.
        const std::string cmd = "PVX_CONSOLE_TOKEN=" + token + " " + PVXCTL_PATH + " --connect " +
                                address + " " + args + " 2>&1";
        FILE* p = popen(cmd.c_str(), "r");
        if (p == nullptr) return -1;
        char buf[4096];
        output->clear();
        while (std::fgets(buf, sizeof buf, p) != nullptr) *output += buf;
        const int status = pclose(p);
        // -1 stands for a command that could not be started or was ended by a signal, which keeps
        // it apart from the command's own exit codes.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Static, because SetUpTestSuite runs before any fixture object exists. The tests share this
    // one console and the session inside it.
    static inline pid_t pid_ = -1;
    static inline FILE* out_ = nullptr;
    static inline int port_ = 0;
    static inline std::string token_;
    static inline std::thread reader_;
};

TEST_F(ConsoleServer, RequestsNeedTheTokenTheHeaderAndALoopbackName) {
    struct Case {
        const char* what;
        bool post;
        httplib::Headers headers;
        int status;
    };
    // As long as the real token, so that the refusal comes from the content and not from the
    // length.
    const std::string wrong(token_.size(), '0');
    const Case cases[] = {
        {"token and header", true, Allowed(), 200},
        {"no token", true, {{"X-PVX-Console", "1"}}, 403},
        {"wrong token", true, {{"X-PVX-Console", "1"}, {"X-PVX-Token", wrong}}, 403},
        {"token, no header on a POST", true, {{"X-PVX-Token", token_}}, 403},
        {"token on a GET", false, {{"X-PVX-Token", token_}}, 200},
        {"foreign Host name",
         false,
         {{"X-PVX-Token", token_}, {"Host", "console.example:80"}},
         403},
    };
    httplib::Client c("127.0.0.1", port_);
    for (const Case& k : cases) {
        auto r = k.post ? c.Post("/api/heartbeat", k.headers, "{}", "application/json")
                        : c.Get("/api/state", k.headers);
        ASSERT_TRUE(r) << k.what;
        // The table writes 200 for any accepted request, but an accepted heartbeat answers 204, so
        // that one case is translated; a refused POST is still compared with its 403.
        EXPECT_EQ(r->status, k.post && k.status == 200 ? 204 : k.status) << k.what;
    }
    // The page itself is served without a token (it brings the token in its address).
    auto page = c.Get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->body.find("console.js"), std::string::npos);
    // Even a wrong token in the address brings the page, while the state request below accepts the
    // right one as a query parameter in place of the header.
    EXPECT_EQ(c.Get("/?token=" + token_ + "x")->status, 200);
    EXPECT_EQ(c.Get("/api/state?token=" + token_)->status, 200);
}

TEST_F(ConsoleServer, ForwardedCommandsActOnTheOpenSession) {
    std::string out;
    ASSERT_EQ(Forward("start --home no", &out), 0) << out;
    ASSERT_EQ(Forward("lamp ring 2 0.6", &out), 0) << out;
    EXPECT_NE(out.find("ring lamp, ring 2 at 0.60 (status 0)"), std::string::npos) << out;
    // The session kept the lamp: the live view draws ring 2 lit, ring 1 dark.
    json state;
    // The live view may lag behind the command, so it is polled up to 50 times, 50 ms apart. Rings
    // count from 0 in the levels, so [1] is ring 2.
    for (int i = 0; i < 50; ++i) {
        state = State();
        if (state.is_object() && state["lamps"][1]["levels"][1][0] == 0.6) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(state.is_object());
    EXPECT_EQ(state["lamps"][1]["mode"], 1);
    for (int s = 0; s < 8; ++s) {
        EXPECT_EQ(state["lamps"][1]["levels"][1][s], 0.6);
        EXPECT_EQ(state["lamps"][1]["levels"][0][s], 0.0);
    }
    ASSERT_EQ(Forward("sim frames 2/2 1", &out), 0);
    EXPECT_NE(out.find("controller got 2/2 lamp frame"), std::string::npos) << out;
    // --json reaches the command's own output.
    ASSERT_EQ(Forward("--json status --no-firmware", &out), 0) << out;
    EXPECT_NE(out.find("\"command\":\"status\",\"ok\":true"), std::string::npos) << out;
    // Exit codes come back: bad arguments, a wrong token, no console at the address.
    EXPECT_EQ(Forward("lamp ring 9 0.5", &out), 2) << out;
    EXPECT_EQ(Forward("status", &out, std::string(32, 'f')), 2) << out;
    EXPECT_NE(out.find("PVX_CONSOLE_TOKEN"), std::string::npos) << out;
    // Nothing is expected to listen on port 1. Exit code 5 tells an unreachable console from a
    // refused request, which gives 2.
    EXPECT_EQ(Forward("status", &out, token_, "127.0.0.1:1"), 5) << out;
}

TEST_F(ConsoleServer, AJogEndsWhenThePageStopsSendingHeartbeats) {
    std::string out;
    ASSERT_EQ(Forward("start --home no", &out), 0) << out;
    json r = Post("/api/jog", {{"axis", "x"}, {"speed", 0.1}});
    ASSERT_EQ(r.value("exit", -1), 0) << r.dump();
    // Held: heartbeats keep the jog going past the lease.
    const auto heldUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(1800);
    while (std::chrono::steady_clock::now() < heldUntil) {
        Post("/api/heartbeat", json::object());
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_EQ(State()["jog"]["active"], true);
    // Connection lost: no more heartbeats, the console stops the jog itself.
    bool stopped = false;
    // Up to 6 s of polling. Reading the state does not count as a heartbeat, so the jog has to end
    // although requests keep coming in.
    for (int i = 0; i < 60 && !stopped; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const json s = State();
        // Both parts are needed: a jog that ended for another reason would be inactive too, but
        // its last note would not name the heartbeat.
        stopped = s["jog"]["active"] == false && !s["notes"].empty() &&
                  s["notes"].back().get<std::string>().find("no heartbeat") != std::string::npos;
    }
    EXPECT_TRUE(stopped);
    // The frames the controller received show that a stop was really sent and not just recorded in
    // the state.
    ASSERT_EQ(Forward("sim frames 1/5 1", &out), 0);
    EXPECT_NE(out.find("jog stop"), std::string::npos) << out;
}

TEST_F(ConsoleServer, PageControlsAnswerWithTheResultAndTheirEvents) {
    auto hasEvent = [](const json& r, int code) {
        for (const auto& e : r.value("events", json::array()))
            if (e.value("event", -1) == code) return true;
        return false;
    };
    json r = Post("/api/command", {{"words", {"start", "--home", "no"}}});
    ASSERT_EQ(r.value("exit", -1), 0) << r.dump();
    // A waited move from the page is answered once its move-finished event arrived.
    r = Post("/api/command", {{"words", {"move", "5", "6", "0", "--nowait"}}, {"await", 56}});
    // The move itself is sent with --nowait; it is the await field that holds the answer back
    // until event 56.
    EXPECT_EQ(r.value("exit", -1), 0) << r.dump();
    EXPECT_TRUE(hasEvent(r, 56)) << r.dump();
    EXPECT_EQ(State()["target"]["x"], 5.0);
    r = Post("/api/runfile", {{"kind", "glue"}, {"text", "line 0 0 0 10 0 0\nrun 0 0 0\n"}});
    EXPECT_EQ(r.value("exit", -1), 0) << r.dump();
    EXPECT_TRUE(hasEvent(r, 1002)) << r.dump();
    r = Post("/api/command", {{"words", {"probe", "10", "10", "5", "10", "10", "-5"}}});
    EXPECT_EQ(r.value("exit", -1), 0) << r.dump();
    EXPECT_TRUE(hasEvent(r, 1001)) << r.dump();
    const json probe = State()["probe"];
    // The probe path runs from z 5 down to -5 and should touch near 0. A missing z falls back to
    // 99, which fails the comparison.
    EXPECT_NEAR(probe.value("z", 99.0), 0.0, 0.05) << probe.dump();
    // Refusals come back as such: an unknown fault, a command outside the console.
    EXPECT_EQ(Post("/api/fault", {{"words", {"melt"}}}).value("exit", -1), 2);
    // Post returns null unless the status is 200, so these refusals arrive as ordinary answers
    // whose exit field is 2.
    EXPECT_EQ(Post("/api/command", {{"words", {"shell"}}}).value("exit", -1), 2);
    EXPECT_EQ(Post("/api/command", {{"words", {"monitor"}}}).value("exit", -1), 2);
    EXPECT_EQ(Post("/api/command", {{"words", {"events", "0"}}}).value("exit", -1), 2);
}

}  // namespace
