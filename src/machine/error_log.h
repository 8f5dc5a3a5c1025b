// One line per event 500 in the motion log and the trace: the error's identifier from the
// catalogue (PVX_errors.h) and the condition behind it, so conditions that share one operator
// text can be told apart. The event the host receives does not change.
// Thread rules: every function from any thread; the noted conditions are guarded by one mutex.
#pragma once
#include <cstdint>
#include <string>

namespace pvx {

// The condition the next event 500 with this text reports (from whichever thread delivers
// it, within a few seconds). Notes not taken are bounded: the oldest is dropped.
void NoteErrorCondition(const char* text, std::string condition);

// Writes "ErrorEvent <ID>: <condition>" for an event 500 being delivered and flushes the
// trace; the condition noted for its text, else the catalogue's English text.
void LogErrorEvent(const char* text);

// Conditions of a positioning move that did not complete.
std::string ReportedFailureCondition(uint8_t completionByte);
// No completion within waitedMs: silent when no reply and no byte came, garbage when bytes
// came but no reply was accepted (rejected counts 64-byte replies' worth of them).
std::string NoCompletionCondition(uint32_t waitedMs, uint64_t replies, uint64_t bytesRejected);

}  // namespace pvx
