#include "folder_scan.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "path_order.h"
#include "platform/platform.h"
#include "plugin/state.h"
#include "text.h"

namespace {

// The folders a folder of the scan lies in, from its start folder down, by identity.
struct Ancestor {
    std::optional<platform::FolderIdentity> identity;
    std::shared_ptr<const Ancestor> parent;
};

bool lies_in(const std::shared_ptr<const Ancestor>& chain, const platform::FolderIdentity& identity) {
    for (const Ancestor* a = chain.get(); a != nullptr; a = a->parent.get())
        if (a->identity == identity) return true;
    return false;
}

struct PendingFolder {
    std::filesystem::path path;
    std::shared_ptr<const Ancestor> ancestors; // the folders above it
    std::optional<platform::FolderIdentity> identity; // known already for a link
    bool identified = false;
};

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != b[i]) return false;
    }
    return true;
}

} // namespace

bool is_song_file_name(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    // No dot, or only the leading dot of a hidden name: no extension.
    if (dot == std::string_view::npos || dot == 0) return false;
    const std::string_view extension = name.substr(dot + 1);
    return equal_ignoring_ascii_case(extension, "mp3") || equal_ignoring_ascii_case(extension, "flac");
}

bool is_stop_requested() {
    return STOP.load();
}

FolderScan scan_folders(const std::vector<std::filesystem::path>& folders, const std::function<bool()>& cancel) {
    FolderScan scan;
    std::vector<PendingFolder> stack;
    for (const std::filesystem::path& folder : folders) stack.push_back(PendingFolder{folder, nullptr, {}, false});

    while (!stack.empty()) {
        if (cancel()) break;
        PendingFolder folder = std::move(stack.back());
        stack.pop_back();
        // A folder met again below itself is a loop of links: not listed again.
        if (!folder.identified) folder.identity = platform::folder_identity(folder.path);
        if (folder.identity && lies_in(folder.ancestors, *folder.identity)) continue;
        const auto entries = platform::list_folder(folder.path);
        if (!entries) {
            scan.unreadable_folders.push_back(folder.path);
            continue;
        }
        const auto here = std::make_shared<const Ancestor>(Ancestor{folder.identity, folder.ancestors});
        for (const platform::FolderEntry& entry : *entries) {
            std::filesystem::path path = folder.path / entry.name;
            if (entry.is_link) {
                // A link to a folder is scanned under the link's path; any other
                // link (a broken one included) counts as a file by its own name.
                if (auto target = platform::folder_identity(path)) {
                    stack.push_back(PendingFolder{std::move(path), here, target, true});
                    continue;
                }
            } else if (entry.is_folder) {
                stack.push_back(PendingFolder{std::move(path), here, {}, false});
                continue;
            }
            if (is_song_file_name(path_to_utf8(entry.name))) scan.files.push_back(std::move(path));
        }
    }

    // Sort by path order, keeping the first of equal paths.
    std::vector<std::pair<std::string, std::size_t>> keys;
    keys.reserve(scan.files.size());
    for (std::size_t i = 0; i < scan.files.size(); ++i) keys.emplace_back(path_key(path_to_utf8(scan.files[i])), i);
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::filesystem::path> sorted;
    sorted.reserve(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (i > 0 && keys[i].first == keys[i - 1].first) continue;
        sorted.push_back(std::move(scan.files[keys[i].second]));
    }
    scan.files = std::move(sorted);
    return scan;
}
