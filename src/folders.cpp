/*
 * Remembers the module's file name and derives the plug-in's folders from it. The name is stored
 * once under a lock; each folder request copies it under the same lock and works out the path
 * afterwards, without asking the system again.
 */
#include "folders.h"

#include <algorithm>
#include <mutex>

#include "platform/platform.h"
#include "text.h"

std::atomic<void*> MODULE_HANDLE{nullptr};

namespace {

constexpr std::size_t MODULE_NAME_CAPACITY = 1024;

struct ModuleName {
    std::mutex lock;
    std::u16string units;
};

ModuleName& module_name() {
    // Never destroyed: threads may still use it while the process ends.
    static ModuleName& name = *new ModuleName;
    return name;
}

} // namespace

void store_module_handle(void* module) {
    MODULE_HANDLE.store(module);
    store_module_file_name(platform::module_file_name(module, MODULE_NAME_CAPACITY));
}

void store_module_file_name(std::u16string file_name) {
    std::lock_guard guard(module_name().lock);
    module_name().units = std::move(file_name);
}

std::filesystem::path module_dir_of(const std::u16string& file_name) {
    // A buffer of 1024 units holds 1023 and the terminating null, so a longer name given directly
    // is cut to the same length.
    const std::u16string name = file_name.substr(0, std::min<std::size_t>(file_name.size(), MODULE_NAME_CAPACITY - 1));
    if (name.empty()) return {};
    const std::filesystem::path path = path_from_utf8(utf16_to_utf8(name));
    if (!path.has_parent_path()) return {};
    return path.parent_path();
}

std::filesystem::path module_dir() {
    std::u16string units;
    {
        // Held only for the copy, so the path conversion does not block other threads.
        std::lock_guard guard(module_name().lock);
        units = module_name().units;
    }
    return module_dir_of(units);
}

std::filesystem::path data_dir() {
    return module_dir() / "palvoradio";
}

std::filesystem::path logos_dir() {
    return module_dir() / "palvoradio" / "logos";
}
