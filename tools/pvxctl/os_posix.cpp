/*
 * Implements the operating-system services for Linux with POSIX calls, iconv and /proc. Signals
 * only set a flag, which the program polls and clears. Both GBK converters go through Convert and
 * differ just in the target set; the terminal's is found once by InitTerminalCharset and stays
 * UTF-8 until then.
 */
#include <iconv.h>
#include <langinfo.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "os.h"

namespace pvxctl::os {
namespace {

// volatile sig_atomic_t is the type a signal handler may write to portably.
volatile sig_atomic_t g_interrupt = 0;
std::string g_terminalCharset = "UTF-8";  // set once by InitTerminalCharset, then read only

void OnSignal(int) {
    g_interrupt = 1;
}

bool Convert(const char* to, const std::string& in, std::string* out) {
    iconv_t cd = iconv_open(to, "GBK");
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    std::vector<char> src(in.begin(), in.end());
    // Four output bytes for each input byte, plus some room, so the single iconv call does not run
    // out of space.
    std::vector<char> dst(in.size() * 4 + 16);
    char* ip = src.data();
    size_t il = src.size();
    char* op = dst.data();
    size_t ol = dst.size();
    // Success needs the whole input consumed. out is assigned only then, and the descriptor is
    // closed either way.
    bool ok = iconv(cd, &ip, &il, &op, &ol) != static_cast<size_t>(-1) && il == 0;
    iconv_close(cd);
    if (ok) out->assign(dst.data(), static_cast<size_t>(op - dst.data()));
    return ok;
}

}  // namespace

void InstallInterruptHandler() {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = &OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: a read of stdin returns EINTR
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

bool InterruptRequested() {
    return g_interrupt != 0;
}

void ClearInterrupt() {
    g_interrupt = 0;
}

bool StdinIsTerminal() {
    return isatty(STDIN_FILENO) == 1;
}

bool StdoutIsTerminal() {
    return isatty(STDOUT_FILENO) == 1;
}

void SetEnv(const std::string& name, const std::string& value) {
    setenv(name.c_str(), value.c_str(), 1);
}

std::string GetEnv(const std::string& name) {
    const char* v = std::getenv(name.c_str());
    return v ? v : "";
}

std::string CurrentDir() {
    std::vector<char> buf(4096);
    // A path that does not fit makes getcwd fail, and the result is then ".".
    if (getcwd(buf.data(), buf.size()) == nullptr) return ".";
    return buf.data();
}

std::string ExecutableDir() {
    std::vector<char> buf(4096);
    const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0) return ".";
    // readlink writes no terminating zero, so the string is built from the returned length.
    std::string path(buf.data(), static_cast<size_t>(n));
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

bool DevicePortsLinkable() {
    return true;
}

bool ChangeDir(const std::string& dir) {
    return chdir(dir.c_str()) == 0;
}

void InitTerminalCharset() {
    std::setlocale(LC_CTYPE, "");
    // Copied into a string at once, because the next setlocale may overwrite the buffer
    // nl_langinfo returns. Going back to "C" keeps the character functions independent of the
    // user's locale.
    std::string cs = nl_langinfo(CODESET);
    std::setlocale(LC_CTYPE, "C");
    // The C locale names ASCII; terminals here speak UTF-8.
    if (cs.empty() || cs == "ANSI_X3.4-1968" || cs == "ASCII") cs = "UTF-8";
    g_terminalCharset = cs;
}

bool GbkToTerminal(const std::string& gbk, std::string* out) {
    return Convert(g_terminalCharset.c_str(), gbk, out);
}

bool GbkToUtf8(const std::string& gbk, std::string* out) {
    return Convert("UTF-8", gbk, out);
}

}  // namespace pvxctl::os
