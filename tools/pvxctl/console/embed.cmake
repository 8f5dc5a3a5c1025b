# Writes OUT, a C++ source holding the files of WEB_DIR as byte arrays (see web_files.h).
# cmake -DWEB_DIR=... -DOUT=... -P embed.cmake
file(GLOB files RELATIVE ${WEB_DIR} ${WEB_DIR}/*)
list(SORT files)
set(arrays "")
set(table "")
set(i 0)
foreach(name IN LISTS files)
    file(READ ${WEB_DIR}/${name} hex HEX)
    string(LENGTH "${hex}" hexlen)
    math(EXPR size "${hexlen} / 2")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    string(REGEX REPLACE "((0x..,){24})" "\\1\n" bytes "${bytes}")
    set(mime "application/octet-stream")
    if(name MATCHES "\\.html$")
        set(mime "text/html; charset=utf-8")
    elseif(name MATCHES "\\.css$")
        set(mime "text/css; charset=utf-8")
    elseif(name MATCHES "\\.js$")
        set(mime "text/javascript; charset=utf-8")
    elseif(name MATCHES "\\.svg$")
        set(mime "image/svg+xml")
    endif()
    string(APPEND arrays "const unsigned char kFile${i}[] = {\n${bytes}0};\n")
    string(APPEND table "    {\"${name}\", \"${mime}\", kFile${i}, ${size}},\n")
    math(EXPR i "${i} + 1")
endforeach()
set(text "// Generated from tools/pvxctl/console/web by embed.cmake; do not edit.
#include \"console/web_files.h\"

namespace pvxctl::console {
namespace {
${arrays}
const WebFile kFiles[] = {
${table}};
}  // namespace

const WebFile* FindWebFile(const std::string& name) {
    for (const WebFile& f : kFiles)
        if (name == f.name) return &f;
    return nullptr;
}

}  // namespace pvxctl::console
")
# Only rewrite on change, so an unchanged page does not rebuild pvxctl.
if(EXISTS ${OUT})
    file(READ ${OUT} old)
    if(old STREQUAL text)
        return()
    endif()
endif()
file(WRITE ${OUT} "${text}")
