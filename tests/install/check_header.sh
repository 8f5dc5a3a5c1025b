#!/usr/bin/env bash
# Compiles include/PVX.h and include/PVX_errors.h as every C and C++ dialect a host may use, with every compiler found
# (gcc, clang, mingw-w64), warnings as errors; the layout checks inside the header run too.
set -euo pipefail
include=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# Uses each typedef and a prototype so that unused-declaration warnings would show.
cat >"$tmp/use.c" <<'SRC'
#include "PVX.h"
#include "PVX_errors.h"
static int32_t on_event(int32_t type, int32_t subType, int32_t code, char* text, int32_t* reply) {
    (void)type; (void)subType; (void)code; (void)text; (void)reply;
    return 0;
}
int pvx_header_use(void) {
    PFN_PVX_SET_EVENT_CALLBACK set = PVX_SET_EVENT_CALLBACK;
    PFN_PVX_STARTUP start = PVX_STARTUP;
    PVX_EVENT_CALLBACK cb = on_event;
    PVX_EVENT event;
    LampEntry lamp;
    event.code = PVX_EVENT_MOVE_DONE;
    lamp.lampId = 0;
    event.type = PVX_EVENT_TYPE_NOTIFICATION;
    event.subType = 6;
    event.text[0] = 0;
    return (set != 0) + (start != 0) + (cb != 0) + event.code + lamp.lampId + PVX_VERSION +
           (int)PVX_ErrorFromEventRecord(&event) + (PVX_ErrorName(PVX_ERR_MOVE_DONE)[0] != 0) +
           (PVX_ErrorTextEn(PVX_ERR_UNKNOWN)[0] != 0) + (PVX_ErrorRemedy(PVX_ERR_NOT_STARTED)[0] != 0) +
           (PVX_ErrorTextGbk(PVX_ERR_HOME_TIMEOUT)[0] != 0);
}
SRC
cp "$tmp/use.c" "$tmp/use.cpp"
ran=0
check() {  # compiler, source, standards...
    local cc=$1 src=$2
    shift 2
    command -v "$cc" >/dev/null || return 0
    for std in "$@"; do
        "$cc" "-std=$std" -Wall -Wextra -Wpedantic -Werror -I "$include" -c "$src" -o "$tmp/o.o" ||
            { echo "FAILED: $cc -std=$std"; exit 1; }
        ran=$((ran + 1))
    done
}
for cc in gcc clang x86_64-w64-mingw32-gcc-posix; do check "$cc" "$tmp/use.c" c89 c99 c11 c17; done
for cxx in g++ clang++ x86_64-w64-mingw32-g++-posix; do
    check "$cxx" "$tmp/use.cpp" c++98 c++11 c++14 c++17 c++20
done
echo "$ran compilations OK"
