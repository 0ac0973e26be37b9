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
    std::string text; // the path as UTF-8, with a separator at its end for joining names
    std::shared_ptr<const Ancestor> ancestors; // the folders above it
    std::optional<platform::FolderIdentity> identity; // known already for a link
    bool identified = false;
};

template <typename Char>
bool equal_ignoring_ascii_case(std::basic_string_view<Char> a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        Char c = a[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<Char>(c - 'A' + 'a');
        if (c != static_cast<Char>(b[i])) return false;
    }
    return true;
}

template <typename Char>
bool has_song_extension(std::basic_string_view<Char> name) {
    const std::size_t dot = name.rfind(Char('.'));
    // No dot, or only the leading dot of a hidden name: no extension.
    if (dot == std::basic_string_view<Char>::npos || dot == 0) return false;
    const std::basic_string_view<Char> extension = name.substr(dot + 1);
    return equal_ignoring_ascii_case(extension, "mp3") || equal_ignoring_ascii_case(extension, "flac");
}

std::string joinable(std::string text) {
    if (!text.empty() && text.back() != '/' && text.back() != '\\')
        text += static_cast<char>(std::filesystem::path::preferred_separator);
    return text;
}

// The folder's text joined with an entry's name, made in one piece.
std::string joined(const std::string& folder, const std::filesystem::path::string_type& name) {
    std::string text;
    if constexpr (sizeof(name[0]) == sizeof(char)) {
        text.reserve(folder.size() + name.size());
        text += folder;
        text.append(name.begin(), name.end());
    } else {
        text = folder + utf16_to_utf8(std::u16string(name.begin(), name.end()));
    }
    return text;
}

} // namespace

bool is_song_file_name(std::string_view name) {
    return has_song_extension(name);
}

bool is_song_file_name(std::wstring_view name) {
    return has_song_extension(name);
}

bool is_stop_requested() {
    return STOP.load();
}

FolderScan scan_folders(const std::vector<std::filesystem::path>& folders, const std::function<bool()>& cancel) {
    FolderScan scan;
    std::vector<PendingFolder> stack;
    for (const std::filesystem::path& folder : folders)
        stack.push_back(PendingFolder{folder, joinable(path_to_utf8(folder)), nullptr, {}, false});

    // Files stay text: a path object per file would parse every one of them.
    while (!stack.empty()) {
        if (cancel()) break;
        PendingFolder folder = std::move(stack.back());
        stack.pop_back();
        // A folder met again below itself is a loop of links: not listed again.
        if (!folder.identified) folder.identity = platform::folder_identity(folder.path);
        if (folder.identity && lies_in(folder.ancestors, *folder.identity)) continue;
        const auto entries = platform::list_folder(folder.path);
        if (!entries) {
            scan.unreadable_folders.push_back(path_to_utf8(folder.path));
            continue;
        }
        const auto here = std::make_shared<const Ancestor>(Ancestor{folder.identity, folder.ancestors});
        for (const platform::FolderEntry& entry : *entries) {
            if (entry.is_link || entry.is_folder) {
                std::filesystem::path path = folder.path;
                path /= entry.name;
                std::optional<platform::FolderIdentity> target;
                // A link to a folder is scanned under the link's path; any other
                // link (a broken one included) counts as a file by its own name.
                if (entry.is_link) target = platform::folder_identity(path);
                if (entry.is_link ? target.has_value() : entry.is_folder) {
                    std::string text = joinable(joined(folder.text, entry.name));
                    stack.push_back(PendingFolder{std::move(path), std::move(text), here, target, entry.is_link});
                    continue;
                }
            }
            if (is_song_file_name(entry.name)) scan.files.push_back(joined(folder.text, entry.name));
        }
    }

    // Sort by path order, keeping the first of equal paths.
    std::vector<std::pair<std::string, std::size_t>> keys;
    keys.reserve(scan.files.size());
    for (std::size_t i = 0; i < scan.files.size(); ++i) keys.emplace_back(path_key(scan.files[i]), i);
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> sorted;
    sorted.reserve(keys.size());
    scan.file_keys.reserve(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (!scan.file_keys.empty() && keys[i].first == scan.file_keys.back()) continue;
        sorted.push_back(std::move(scan.files[keys[i].second]));
        scan.file_keys.push_back(std::move(keys[i].first));
    }
    scan.files = std::move(sorted);
    return scan;
}
