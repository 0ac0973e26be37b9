#include "folders.h"

#include <algorithm>

#include "platform/platform.h"

std::atomic<void*> MODULE_HANDLE{nullptr};

namespace {
constexpr std::size_t MODULE_NAME_CAPACITY = 1024;
}

std::filesystem::path module_dir() {
    const std::u16string units = platform::module_file_name(MODULE_HANDLE.load(), MODULE_NAME_CAPACITY);
    const std::u16string name = units.substr(0, std::min<std::size_t>(units.size(), MODULE_NAME_CAPACITY - 1));
    if (name.empty()) return {};
    const std::filesystem::path path(name);
    if (!path.has_parent_path()) return {};
    return path.parent_path();
}

std::filesystem::path data_dir() {
    return module_dir() / "palvoradio";
}

std::filesystem::path logos_dir() {
    return module_dir() / "palvoradio" / "logos";
}
