// Base folder, directory creation and file existence.
#pragma once
#include <cstdio>
#include <string>

namespace pvx::platform {

// Separator used when joining paths on this platform.
extern const char kPathSeparator;

// Folder of the host's executable (no trailing separator), or $PVX_BASE_DIR when set.
std::string BaseDir();
// Creates one directory; returns true when it now exists, *created tells whether it was made.
bool MakeDir(const std::string& path, bool* created);
// True when the file's attributes can be read.
bool FileExists(const std::string& path);
// Opens a file (a UTF-8 path, as BaseDir gives it) for binary appending; null on failure.
std::FILE* OpenForAppend(const std::string& path);
// Value of an environment variable, empty when unset.
std::string GetEnv(const char* name);

}  // namespace pvx::platform
