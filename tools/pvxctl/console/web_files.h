// The console's page: the files of console/web, compiled into pvxctl at build time.
#pragma once
#include <cstddef>
#include <string>

namespace pvxctl::console {

struct WebFile {
    const char* name;  // file name, e.g. "console.js"
    const char* mime;
    const unsigned char* data;
    size_t size;
};

// The file of that name; nullptr when there is none.
const WebFile* FindWebFile(const std::string& name);

}  // namespace pvxctl::console
