#pragma once
// The plug-in's folders, derived from the DLL's own file name.
#include <atomic>
#include <filesystem>
#include <string>

// MODULE_HANDLE: stored by the entry point at attach before anything else.
extern std::atomic<void*> MODULE_HANDLE;

// Stores the handle and reads the module's file name once. Asking Windows for
// it takes the loader lock, which the detach holds while it waits for the
// plug-in's threads: a thread that asked then would never end.
void store_module_handle(void* module);
// The module file name every folder derives from, as GetModuleFileNameW gives
// it (tests put the plug-in's folders in a folder of their own).
void store_module_file_name(std::u16string file_name);

// The folder of a module file name as GetModuleFileNameW gives it: cut to
// 1023 units, then its parent; empty when it has none.
std::filesystem::path module_dir_of(const std::u16string& file_name);

std::filesystem::path module_dir();
std::filesystem::path data_dir();  // module_dir()/palvoradio
std::filesystem::path logos_dir(); // module_dir()/palvoradio/logos
