// The Linux stand-in of the message box: GBK decoded for a UTF-8 terminal, bytes unchanged
// for anything else.
#include "platform/ui.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "support/param_name.h"

namespace {

// What ShowMessageBox wrote to standard error, with stderr on a pty or a pipe.
std::string MessageOn(bool terminal, const char* locale, const char* gbk) {
    int readFd = -1, writeFd = -1;
    if (terminal) {
        // O_NOCTTY keeps the pty from becoming the controlling terminal of the test process.
        readFd = posix_openpt(O_RDWR | O_NOCTTY);
        if (readFd < 0 || grantpt(readFd) != 0 || unlockpt(readFd) != 0) return "<no pty>";
        // The far side of the pty is a real terminal device, so a terminal check on standard error
        // succeeds as it would for a user.
        writeFd = open(ptsname(readFd), O_RDWR | O_NOCTTY);
    } else {
        int p[2];
        if (pipe(p) != 0) return "<no pipe>";
        readFd = p[0];
        writeFd = p[1];
    }
    const char* old = getenv("LC_ALL");
    // Copied, because the setenv below may invalidate the pointer that getenv returned.
    const std::string saved = old ? old : "";
    setenv("LC_ALL", locale, 1);
    // Empties the stream before the switch, so that earlier output goes to the real standard error
    // and not into the captured text.
    fflush(stderr);
    const int stderrCopy = dup(STDERR_FILENO);
    dup2(writeFd, STDERR_FILENO);
    pvx::platform::ShowMessageBox(gbk);
    fflush(stderr);
    dup2(stderrCopy, STDERR_FILENO);
    close(stderrCopy);
    if (old) {
        setenv("LC_ALL", saved.c_str(), 1);
    } else {
        unsetenv("LC_ALL");
    }
    std::string text;
    pollfd pfd = {readFd, POLLIN, 0};
    // Stops at the first newline or after 200 ms of silence. It cannot wait for end of file, since
    // writeFd is still open here.
    while (poll(&pfd, 1, 200) > 0) {
        char buf[256];
        const ssize_t n = read(readFd, buf, sizeof buf);
        if (n <= 0) break;
        text.append(buf, static_cast<size_t>(n));
        if (text.find('\n') != std::string::npos) break;
    }
    close(writeFd);
    close(readFd);
    return text;
}

struct MessageCase {
    bool terminal;
    const char* locale;
    bool decoded;
};
// Decoding needs both a terminal and a UTF-8 locale: the third row takes away the locale, the
// fourth the terminal.
const MessageCase kMessageCases[] = {
    {true, "C.UTF-8", true},
    {true, "zh_CN.utf8", true},
    {true, "C", false},
    {false, "C.UTF-8", false},
};
// gtest calls this to print the parameter in its messages; without it they would show the raw
// bytes of the struct.
void PrintTo(const MessageCase& c, std::ostream* os) {
    *os << (c.terminal ? "terminal " : "pipe ") << c.locale;
}

class PosixMessageBoxOutput : public ::testing::TestWithParam<MessageCase> {};

TEST_P(PosixMessageBoxOutput, DecodesGbkOnlyForAUtf8Terminal) {
    const char* gbk = "\xB4\xED\xCE\xF3";  // 错误
    const MessageCase& c = GetParam();
    const std::string text = MessageOn(c.terminal, c.locale, gbk);
    // The four GBK bytes become six in UTF-8 when decoded. The text is searched and not compared
    // whole, since a line end follows and a terminal may turn it into CR LF. A "<no pty>" answer
    // fails here too.
    const std::string want =
        std::string("PVX message: ") + (c.decoded ? "\xE9\x94\x99\xE8\xAF\xAF" : gbk);
    EXPECT_NE(text.find(want), std::string::npos)
        << "terminal " << c.terminal << " locale " << c.locale << ": " << text;
}

INSTANTIATE_TEST_SUITE_P(Outputs, PosixMessageBoxOutput, ::testing::ValuesIn(kMessageCases),
                         [](const auto& info) {
                             // C.UTF-8 occurs in two rows, so the kind of output must be part of
                             // the name to keep test names unique.
                             return pvx::test::ParamName(
                                 std::string(info.param.terminal ? "terminal " : "pipe ") +
                                 info.param.locale);
                         });

}  // namespace
