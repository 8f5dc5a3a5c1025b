// Abstract byte channel with a line-assembly layer (lines cut at a terminator, queued FIFO).
// Thread rules: the owner's thread calls the line-assembly operations; they take no lock.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

namespace pvx {

class CMMIO {
  public:
    static constexpr int kLineBufferSize = 3000;
    static constexpr int kSendTextMaxChars = 2048;
    using LineCallback = void (*)(const char* text);

    CMMIO();

    // Clears the line-assembly state: no terminator, empty queue, no callback.
    virtual void Reset();
    // Frees the taken line and every queued line; returns 1.
    virtual int Close();
    virtual ~CMMIO();
    // Opens the channel; the base has nothing to open and returns 0.
    virtual int Open();
    // Removes the oldest queued line, copies it NUL-terminated to destination when one is
    // given (kLineBufferSize bytes always suffice) and returns its length; 0 when empty.
    virtual int TakeLine(char* destination);
    // Length of the oldest queued line, 0 when none.
    virtual int PeekLineLength();
    // Enables line cutting at the terminator character.
    virtual void SetTerminator(char terminator);
    // Appends bytes to the line being assembled and delivers completed lines; count -1 is
    // ignored; flush non-zero delivers what was fed by the end of the call.
    virtual void FeedBytes(const uint8_t* bytes, int count, int flush);
    // Channel name (empty unless a derived channel sets one).
    virtual std::wstring GetName();
    // Sends the low byte of each of up to kSendTextMaxChars characters of text.
    virtual int SendText(const wchar_t* text, int flag);
    virtual int Send(const uint8_t* bytes, int count, int flag) = 0;
    virtual bool IsOpen() const = 0;

    // Routes completed lines to callback (as text) instead of the queue; null restores it.
    void SetLineCallback(LineCallback callback) { m_LineCallback = callback; }
    int LineCount() const { return m_LineCount; }

    CMMIO(const CMMIO&) = delete;
    CMMIO& operator=(const CMMIO&) = delete;

  protected:
    struct LineNode {
        std::unique_ptr<LineNode> next;
        int length = 0;
        std::unique_ptr<char[]> text;  // NUL-terminated copy
    };

    // Hands one complete piece to the callback or the queue.
    void DeliverPiece(const char* bytes, int length);
    // Delivers the assembled line, split at terminator characters.
    void DeliverLine();
    void FreeLines();

    char m_Terminator = 0;
    int m_UseTerminator = 0;
    char m_LineBuffer[kLineBufferSize] = {};
    int m_LineLength = 0;
    char m_LastLine[kLineBufferSize] = {};
    struct {
        std::unique_ptr<LineNode> head;
        LineNode* tail = nullptr;
    } m_LineQueue;
    std::unique_ptr<char[]> m_TakenLine;
    std::wstring m_Name;
    int m_LineCount = 0;
    LineCallback m_LineCallback = nullptr;
};

}  // namespace pvx
