#!/usr/bin/env bash
# Checks that a built libPVX.so or PVX.dll exports exactly the names of the .def file,
# and that the DLL imports only system DLLs.
set -euo pipefail
lib=$1
def=$2
want=$(awk '/^    PVX_/ {print $1}' "$def" | sort)
case "$lib" in
*.dll)
    dump=$(x86_64-w64-mingw32-objdump -p "$lib")
    have=$(echo "$dump" | awk '/\[Ordinal\/Name Pointer\] Table/ {t=1; next} t && /^[ \t]*\[/ {print $NF; next} t {t=0}' | sort)
    imports=$(echo "$dump" | awk '/DLL Name:/ {print toupper($3)}' | sort -u)
    allowed='^(KERNEL32|USER32|WS2_32|HID|SETUPAPI|DINPUT8|WINMM|MSVCRT|ADVAPI32|OLE32|API-MS-WIN-CRT-[A-Z0-9-]+|UCRTBASE)\.DLL$'
    bad=$(echo "$imports" | grep -v -E "$allowed" || true)
    if [ -n "$bad" ]; then
        echo "non-system imports: $bad"
        exit 1
    fi
    ;;
*)
    have=$(nm -D --defined-only "$lib" | awk '{print $NF}' | grep -v -E '^_(init|fini|edata|end|_bss_start)$|^__bss_start$|^_edata$|^_end$' | sort)
    ;;
esac
if [ "$want" != "$have" ]; then
    diff <(echo "$want") <(echo "$have") || true
    echo "export table differs"
    exit 1
fi
echo "$(echo "$have" | wc -l) exports OK"
