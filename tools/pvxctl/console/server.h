// The console's HTTP server: cpp-httplib's, with connections taken in so that slow or idle
// clients cannot hold the threads that answer requests.
//
// A connection is first held by one reception thread until its request head is complete;
// only then does a worker thread take it and read the request through a stream of ours. The
// whole request (head and body) must arrive within kRequestMs of the connection, else the
// connection is dropped; once a handler runs, the request has no time limit (streams and
// waited moves run long). One request per connection.
// Thread rules: the handlers run on the workers; RequestRead and PeerClosed are called from a
// handler; Close after stop(), once listen_after_bind returned.
#pragma once
#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace pvxctl::console {

class Server : public httplib::Server {
  public:
    static constexpr int kRequestMs = 5000;
    static constexpr size_t kMaxHeld = 512;  // connections still sending their head

    explicit Server(int workers);
    ~Server() override;

    // The current request was read completely: its time limit ends.
    static void RequestRead();
    // True when the client of the current request has closed its side.
    static bool PeerClosed();
    // Ends the reception and the workers; connections still waiting are closed.
    void Close();

    // Connections dropped because their request did not arrive in time (or too many waited).
    uint64_t Dropped();

  protected:
    bool process_and_close_socket(socket_t sock) override;

  private:
    struct Held {
        socket_t sock;
        int64_t deadlineMs;
        int64_t recheckMs;  // a head seen incomplete is looked at again from then on
    };
    void Reception();
    void Work();

    std::mutex mu_;  // guards everything below
    std::condition_variable readyCv_;
    bool closing_ = false;
    std::atomic<bool> closingFlag_{false};  // closing_, for the connections' reads
    std::vector<Held> held_;
    std::deque<std::pair<socket_t, int64_t>> ready_;  // socket, deadline
    uint64_t dropped_ = 0;
    int wake_[2] = {-1, -1};
    std::thread reception_;
    std::vector<std::thread> workers_;
};

}  // namespace pvxctl::console
