// Keeps the library's own module loaded while its threads may run: a host that unloads it
// without PVX_SHUTDOWM must not unmap code that a library thread is executing.
#pragma once

namespace pvx::platform {

// Takes one extra reference on the library's module; true when it holds one afterwards.
bool PinModule();
// Drops the reference PinModule took. Only from a host thread inside an export, so that the
// host's own reference keeps the module loaded while the call returns.
void UnpinModule();

}  // namespace pvx::platform
