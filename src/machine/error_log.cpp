/*
 * Turns an error text into one log and trace line that gives the error's name and the condition
 * behind it. NoteErrorCondition parks a condition under the operator text and LogErrorEvent takes
 * it out by the same text, so the note has to come before the event. The two may run on different
 * threads and share only the note queue and its mutex. The remaining functions just format
 * condition strings.
 */
#include "machine/error_log.h"

#include <cstdio>
#include <deque>
#include <mutex>

#include "PVX_errors.h"
#include "log/log_file.h"
#include "platform/clock.h"
#include "platform/trace.h"

namespace pvx {
namespace {

constexpr size_t kMaxNotes = 8;
// A note whose event did not follow within this time is not that event's.
constexpr uint64_t kNoteLifeMs = 5000;
constexpr size_t kReplySize = 64;

std::mutex g_NotesLock;
struct Note {
    std::string text, condition;
    uint64_t atMs;
};
std::deque<Note> g_Notes;  // oldest first

// Removes and returns the oldest remaining note with exactly this text, so one note serves one
// event and equal texts are used up in the order they were noted.
std::string TakeCondition(const char* text) {
    const uint64_t now = platform::MonotonicMs();
    std::lock_guard<std::mutex> lk(g_NotesLock);
    while (!g_Notes.empty() && now - g_Notes.front().atMs > kNoteLifeMs) g_Notes.pop_front();
    for (auto it = g_Notes.begin(); it != g_Notes.end(); ++it) {
        if (it->text == text) {
            // Moved out first, because erase destroys the note.
            std::string condition = std::move(it->condition);
            g_Notes.erase(it);
            return condition;
        }
    }
    return "";
}

}  // namespace

void NoteErrorCondition(const char* text, std::string condition) {
    std::lock_guard<std::mutex> lk(g_NotesLock);
    if (g_Notes.size() >= kMaxNotes) g_Notes.pop_front();
    g_Notes.push_back({text, std::move(condition), platform::MonotonicMs()});
}

void LogErrorEvent(const char* text) {
    const PVX_ERROR_ID id =
        PVX_ErrorFromEvent(PVX_EVENT_TYPE_ERROR, 1, PVX_EVENT_ERROR, text != nullptr ? text : "");
    std::string condition = text != nullptr ? TakeCondition(text) : std::string();
    // An empty noted condition counts as none.
    if (condition.empty()) condition = PVX_ErrorTextEn(id);
    const std::string line = std::string("ErrorEvent ") + PVX_ErrorName(id) + ": " + condition;
    PVX_MLOG("%s\n", line.c_str());
    PVX_DEBUG_TRACE((line + "\n").c_str());
    platform::FlushTrace();  // readers (the service tool) find it when the event arrives
}

std::string ReportedFailureCondition(uint8_t completionByte) {
    char s[80];
    std::snprintf(s, sizeof s, "controller reported failure (completion byte 0x%02X)",
                  completionByte);
    return s;
}

std::string NoCompletionCondition(uint32_t waitedMs, uint64_t replies, uint64_t bytesRejected) {
    char s[120];
    // Rounds to the nearest second: 1499 ms gives 1, 1500 ms gives 2.
    const unsigned seconds = (waitedMs + 500) / 1000;
    const auto n = static_cast<unsigned long long>(replies);
    if (replies == 0 && bytesRejected > 0) {
        // Rounds up, so a fragment still counts: 1 byte gives 1 and 65 bytes give 2.
        const auto rejected =
            static_cast<unsigned long long>((bytesRejected + kReplySize - 1) / kReplySize);
        std::snprintf(s, sizeof s, "replies rejected as garbage (%llu)", rejected);
    } else if (replies == 0) {
        std::snprintf(s, sizeof s, "no status reply for %u s (0 replies since the move started)",
                      seconds);
    } else {
        std::snprintf(s, sizeof s, "no completion for %u s (%llu replies since the move started)",
                      seconds, n);
    }
    return s;
}

}  // namespace pvx
