// A network light board: a TCP server on one IPv4 address (tests use 127.0.0.x, one address per
// board) that accepts the library's connection, records every 64-byte frame and answers each one.
// Answer: 64 bytes, byte 0 = 5 (input report), bytes 1..4 = the input value, 32-bit big-endian
// (byte 2 = the low byte of that value for a kind-8 board, see SetKind8).
// Thread rules: every public call is thread-safe; one server thread does all socket work.
// Every wait is bounded; Stop() always completes and is called by the destructor.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "pvxsim/frame_log.h"

namespace pvxsim {

class LightBoard {
  public:
    // port 0 picks a free port (unit tests); the library always connects to 8088.
    explicit LightBoard(std::string address = "127.0.0.2", uint16_t port = 8088);
    ~LightBoard();
    LightBoard(const LightBoard&) = delete;
    LightBoard& operator=(const LightBoard&) = delete;

    // Binds (SO_REUSEADDR), listens and starts the server thread.
    bool Start(std::string* error = nullptr);
    void Stop();
    bool Running() const;

    const std::string& Address() const { return address_; }
    uint16_t Port() const;  // the bound port (useful with port 0)

    FrameLog& Frames() { return frames_; }
    const FrameLog& Frames() const { return frames_; }

    // Input value carried by every reply.
    void SetInputs(uint32_t value);
    // Kind-8 layout of the reply: byte 2 = low byte of the input value, bytes 1, 3, 4 = 0.
    void SetKind8(bool kind8);
    // Every answer leaves ms after its frame arrived (the TCP and board delay); 0: at once.
    void SetReplyDelayMs(int ms);
    // Silent: frames are read and recorded, never answered.
    void SetSilent(bool silent);
    // Closes the library's connection now (the board keeps listening).
    void CloseConnection();
    // Closes only the board's sending side (FIN): frames are still read and recorded, never
    // answered.
    void HalfClose();
    // Refuse: new connections are accepted and closed at once.
    void SetRefuse(bool refuse);
    // Not reading: the connection is left unread (so never answered); the library's data piles
    // up in the socket buffers. Reading resumes with false.
    void SetNotReading(bool not_reading);
    // Drops the library's connection with a reset (RST) instead of an orderly close.
    void ResetConnection();
    // The next answer is cut after its first kCutReplyBytes bytes, then the connection closed.
    void CloseMidReply();
    static constexpr size_t kCutReplyBytes = 3;

    bool Connected() const;
    uint64_t Connections() const;  // connections accepted so far

    // Replay (CaptureReplay), set before Start: asked on the server thread for each frame what
    // the board does instead of its own answer.
    enum class Answer { kEmulate, kSend, kSilent, kSendAndClose };
    using AnswerHook = std::function<Answer(const uint8_t* frame, int64_t time_us,
                                            std::vector<uint8_t>* reply, int* delay_ms)>;
    void SetAnswerHook(AnswerHook hook);
    uint64_t RepliesSent() const;
    // Waits until a client is connected; false on timeout.
    bool WaitConnected(int timeout_ms) const;

  private:
    class Impl;
    std::string address_;
    FrameLog frames_;
    std::unique_ptr<Impl> impl_;
};

}  // namespace pvxsim
