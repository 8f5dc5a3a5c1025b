#include "util/library_thread.h"

#include <utility>
#include <vector>

namespace pvx {

namespace {
using WorkList = std::vector<std::function<void()>>;
// Plain thread-locals only: a DLL built with mingw-w64 must not register thread-local
// destructors, which run after its code may be gone.
thread_local bool t_OnLibraryThread = false;
thread_local WorkList* t_AtThreadEnd = nullptr;
}  // namespace

void MarkLibraryThread() {
    t_OnLibraryThread = true;
}

bool OnLibraryThread() {
    return t_OnLibraryThread;
}

void DeferToThreadEnd(std::function<void()> work) {
    if (t_AtThreadEnd == nullptr) t_AtThreadEnd = new WorkList();
    t_AtThreadEnd->push_back(std::move(work));
}

void RunThreadEndWork() {
    WorkList* work = t_AtThreadEnd;
    t_AtThreadEnd = nullptr;
    if (work == nullptr) return;
    for (auto& w : *work) w();
    delete work;
}

}  // namespace pvx
