// The few POSIX calls the shared configuration tests use, for their Windows build (forced
// in with -include). Paths keep their forward slashes, which Windows accepts.
#pragma once
#ifdef _WIN32
#include <direct.h>
#include <io.h>
#include <stdlib.h>
#include <string.h>

static inline int setenv(const char* name, const char* value, int) {
    return _putenv_s(name, value);
}
static inline int unsetenv(const char* name) {
    return _putenv_s(name, "");
}
static inline char* mkdtemp(char* tmpl) {
    if (_mktemp_s(tmpl, strlen(tmpl) + 1) != 0) return nullptr;
    return _mkdir(tmpl) == 0 ? tmpl : nullptr;
}
#endif
