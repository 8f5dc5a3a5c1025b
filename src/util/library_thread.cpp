#include "util/library_thread.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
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
    bool ending = false;  // running its end work
};

// The longest a wait for deferred deletions still under way lasts.
constexpr auto kDeferredWait = std::chrono::seconds(2);

struct Table {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<LibraryThread> threads;
};

// Never destroyed: a host that exits without PVX_SHUTDOWM leaves library threads running while
// static objects go away. The vector gives its memory back whenever it empties, so an unload
// after a shutdown leaves nothing allocated.
Table& TheTable() {
    alignas(Table) static unsigned char storage[sizeof(Table)];
    static Table* table = new (storage) Table;
    return *table;
}

std::mutex& g_Lock = TheTable().lock;
std::condition_variable& g_Changed = TheTable().changed;
std::vector<LibraryThread>& g_Threads = TheTable().threads;

std::vector<LibraryThread>::iterator Find(std::thread::id id) {
    return std::find_if(g_Threads.begin(), g_Threads.end(),
                        [id](const LibraryThread& t) { return t.id == id; });
}

bool NothingDeferred() {
    return std::none_of(g_Threads.begin(), g_Threads.end(),
                        [](const LibraryThread& t) { return t.ending || !t.atEnd.empty(); });
}

}  // namespace

void MarkLibraryThread() {
    std::lock_guard<std::mutex> lk(g_Lock);
    if (Find(std::this_thread::get_id()) == g_Threads.end()) {
        g_Threads.push_back(LibraryThread{std::this_thread::get_id(), {}, false});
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

void WaitForThreadEndWork() {
    std::unique_lock<std::mutex> lk(g_Lock);
    g_Changed.wait_for(lk, kDeferredWait, NothingDeferred);
}

bool LibraryThreadsRunning() {
    std::lock_guard<std::mutex> lk(g_Lock);
    return !g_Threads.empty();
}

void RunThreadEndWork() {
    std::vector<std::function<void()>> work;
    {
        std::lock_guard<std::mutex> lk(g_Lock);
        auto it = Find(std::this_thread::get_id());
        if (it == g_Threads.end()) return;
        work.swap(it->atEnd);
        it->ending = true;
    }
    for (auto& w : work) w();
    std::lock_guard<std::mutex> lk(g_Lock);
    auto it = Find(std::this_thread::get_id());
    if (it != g_Threads.end()) g_Threads.erase(it);
    if (g_Threads.empty()) g_Threads.shrink_to_fit();
    g_Changed.notify_all();
}

}  // namespace pvx
