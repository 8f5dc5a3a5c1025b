#include "platform/ui.h"

#include <iconv.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/trace.h"

namespace pvx::platform {
namespace {

// True when standard error is a terminal whose locale (LC_ALL, LC_CTYPE, LANG, first set
// wins) names UTF-8: the host may never have called setlocale, so the variables decide.
bool StderrIsUtf8Terminal() {
    if (isatty(STDERR_FILENO) != 1) return false;
    const char* locale = nullptr;
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        locale = getenv(name);
        if (locale != nullptr && locale[0] != '\0') break;
    }
    if (locale == nullptr) return false;
    return strcasestr(locale, "utf-8") != nullptr || strcasestr(locale, "utf8") != nullptr;
}

// GBK to UTF-8; false when the bytes do not decode.
bool GbkToUtf8(const char* gbk, std::string* out) {
    iconv_t cd = iconv_open("UTF-8", "GBK");
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    std::vector<char> src(gbk, gbk + strlen(gbk));
    std::vector<char> dst(src.size() * 2 + 4);
    char* ip = src.data();
    char* op = dst.data();
    size_t il = src.size(), ol = dst.size();
    const bool ok = iconv(cd, &ip, &il, &op, &ol) != static_cast<size_t>(-1) && il == 0;
    iconv_close(cd);
    if (ok) out->assign(dst.data(), static_cast<size_t>(op - dst.data()));
    return ok;
}

}  // namespace

// No window system here: the text goes to standard error and the trace, never blocking. A
// UTF-8 terminal gets the text decoded; pipes and files get the GBK bytes as they are.
void ShowMessageBox(const char* gbkText) {
    const char* text = gbkText ? gbkText : "";
    std::string decoded;
    if (StderrIsUtf8Terminal() && GbkToUtf8(text, &decoded)) text = decoded.c_str();
    fprintf(stderr, "PVX message: %s\n", text);
    PVX_DEBUG_TRACE(gbkText ? gbkText : "");
}

bool PumpMessages(const std::atomic<bool>&) {
    return true;
}

}  // namespace pvx::platform
