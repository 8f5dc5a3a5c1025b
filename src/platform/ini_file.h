// Whole profile (INI) files as bytes, for the checks the readers of platform/ini.h do not
// make: whether a file can be read at all, and what it holds.
#pragma once
#include <cstddef>
#include <string>

namespace pvx::platform {

// Longest profile file read; a configuration is a few kB.
inline constexpr size_t kMaxIniFileBytes = 1 << 20;

// The bytes of a regular file of at most kMaxIniFileBytes; false when it cannot be opened or
// read (missing, a folder or device, no permission, too long).
bool ReadIniFileBytes(const std::string& path, std::string* bytes);

}  // namespace pvx::platform
