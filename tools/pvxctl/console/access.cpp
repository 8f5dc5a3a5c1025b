/*
 * Parses the host and port texts of the console, recognises loopback hosts, and makes and compares
 * access tokens. The functions keep no state between calls, and the two parsers write their
 * outputs only when the whole text is accepted.
 */
#include "console/access.h"

#include <cstdio>
#include <random>

namespace pvxctl::console {

// The port is required. An IPv6 host needs brackets: "[::1]:8080" gives ::1 and 8080, while
// "::1:8080" is refused.
bool ParseAddress(const std::string& text, std::string* host, int* port) {
    std::string h, p;
    if (!text.empty() && text[0] == '[') {
        const size_t close = text.find(']');
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':')
            return false;
        h = text.substr(1, close - 1);
        p = text.substr(close + 2);
    } else {
        const size_t colon = text.rfind(':');
        // A second colon outside brackets would leave the border between host and port unclear.
        if (colon == std::string::npos || text.find(':') != colon) return false;
        h = text.substr(0, colon);
        p = text.substr(colon + 1);
    }
    // At most five digits keep value at 99999 or less, so the sum below cannot overflow before the
    // range test.
    if (h.empty() || p.empty() || p.size() > 5) return false;
    int value = 0;
    for (char c : p) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    if (value > 65535) return false;
    *host = h;
    *port = value;
    return true;
}

// Here the port may be absent. It is checked but not returned, and the brackets are removed from
// the host.
bool ParseHostHeader(const std::string& text, std::string* host) {
    std::string h, rest;
    if (!text.empty() && text[0] == '[') {
        const size_t close = text.find(']');
        if (close == std::string::npos) return false;
        h = text.substr(1, close - 1);
        rest = text.substr(close + 1);
        if (h.find_first_not_of("0123456789abcdefABCDEF:.") != std::string::npos) return false;
    } else {
        const size_t colon = text.find(':');
        h = text.substr(0, colon);
        rest = colon == std::string::npos ? "" : text.substr(colon);
        if (h.find_first_not_of(
                "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-") !=
            std::string::npos)
            return false;
    }
    if (h.empty()) return false;
    if (!rest.empty()) {
        // A colon with nothing after it leaves p empty and is refused.
        const std::string p = rest.substr(1);
        if (rest[0] != ':' || p.empty() || p.size() > 5 ||
            p.find_first_not_of("0123456789") != std::string::npos || std::stoi(p) > 65535)
            return false;
    }
    *host = h;
    return true;
}

bool IsLoopback(const std::string& host) {
    if (host == "localhost" || host == "::1") return true;
    unsigned a = 0, b = 0, c = 0, d = 0;
    char tail = 0;
    if (std::sscanf(host.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) != 4) return false;
    return a == 127 && b < 256 && c < 256 && d < 256;
}

std::string NewToken() {
    std::random_device rd;
    std::string t;
    for (int i = 0; i < 4; ++i) {
        char buf[9];
        // Padding with zeros keeps each part at 8 digits, so the token has 32 characters; buf has
        // one more for the terminator.
        std::snprintf(buf, sizeof buf, "%08x", static_cast<unsigned>(rd()));
        t += buf;
    }
    return t;
}

bool SameToken(const std::string& given, const std::string& expected) {
    // Differences are collected and the loop runs to the end of given, so its length does not
    // depend on where the first mismatch is.
    unsigned diff = given.size() == expected.size() ? 0u : 1u;
    for (size_t i = 0; i < given.size(); ++i) {
        // The modulo keeps the index in range when given is longer than expected.
        const unsigned char e =
            expected.empty() ? 0 : static_cast<unsigned char>(expected[i % expected.size()]);
        diff |= static_cast<unsigned char>(given[i]) ^ e;
    }
    // An empty expected token matches nothing, not even an empty given one.
    return diff == 0 && !expected.empty();
}

}  // namespace pvxctl::console
