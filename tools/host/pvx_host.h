// Loads the PVX library the way a host does (dlopen / LoadLibraryW) and resolves all 93
// exports by name. Used by the tests, the benchmarks and pvxctl.
#pragma once
#include <string>

#include "PVX.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace pvxhost {

class Library {
  public:
#define PVX_EXPORT(name) decltype(&::name) name = nullptr;
#include "pvx_export_list.inc"
#undef PVX_EXPORT

    Library() = default;
    ~Library() {
        Close();
    }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    // Loads the library at path; false with error() set when it or any export is missing.
    bool Open(const std::string& path) {
        Close();
#ifdef _WIN32
        std::wstring w(path.begin(), path.end());
        handle_ = LoadLibraryW(w.c_str());
        if (handle_ == nullptr) {
            error_ = "cannot load " + path;
            return false;
        }
#else
        handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle_ == nullptr) {
            const char* e = dlerror();
            error_ = e ? e : ("cannot load " + path);
            return false;
        }
#endif
        missing_ = 0;
#define PVX_EXPORT(name)                                    \
    name = reinterpret_cast<decltype(name)>(Symbol(#name)); \
    if (name == nullptr) {                                  \
        ++missing_;                                         \
        error_ = "missing export " #name;                   \
    }
#include "pvx_export_list.inc"
#undef PVX_EXPORT
        return missing_ == 0;
    }

    void Close() {
        if (handle_ == nullptr) return;
#ifdef _WIN32
        FreeLibrary(static_cast<HMODULE>(handle_));
#else
        dlclose(handle_);
#endif
        handle_ = nullptr;
    }

    bool IsOpen() const {
        return handle_ != nullptr;
    }
    const std::string& error() const {
        return error_;
    }
    int missing() const {
        return missing_;
    }

  private:
    void* Symbol(const char* name) {
#ifdef _WIN32
        return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
#else
        return dlsym(handle_, name);
#endif
    }

#ifdef _WIN32
    HMODULE handle_ = nullptr;
#else
    void* handle_ = nullptr;
#endif
    std::string error_;
    int missing_ = 0;
};

}  // namespace pvxhost
