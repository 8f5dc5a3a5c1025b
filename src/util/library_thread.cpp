#include "util/library_thread.h"

#include <algorithm>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace pvx {

namespace {

// A table rather than thread-locals: thread-local storage of a library that hosts load and
// unload trips up tools that scan every thread's storage (and mingw-w64's thread-local
// destructors run after a DLL's code may be gone).
struct LibraryThread {
    std::thread::id id;
    std::vector<std::function<void()>> atEnd;
};

std::mutex g_Lock;
std::vector<LibraryThread> g_Threads;

std::vector<LibraryThread>::iterator Find(std::thread::id id) {
    return std::find_if(g_Threads.begin(), g_Threads.end(),
                        [id](const LibraryThread& t) { return t.id == id; });
}

}  // namespace

void MarkLibraryThread() {
    std::lock_guard<std::mutex> lk(g_Lock);
    if (Find(std::this_thread::get_id()) == g_Threads.end()) {
        g_Threads.push_back(LibraryThread{std::this_thread::get_id(), {}});
    }
}

bool OnLibraryThread() {
    std::lock_guard<std::mutex> lk(g_Lock);
    return Find(std::this_thread::get_id()) != g_Threads.end();
}

void DeferToThreadEnd(std::function<void()> work) {
    std::lock_guard<std::mutex> lk(g_Lock);
    auto it = Find(std::this_thread::get_id());
    if (it != g_Threads.end()) it->atEnd.push_back(std::move(work));
}

void RunThreadEndWork() {
    std::vector<std::function<void()>> work;
    {
        std::lock_guard<std::mutex> lk(g_Lock);
        auto it = Find(std::this_thread::get_id());
        if (it == g_Threads.end()) return;
        work = std::move(it->atEnd);
        g_Threads.erase(it);
    }
    for (auto& w : work) w();
}

}  // namespace pvx
