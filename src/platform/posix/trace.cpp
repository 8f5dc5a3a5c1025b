#include "platform/trace.h"

#include <fcntl.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

namespace pvx::platform {

// Appends the text as one line to $PVX_TRACE; a single write keeps concurrent lines whole.
void DebugTrace(const char* text, const char*, int) {
    const char* path = getenv("PVX_TRACE");
    if (!path || !*path || !text) return;
    std::string line(text);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    line.push_back('\n');
    int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) return;
    ssize_t ignored = write(fd, line.data(), line.size());
    (void)ignored;
    close(fd);
}

void NameThisThread(const char* name) {
    pthread_setname_np(pthread_self(), name);
}

}  // namespace pvx::platform
