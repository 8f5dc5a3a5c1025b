/*
 * Cuts a byte stream into lines and hands them on one at a time. Fed bytes gather in a fixed
 * buffer until a terminator, a flush or, with no terminator set, the end of the feed completes a
 * line. Each piece then goes either to the callback or to a FIFO queue that TakeLine empties.
 * Outgoing text is narrowed to bytes and passed to the derived channel's Send.
 */
#include "io/cmmio.h"

#include <cstring>
#include <cwchar>

namespace pvx {

CMMIO::CMMIO() {
    // A derived override cannot run yet during base construction, so the call names this class's
    // version.
    CMMIO::Reset();
}

CMMIO::~CMMIO() {
    FreeLines();
}

void CMMIO::Reset() {
    m_Terminator = 0;
    m_UseTerminator = 0;
    m_LineLength = 0;
    m_LastLine[0] = 0;
    FreeLines();
    m_LineCallback = nullptr;
}

// Frees iteratively, so a long queue does not recurse through the node destructors.
void CMMIO::FreeLines() {
    m_TakenLine.reset();
    std::unique_ptr<LineNode> node = std::move(m_LineQueue.head);
    while (node) node = std::move(node->next);
    m_LineQueue.tail = nullptr;
    m_LineCount = 0;
}

int CMMIO::Close() {
    FreeLines();
    return 1;
}

int CMMIO::Open() {
    return 0;
}

int CMMIO::TakeLine(char* destination) {
    // The text of the last taken line stays owned here until the next TakeLine, which drops it
    // even when the queue is empty.
    m_TakenLine.reset();
    // An empty queued line also returns 0, but it leaves the queue and lowers LineCount.
    if (!m_LineQueue.head) return 0;
    std::unique_ptr<LineNode> node = std::move(m_LineQueue.head);
    m_LineQueue.head = std::move(node->next);
    if (!m_LineQueue.head) m_LineQueue.tail = nullptr;
    --m_LineCount;
    int length = node->length;
    if (destination) memcpy(destination, node->text.get(), static_cast<size_t>(length) + 1);
    m_TakenLine = std::move(node->text);
    return length;
}

int CMMIO::PeekLineLength() {
    return m_LineQueue.head ? m_LineQueue.head->length : 0;
}

void CMMIO::SetTerminator(char terminator) {
    m_Terminator = terminator;
    m_UseTerminator = 1;
}

void CMMIO::FeedBytes(const uint8_t* bytes, int count, int flush) {
    if (count < 0 || (!bytes && count > 0)) return;  // -1: nothing to feed
    for (int i = 0; i < count; ++i) {
        char c = static_cast<char>(bytes[i]);
        // The area keeps one byte for the NUL: bytes that would pass it are dropped.
        if (m_LineLength < kLineBufferSize - 1) m_LineBuffer[m_LineLength++] = c;
        bool last = i == count - 1;
        // With CR as terminator and no flush, feeding A CR B delivers "A" and leaves B in the
        // buffer for the next feed; with flush, B is delivered as well.
        bool complete =
            (m_UseTerminator && c == m_Terminator) || (!m_UseTerminator && last) || (flush && last);
        if (complete) DeliverLine();
    }
    if (flush && count == 0 && m_LineLength > 0) DeliverLine();
}

void CMMIO::DeliverLine() {
    m_LineBuffer[m_LineLength] = 0;
    int length = m_LineLength;
    m_LineLength = 0;
    if (!m_UseTerminator) {
        DeliverPiece(m_LineBuffer, length);
        return;
    }
    // Pieces end at each terminator (not included); a non-empty remainder is a piece too.
    int start = 0;
    for (int i = 0; i < length; ++i) {
        if (m_LineBuffer[i] == m_Terminator) {
            DeliverPiece(m_LineBuffer + start, i - start);
            start = i + 1;
        }
    }
    if (start < length) DeliverPiece(m_LineBuffer + start, length - start);
}

void CMMIO::DeliverPiece(const char* bytes, int length) {
    auto text = std::make_unique<char[]>(static_cast<size_t>(length) + 1);
    memcpy(text.get(), bytes, static_cast<size_t>(length));
    text[static_cast<size_t>(length)] = 0;
    // The text is freed on return, so the callback must copy what it wants to keep. Queue, count
    // and m_LastLine stay untouched on this path.
    if (m_LineCallback) {
        m_LineCallback(text.get());
        return;
    }
    // A piece has at most kLineBufferSize - 1 bytes, so it fits here with its NUL.
    memcpy(m_LastLine, text.get(), static_cast<size_t>(length) + 1);
    auto node = std::make_unique<LineNode>();
    node->length = length;
    node->text = std::move(text);
    LineNode* raw = node.get();
    if (m_LineQueue.tail) {
        m_LineQueue.tail->next = std::move(node);
    } else {
        m_LineQueue.head = std::move(node);
    }
    m_LineQueue.tail = raw;
    ++m_LineCount;
}

std::wstring CMMIO::GetName() {
    return m_Name;
}

int CMMIO::SendText(const wchar_t* text, int flag) {
    uint8_t bytes[kSendTextMaxChars];
    int n = 0;
    if (text) {
        while (n < kSendTextMaxChars && text[n] != 0) {
            bytes[n] = static_cast<uint8_t>(static_cast<uint32_t>(text[n]) & 0xFF);
            ++n;
        }
    }
    return Send(bytes, n, flag);
}

}  // namespace pvx
