// Listening sockets on loopback for tests that play a network peer (a light board on 8088).
#pragma once
#include <cstdint>
#include <string>

namespace pvx::test {

// Binds and listens on a free 127.a.b.c:port (away from the fixed 127.0.0.x addresses), so
// tests running side by side never share one. Returns the listening descriptor and sets
// *address; -1 when no address was free.
int ListenOnFreeLoopback(uint16_t port, int backlog, std::string* address);

}  // namespace pvx::test
