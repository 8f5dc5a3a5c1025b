#!/usr/bin/env bash
# The project's Debian packages (scripts/packages.txt), for demo.sh, test.sh and .ci/run.
#
#   scripts/packages.sh install TAG...   install what the tagged lines want and is missing
#   scripts/packages.sh missing TAG...   print it, one a line (exit 1 when anything is)
#   scripts/packages.sh list TAG...      print every tagged package, present or not
#
# Installing needs root or password-less sudo; otherwise it prints the exact commands and
# exits 1. Sourced, it defines the same as functions (pvx_packages_install etc.).
pvx_packages_file=${PVX_PACKAGES_FILE:-$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/packages.txt}

# Entries with any of the tags: "NAME" or "locale:NAME", after the ?COMMAND condition.
pvx_packages_list() {
    local line name tag want cond
    while IFS= read -r line || [ -n "$line" ]; do
        line=${line%%#*}
        read -r -a words <<<"$line"
        [ ${#words[@]} -ge 2 ] || continue
        name=${words[0]}
        want=0
        cond=""
        for tag in "${words[@]:1}"; do
            case $tag in
            \?*) cond=${tag#\?} ;;
            *) for t in "$@"; do [ "$t" = "$tag" ] && want=1; done ;;
            esac
        done
        [ $want = 1 ] || continue
        if [ -n "$cond" ] && command -v "$cond" >/dev/null 2>&1; then continue; fi
        echo "$name"
    done <"$pvx_packages_file"
}

pvx_locale_present() {  # de_DE.UTF-8 -> is de_DE.utf8 in `locale -a`?
    local want
    want=$(echo "$1" | tr 'A-Z' 'a-z' | sed 's/utf-8/utf8/')
    locale -a 2>/dev/null | tr 'A-Z' 'a-z' | grep -x "$want" >/dev/null
}

pvx_packages_missing() {
    local name
    for name in $(pvx_packages_list "$@"); do
        case $name in
        locale:*) pvx_locale_present "${name#locale:}" || echo "$name" ;;
        *) dpkg-query -W -f='${Status}\n' "$name" 2>/dev/null | grep -q ' installed$' || echo "$name" ;;
        esac
    done
}

pvx_packages_install() {
    local missing pkgs=() locales=() name sudo=""
    if ! command -v dpkg-query >/dev/null 2>&1; then
        echo "packages: not a Debian system; make sure these are present: $(pvx_packages_list "$@" | tr '\n' ' ')" >&2
        return 0
    fi
    missing=$(pvx_packages_missing "$@")
    [ -n "$missing" ] || return 0
    for name in $missing; do
        case $name in
        locale:*) locales+=("${name#locale:}") ;;
        *) pkgs+=("$name") ;;
        esac
    done
    if [ "$(id -u)" -ne 0 ]; then
        if command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
            sudo=sudo
        else
            echo "missing: $missing" | tr '\n' ' ' >&2
            echo >&2
            echo "install with:" >&2
            [ ${#pkgs[@]} -eq 0 ] ||
                echo "    sudo apt-get install -y --no-install-recommends ${pkgs[*]}" >&2
            for name in "${locales[@]}"; do
                echo "    sudo sed -i 's/^# *\\($name \\)/\\1/' /etc/locale.gen && sudo locale-gen" >&2
            done
            return 1
        fi
    fi
    if [ ${#pkgs[@]} -gt 0 ]; then
        echo "packages: installing ${pkgs[*]}"
        $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -q || return 1
        $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
            "${pkgs[@]}" || return 1
    fi
    for name in "${locales[@]}"; do
        echo "packages: generating the locale $name"
        if ! grep -q "^ *$name " /etc/locale.gen 2>/dev/null; then
            $sudo sed -i "s/^# *\\($name \\)/\\1/" /etc/locale.gen || return 1
            grep -q "^ *$name " /etc/locale.gen || echo "$name ${name#*.}" | $sudo tee -a /etc/locale.gen >/dev/null
        fi
        $sudo locale-gen >/dev/null || return 1
    done
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    set -euo pipefail
    cmd=${1:-}
    shift || true
    case $cmd in
    install) pvx_packages_install "$@" ;;
    missing) m=$(pvx_packages_missing "$@"); [ -z "$m" ] || { echo "$m"; exit 1; } ;;
    list) pvx_packages_list "$@" ;;
    *) echo "usage: $0 install|missing|list TAG..." >&2; exit 2 ;;
    esac
fi
