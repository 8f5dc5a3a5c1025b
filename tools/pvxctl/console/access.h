// Who may use the console: listen addresses, the loopback rule and the access token.
// Pure functions, thread-safe.
#pragma once
#include <string>

namespace pvxctl::console {

// "HOST:PORT" or "[V6]:PORT" into its parts; port 0..65535. False when malformed.
bool ParseAddress(const std::string& text, std::string* host, int* port);
// A Host header: a name or IPv4 address, or [IPv6], with an optional :PORT (0..65535);
// nothing else. False when malformed.
bool ParseHostHeader(const std::string& text, std::string* host);
// True for 127.0.0.0/8, ::1 and "localhost": addresses no other machine reaches.
bool IsLoopback(const std::string& host);
// 32 hex digits from the system's random source.
std::string NewToken();
// Compares in time that depends on the lengths only, not on where the texts differ.
bool SameToken(const std::string& given, const std::string& expected);

}  // namespace pvxctl::console
