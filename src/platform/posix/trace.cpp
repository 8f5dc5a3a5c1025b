/*
 * Sends trace texts to the shared buffered writer, which calls back into the open, write and close
 * functions here at each flush.
 */
#include "platform/trace.h"

#include <fcntl.h>
#include <pthread.h>
#include <stdlib.h>
#include <unistd.h>

#include "platform/trace_file.h"

namespace pvx::platform {

// No debugger channel here: the texts go to $PVX_TRACE only.
void DebugTrace(const char* text, const char*, int) {
    const char* path = getenv("PVX_TRACE");
    if (!path || !text) return;
    TraceFileAppend(path, text);
}

intptr_t TraceFileOpen(const std::string& path) {
    // A failed open yields -1, the value the writer tests before dropping its lines.
    return open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
}

void TraceFileWrite(intptr_t file, const char* data, size_t n) {
    while (n > 0) {
        ssize_t w = write(static_cast<int>(file), data, n);
        // Short writes continue with the remaining bytes; an error or zero count abandons them.
        if (w <= 0) return;
        data += w;
        n -= static_cast<size_t>(w);
    }
}

void TraceFileClose(intptr_t file) {
    close(static_cast<int>(file));
}

bool TraceJoinAtUnload() {
    // True lets the exit guard join the timer thread and then delete the writer.
    return true;
}

void NameThisThread(const char* name) {
    pthread_setname_np(pthread_self(), name);
}

}  // namespace pvx::platform
