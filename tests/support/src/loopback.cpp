/*
 * Finds a listening address by trial: it draws a random loopback address, tries to bind and
 * listen, and draws again on failure, up to 64 times. The caller owns the returned descriptor.
 */
#include "support/loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <random>

namespace pvx::test {

int ListenOnFreeLoopback(uint16_t port, int backlog, std::string* address) {
    std::mt19937 rng(std::random_device{}());
    // Starting at 1 keeps the second octet from being 0, so no draw lands in 127.0.0.x.
    std::uniform_int_distribution<int> octet(1, 254);
    for (int attempt = 0; attempt < 64; ++attempt) {
        const std::string ip = "127." + std::to_string(octet(rng)) + "." +
                               std::to_string(octet(rng)) + "." + std::to_string(octet(rng));
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = inet_addr(ip.c_str());
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        // Another address would not help when no socket can be made, so this ends the search.
        if (fd < 0) return -1;
        int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0 &&
            listen(fd, backlog) == 0) {
            *address = ip;
            return fd;
        }
        close(fd);
    }
    return -1;
}

}  // namespace pvx::test
