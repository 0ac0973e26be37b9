// The shared library's entry on Linux: load and unload stand in for process
// attach and detach (an unload by dlclose, never "the process is ending").
#include "platform/platform.h"
#include "plugin/lifecycle.h"

namespace {

void* own_module() {
    static int marker;
    return platform::module_of_address(&marker).value_or(nullptr);
}

__attribute__((constructor)) void on_load() {
    dll_main(own_module(), PROCESS_ATTACH, nullptr);
}

__attribute__((destructor)) void on_unload() {
    dll_main(own_module(), PROCESS_DETACH, nullptr);
}

} // namespace
