// The console's access rules, and `pvxctl console` as a service engineer runs it: a child
// process reached over HTTP and through `pvxctl --connect`.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "console/access.h"
#include "console/catalogue.h"
#include "support/process.h"
#include "support/wait_until.h"

namespace {

using namespace pvxctl::console;
using nlohmann::json;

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
        if (!c.ok) continue;
        EXPECT_EQ(host, c.host) << c.text;
        EXPECT_EQ(port, c.port) << c.text;
        EXPECT_EQ(IsLoopback(host), c.loopback) << c.text;
    }
    // Host headers: host and an optional port, nothing after them.
    const std::pair<const char*, const char*> hosts[] = {
        {"127.0.0.1:8760", "127.0.0.1"},
        {"localhost", "localhost"},
        {"[::1]:80", "::1"},
        {"[::1]", "::1"},
        {"127.0.0.1:8760@evil", ""},
        {"127.0.0.1@evil", ""},
        {"127.0.0.1:", ""},
        {"127.0.0.1:99999", ""},
        {"127.0.0.1:80:80", ""},
        {"[::1]evil", ""},
        {"[::1", ""},
        {"", ""},
        {"127.0.0.1 :80", ""},
        {"[::1/evil]:80", ""},
    };
    for (const auto& [text, expected] : hosts) {
        std::string host = "unset";
        EXPECT_EQ(ParseHostHeader(text, &host), *expected != 0) << text;
        if (*expected != 0) {
            EXPECT_EQ(host, expected) << text;
        }
    }
    const std::string t = NewToken();
    EXPECT_EQ(t.size(), 32u);
    EXPECT_NE(t, NewToken());
    EXPECT_TRUE(SameToken(t, t));
    EXPECT_FALSE(SameToken(t.substr(0, 31), t));
    EXPECT_FALSE(SameToken(t + "0", t));
    EXPECT_FALSE(SameToken(std::string(t.rbegin(), t.rend()), t));
    EXPECT_FALSE(SameToken("", ""));  // no token configured never matches
}

// Events to the catalogue's rows: exact texts, texts that end with a row's bytes, the safety
// state, events without a text, and events no row names.
TEST(ConsoleCatalogue, EventsFindTheirRows) {
    auto event = [](int32_t code, int32_t type, int32_t sub, std::string text) {
        pvxctl::EventRecord e;
        e.code = code;
        e.type = type;
        e.subType = sub;
        e.text = std::move(text);
        return e;
    };
    struct Case {
        pvxctl::EventRecord e;
        const char* id;
    };
    const Case cases[] = {
        {event(500, 1, 1, "LX9\xBF\xD8\xD6\xC6\xC6\xF7\xD2\xD1\xB6\xCF\xBF\xAA\xC1\xAC\xBD\xD3"),
         "PVX_ERR_CONTROLLER_DISCONNECTED"},
        {event(500, 1, 1, "\xB9\xE2\xD4\xB4\xB0\xE5\xD2\xD1\xB6\xCF\xBF\xAA\xC1\xAC\xBD\xD3"),
         "PVX_ERR_LIGHT_BOARD_DISCONNECTED"},
        // "1、2、轴回家失败!": the axes before the row's bytes.
        {event(500, 1, 1,
               "1\xA1\xA2"
               "2\xA1\xA2\xD6\xE1\xBB\xD8\xBC\xD2\xCA\xA7\xB0\xDC!"),
         "PVX_ERR_HOME_AXES_FAILED"},
        {event(500, 1, 1, "\xD6\xE1\xBB\xD8\xBC\xD2\xCA\xA7\xB0\xDC!"), ""},  // no axes
        {event(9, 3, 0, std::string(1, '\1')), "PVX_ERR_SAFETY_TRIPPED"},
        {event(9, 3, 0, std::string(1, '\0')), "PVX_ERR_SAFETY_CLEARED"},
        {event(56, 2, 6, ""), "PVX_ERR_MOVE_DONE"},
        {event(56, 2, 5, ""), ""},
        {event(500, 1, 1, "LX9 something else"), ""},
    };
    for (const Case& c : cases) {
        const CatalogueRow row = Classify(c.e);
        EXPECT_EQ(row.id, c.id) << c.e.code << " " << c.e.text;
        EXPECT_EQ(row.english.empty(), *c.id == 0) << c.id;
    }
    EXPECT_EQ(Classify(cases[0].e).english, "Motion controller disconnected");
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
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        int status = 0;
        const bool ended =
            pvx::test::WaitUntil([&] { return waitpid(pid_, &status, WNOHANG) == pid_; },
                                 std::chrono::seconds(15), std::chrono::milliseconds(20));
        if (!ended) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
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
        const std::string cmd = "PVX_CONSOLE_TOKEN=" + token + " " + PVXCTL_PATH + " --connect " +
                                address + " " + args + " 2>&1";
        output->clear();
        return pvx::test::RunShell(cmd, output);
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
    const std::string wrong(token_.size(), '0');
    const std::string hostAt = Address() + "@evil.example";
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
        {"loopback name, then more", false, {{"X-PVX-Token", token_}, {"Host", hostAt}}, 403},
        {"port with letters", false, {{"X-PVX-Token", token_}, {"Host", "127.0.0.1:8x"}}, 403},
        {"port too large", false, {{"X-PVX-Token", token_}, {"Host", "127.0.0.1:65536"}}, 403},
        {"v6 loopback", false, {{"X-PVX-Token", token_}, {"Host", "[::1]:80"}}, 200},
        {"v6 loopback, then more", false, {{"X-PVX-Token", token_}, {"Host", "[::1]x:80"}}, 403},
        {"loopback without port", false, {{"X-PVX-Token", token_}, {"Host", "localhost"}}, 200},
    };
    httplib::Client c("127.0.0.1", port_);
    for (const Case& k : cases) {
        auto r = k.post ? c.Post("/api/heartbeat", k.headers, "{}", "application/json")
                        : c.Get("/api/state", k.headers);
        ASSERT_TRUE(r) << k.what;
        EXPECT_EQ(r->status, k.post && k.status == 200 ? 204 : k.status) << k.what;
    }
    // The page itself is served without a token (it brings the token in its address).
    auto page = c.Get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->body.find("console.js"), std::string::npos);
    EXPECT_EQ(c.Get("/?token=" + token_ + "x")->status, 200);
    EXPECT_EQ(c.Get("/api/state?token=" + token_)->status, 200);
}

// Bodies that are JSON objects but carry the wrong types or values are refused with 400,
// never answered 500 and never run.
TEST_F(ConsoleServer, MalformedBodiesAreRefusedWith400) {
    const std::pair<const char*, const char*> cases[] = {
        {"/api/jog", R"({"axis":"q","speed":"NaN"})"},
        {"/api/jog", R"({"axis":"x","speed":"0.3"})"},
        {"/api/jog", R"({"axis":"x","speed":1e999})"},
        {"/api/jog", R"({"axis":7,"speed":0.3})"},
        {"/api/jog", R"({"speed":0.3})"},
        {"/api/command", R"({"words":["status"],"shell":"yes"})"},
        {"/api/command", R"({"words":["status"],"await":"56"})"},
        {"/api/command", R"({"words":["status"],"awaitMs":1.5e300})"},
        {"/api/command", R"({"words":"status"})"},
        {"/api/fault", R"({"words":[1,2]})"},
        {"/api/runfile", R"({"kind":["glue"],"text":"run 0 0 0"})"},
        {"/api/runfile", R"({"kind":"glue","text":5})"},
        {"/api/command", "[1,2]"},
        {"/api/command", "{"},
    };
    httplib::Client c("127.0.0.1", port_);
    c.set_read_timeout(10, 0);
    for (const auto& [path, body] : cases) {
        auto r = c.Post(path, Allowed(), body, "application/json");
        ASSERT_TRUE(r) << path << " " << body;
        EXPECT_EQ(r->status, 400) << path << " " << body << " -> " << r->body;
    }
}

namespace {

// A raw TCP connection to the console, for clients that misbehave.
int Connect(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
    if (fd >= 0) close(fd);
    return -1;
}

// What arrived on fd within timeoutMs, up to the first `enough` bytes; empty on EOF/timeout.
std::string ReadSome(int fd, int timeoutMs, size_t enough = 12) {
    std::string got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (got.size() < enough) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        char buf[256];
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
    }
    return got;
}

// True once the peer closed fd (EOF or reset) within timeoutMs.
bool ClosedWithin(int fd, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) > 0) {
            char buf[4096];
            if (recv(fd, buf, sizeof buf, 0) <= 0) return true;
        }
    }
    return false;
}

}  // namespace

// Clients that hold the live stream or send their headers at a byte a second must not take
// the threads that answer commands: streams are capped (503 past the cap), a request that is
// not complete within the request time is dropped, and commands are answered meanwhile.
TEST_F(ConsoleServer, HeldStreamsAndSlowClientsLeaveCommandsAnswered) {
    const std::string streamRequest =
        "GET /api/stream?token=" + token_ + " HTTP/1.1\r\nHost: " + Address() + "\r\n\r\n";
    std::vector<int> streams;
    int accepted = 0, refused = 0;
    for (int i = 0; i < 24; ++i) {
        const int fd = Connect(port_);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(send(fd, streamRequest.data(), streamRequest.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(streamRequest.size()));
        const std::string head = ReadSome(fd, 3000);
        if (head.rfind("HTTP/1.1 200", 0) == 0) ++accepted;
        if (head.rfind("HTTP/1.1 503", 0) == 0) ++refused;
        streams.push_back(fd);
    }
    // 32 clients that send a request one byte a second.
    std::vector<int> slow;
    for (int i = 0; i < 32; ++i) {
        const int fd = Connect(port_);
        ASSERT_GE(fd, 0);
        slow.push_back(fd);
    }
    std::atomic<bool> stop{false};
    std::thread trickle([&] {
        const std::string text = "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        for (size_t i = 0; i < text.size() && !stop.load(); ++i) {
            for (int fd : slow) send(fd, &text[i], 1, MSG_NOSIGNAL);
            // The client's pace, one byte a second: ended early by the stop flag.
            pvx::test::WaitUntil([&] { return stop.load(); }, std::chrono::seconds(1),
                                 std::chrono::milliseconds(100));
        }
    });
    // The slow clients hold their connections for a while before the commands come; no
    // event of the console marks them held.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    double worstMs = 0;
    int answered = 0;
    for (int i = 0; i < 5; ++i) {
        httplib::Client c("127.0.0.1", port_);
        c.set_read_timeout(10, 0);
        const auto t0 = std::chrono::steady_clock::now();
        auto r = c.Post("/api/command", Allowed(), R"({"words":["sim","frames","1/1","1"]})",
                        "application/json");
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                .count();
        worstMs = std::max(worstMs, ms);
        if (r && r->status == 200) ++answered;
    }
    // The request time is bounded: the slow clients are dropped, headers unfinished.
    int dropped = 0;
    const auto dropBy = std::chrono::steady_clock::now() + std::chrono::seconds(9);
    for (int fd : slow) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            dropBy - std::chrono::steady_clock::now());
        dropped += ClosedWithin(fd, static_cast<int>(std::max<int64_t>(left.count(), 1))) ? 1 : 0;
    }
    stop.store(true);
    trickle.join();
    std::printf(
        "streams: %d accepted, %d refused with 503; commands: %d of 5 answered, worst "
        "%.0f ms; slow clients dropped: %d of 32\n",
        accepted, refused, answered, worstMs, dropped);
    EXPECT_EQ(accepted, 8);
    EXPECT_EQ(refused, 16);
    EXPECT_EQ(answered, 5);
    EXPECT_LT(worstMs, 2000.0);  // generous: a command behind held threads waits seconds
    EXPECT_EQ(dropped, 32);
    for (int fd : slow) close(fd);
    for (int fd : streams) close(fd);
    // Closed streams free their places.
    const bool again = pvx::test::WaitUntil(
        [&] {
            const int fd = Connect(port_);
            send(fd, streamRequest.data(), streamRequest.size(), MSG_NOSIGNAL);
            const bool accepted = ReadSome(fd, 500).rfind("HTTP/1.1 200", 0) == 0;
            close(fd);
            return accepted;
        },
        std::chrono::seconds(6), std::chrono::milliseconds(100));
    EXPECT_TRUE(again);
}

TEST_F(ConsoleServer, ForwardedCommandsActOnTheOpenSession) {
    std::string out;
    ASSERT_EQ(Forward("start --home no", &out), 0) << out;
    ASSERT_EQ(Forward("lamp ring 2 0.6", &out), 0) << out;
    EXPECT_NE(out.find("ring lamp, ring 2 at 0.60 (status 0)"), std::string::npos) << out;
    // The session kept the lamp: the live view draws ring 2 lit, ring 1 dark.
    json state;
    pvx::test::WaitUntil(
        [&] {
            state = State();
            return state.is_object() && state["lamps"][1]["levels"][1][0] == 0.6;
        },
        std::chrono::milliseconds(2500), std::chrono::milliseconds(50));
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
        // The page's heartbeat pace: the console's own lease is what is tested.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_EQ(State()["jog"]["active"], true);
    // Connection lost: no more heartbeats, the console stops the jog itself.
    const bool stopped = pvx::test::WaitUntil(
        [] {
            const json s = State();
            return s["jog"]["active"] == false && !s["notes"].empty() &&
                   s["notes"].back().get<std::string>().find("no heartbeat") != std::string::npos;
        },
        std::chrono::seconds(6), std::chrono::milliseconds(100));
    EXPECT_TRUE(stopped);
    ASSERT_EQ(Forward("sim frames 1/5 1", &out), 0);
    EXPECT_NE(out.find("jog stop"), std::string::npos) << out;
}

// The live view shows what the commands that succeeded set: the test light, the move target,
// a jog that runs until stop, the homing answer. A command that failed changes none of it.
TEST_F(ConsoleServer, TheViewKeepsWhatSucceededCommandsSet) {
    struct Step {
        const char* what;
        json body;  // for /api/command, or /api/fault when it names a fault
        bool fault;
        int exit;
        std::function<bool(const json& result, const json& state)> shows;
    };
    auto target = [](const json& v, const char* axis, double mm) {
        return v["target"].is_object() && v["target"].value(axis, -1e9) == mm;
    };
    auto answered = [](const json& r, int reply) {
        for (const auto& e : r.value("events", json::array()))
            if (e.value("event", -1) == 501 && e.value("reply", -1) == reply) return true;
        return false;
    };
    const Step steps[] = {
        {"start, homing cancelled",
         {{"words", {"start", "--home", "cancel"}}},
         false,
         0,
         [&](const json& r, const json&) { return answered(r, 3); }},
        {"start without homing", {{"words", {"start", "--home", "no"}}}, false, 0, nullptr},
        {"test light on",
         {{"words", {"lamp", "test", "on"}}},
         false,
         0,
         [](const json&, const json& v) { return v["testLight"] == true; }},
        {"test light off",
         {{"words", {"lamp", "test", "off"}}},
         false,
         0,
         [](const json&, const json& v) { return v["testLight"] == false; }},
        {"one axis moved",
         {{"words", {"moveaxis", "y", "7", "--nowait"}}, {"await", 56}},
         false,
         0,
         [&](const json&, const json& v) { return target(v, "y", 7.0); }},
        {"a forwarded jog ends itself",
         {{"words", {"jog", "x", "0.2", "--for", "100"}}, {"shell", false}},
         false,
         0,
         [](const json&, const json& v) { return v["jog"]["active"] == false; }},
        {"the next move fails", {{"words", {"fail-next"}}}, true, 0, nullptr},
        // The library answers 1 and raises event 500: the target stays where it was.
        {"a failed move",
         {{"words", {"move", "20", "21", "0"}}},
         false,
         1,
         [&](const json&, const json& v) { return target(v, "y", 7.0) && !target(v, "x", 20.0); }},
        {"a move after it",
         {{"words", {"move", "20", "21", "0", "--nowait"}}, {"await", 56}},
         false,
         0,
         [&](const json&, const json& v) { return target(v, "x", 20.0) && target(v, "y", 21.0); }},
    };
    for (const Step& step : steps) {
        const json r = Post(step.fault ? "/api/fault" : "/api/command", step.body);
        ASSERT_EQ(r.value("exit", -1), step.exit) << step.what << ": " << r.dump();
        if (!step.shows) continue;
        json last;
        EXPECT_TRUE(pvx::test::WaitUntil(
            [&] {
                last = State();
                return last.is_object() && step.shows(r, last);
            },
            std::chrono::milliseconds(3000), std::chrono::milliseconds(20)))
            << step.what << ": " << r.dump() << "\n"
            << last.dump();
    }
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
