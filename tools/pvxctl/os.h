// The few operating-system services pvxctl uses: Ctrl-C, terminals, environment, folders and
// the GBK decoder. Thread rules: InterruptRequested may be read from any thread; the rest is
// called on the main thread.
#pragma once
#include <string>

namespace pvxctl::os {

// Installs the SIGINT/SIGTERM handler that sets the interrupt flag (system calls are not
// restarted, so a blocking read of stdin ends too).
void InstallInterruptHandler();
bool InterruptRequested();
void ClearInterrupt();

bool StdinIsTerminal();
bool StdoutIsTerminal();

void SetEnv(const std::string& name, const std::string& value);
std::string GetEnv(const std::string& name);  // empty when unset
std::string CurrentDir();
// Folder of the running executable.
std::string ExecutableDir();
// True where a serial device path can stand in for a COM port (Linux: PVX_COM_DIR links).
bool DevicePortsLinkable();
bool ChangeDir(const std::string& dir);

// Reads the terminal's character set from the locale (on Windows: switches the console to
// UTF-8); call once at start, before any thread.
void InitTerminalCharset();
// GBK (code page 936) bytes to the terminal's character set (UTF-8 when the locale names no
// multibyte set). False when the bytes do not decode; *out is then untouched.
bool GbkToTerminal(const std::string& gbk, std::string* out);
// GBK bytes to UTF-8 (JSON output). False when the bytes do not decode.
bool GbkToUtf8(const std::string& gbk, std::string* out);

}  // namespace pvxctl::os
