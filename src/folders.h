#pragma once
// The plug-in's folders, derived from the DLL's own file name on every use.
#include <atomic>
#include <filesystem>

// MODULE_HANDLE: stored by the entry point at attach before anything else.
extern std::atomic<void*> MODULE_HANDLE;

std::filesystem::path module_dir();
std::filesystem::path data_dir();  // module_dir()/palvoradio
std::filesystem::path logos_dir(); // module_dir()/palvoradio/logos
