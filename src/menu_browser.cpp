/*
 * Fills the menu's folder browser with lines and keeps its cursor, shown folder and entries in
 * step. open_browser picks a start folder, has list_folder fill a fresh browser, moves that into
 * the given screen and the screen into the state. list_folder takes its lines from the folder
 * listing or, without a folder, from the drive roots. The path helpers at the end name a line and
 * find the folder above, and both treat a trailing separator as if it were not there.
 */
#include "menu_browser.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "config.h"
#include "config_text.h"
#include "menu_format.h"
#include "platform/platform.h"
#include "plugin/worker.h"
#include "text.h"

namespace {

constexpr std::uint32_t DRIVE_LETTERS = 26;
// Lower case and without the dot, the form is_image_name brings an extension into before it
// compares.
constexpr std::array<std::string_view, 5> IMAGE_EXTENSIONS = {"jpeg", "jpg", "png", "bmp", "ico"};

// A folder name as text: on Windows the UTF-16 name with unpaired surrogates
// replaced, elsewhere the bytes with invalid UTF-8 replaced.
std::string name_text(const std::filesystem::path::string_type& name) {
    return path_display_text(std::filesystem::path(name));
}

// The size check drops names without an extension and those that end in a lone dot. "Cover.PNG"
// gives ".PNG", then "png", which is in the list.
bool is_image_name(const std::filesystem::path& path) {
    const std::string extension = path_to_utf8(path.extension());
    if (extension.size() < 2 || !is_valid_utf8(extension)) return false;
    const std::string lower = ascii_lower(std::string_view(extension).substr(1));
    return std::find(IMAGE_EXTENSIONS.begin(), IMAGE_EXTENSIONS.end(), lower) != IMAGE_EXTENSIONS.end();
}

// An entry with what the sort needs beside it; only `entry` outlives the sort.
struct Line {
    BrowserEntry entry;
    bool image = false;
    std::string key; // the display name lower-cased, computed once
    std::size_t position = 0;
};

// A folder that can't be listed gives no lines of its own, so the result is then the UseThis line
// alone.
std::vector<BrowserEntry> folder_lines(const std::filesystem::path& folder, bool logo_mode) {
    std::vector<Line> lines;
    const auto listing = platform::list_folder(folder);
    if (listing) {
        lines.reserve(listing->size());
        for (const platform::FolderEntry& item : *listing) {
            std::string name = name_text(item.name);
            if (name.empty() || name.front() == '.' || name.front() == '$') continue;
            std::filesystem::path path = folder;
            // The path takes the raw name, not the display text: a name with replaced characters
            // would no longer lead to the folder or file on disk.
            path /= item.name;
            // A plain folder is told by its attribute; only a link needs a look at its target.
            const bool is_folder = item.is_link ? platform::folder_identity(path).has_value() : item.is_folder;
            // Outside logo mode only folders pass; in logo mode images pass as well.
            if (!is_folder && !(logo_mode && is_image_name(path))) continue;
            const BrowserEntryKind kind = is_folder ? BrowserEntryKind::Folder : BrowserEntryKind::Image;
            lines.push_back(Line{BrowserEntry{kind, std::move(path)}, !is_folder, lower_case(name), lines.size()});
        }
    }
    // Valid UTF-8 compares byte by byte in code point order.
    std::sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) {
        // Folders come before images, so "b.png", "beta" and "Alpha" become "Alpha", "beta",
        // "b.png". std::sort is not stable; `position` decides between equal keys such as "rock"
        // and "Rock" and keeps the order of the listing.
        if (a.image != b.image) return !a.image;
        if (a.key != b.key) return a.key < b.key;
        return a.position < b.position;
    });
    std::vector<BrowserEntry> entries;
    entries.reserve(lines.size() + 1);
    // UseThis goes in after the sort, so it is at index 0, where list_folder puts the cursor by
    // default.
    entries.push_back(BrowserEntry{BrowserEntryKind::UseThis, {}});
    for (Line& line : lines) entries.push_back(std::move(line.entry));
    return entries;
}

// The drive list has no folder to use, so UseThis appears only in logo mode. Without it a mask of
// 0 gives an empty list, and the cursor 0 then points at no entry.
std::vector<BrowserEntry> drive_lines(bool logo_mode) {
    std::vector<BrowserEntry> entries;
    if (logo_mode) entries.push_back(BrowserEntry{BrowserEntryKind::UseThis, {}});
    for (std::filesystem::path& root : list_drive_roots(platform::drive_mask()))
        entries.push_back(BrowserEntry{BrowserEntryKind::Folder, std::move(root)});
    return entries;
}

} // namespace

std::vector<std::filesystem::path> list_drive_roots(std::uint32_t mask) {
    std::vector<std::filesystem::path> roots;
    for (std::uint32_t bit = 0; bit < DRIVE_LETTERS; ++bit) {
        if ((mask & (1u << bit)) == 0) continue;
        const char root[] = {static_cast<char>('A' + bit), ':', '\\', '\0'};
        roots.push_back(path_from_utf8(root));
    }
    return roots;
}

// On Windows "C:\Music\" has an empty filename, so its parent "C:\Music" supplies "Music". "C:\"
// has no relative part and is shown whole.
std::string format_path_name(const std::filesystem::path& path) {
    std::filesystem::path name = path.filename();
    if (name.empty() && path.has_relative_path()) name = path.parent_path().filename(); // a trailing separator
    return path_display_text(name.empty() ? path : name);
}

// On Windows "C:\Music\Rock\" first loses its separator and then gives "C:\Music"; without that
// step the answer would be the same folder again. "C:\" has no relative part and gives none, and
// so does a bare "Music", whose parent is empty.
std::optional<std::filesystem::path> parent_folder(const std::filesystem::path& path) {
    std::filesystem::path own = path;
    if (own.has_relative_path() && !own.has_filename()) own = own.parent_path(); // a trailing separator
    if (!own.has_relative_path()) return std::nullopt;
    std::filesystem::path parent = own.parent_path();
    if (parent.empty()) return std::nullopt;
    return parent;
}

void list_folder(FolderBrowser& browser, const std::optional<std::filesystem::path>& folder,
                 const std::optional<std::filesystem::path>& select) {
    // The new lines and the cursor are worked out before the browser's folder and entries are
    // overwritten, so `folder` and `select` may refer to the browser's own folder.
    std::vector<BrowserEntry> entries = folder ? folder_lines(*folder, browser.logo_mode) : drive_lines(browser.logo_mode);
    std::size_t cursor = 0;
    if (select) {
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (entries[i].kind == BrowserEntryKind::Folder && same_folder(entries[i].path, *select)) {
                cursor = i;
                break;
            }
        }
    }
    browser.cursor = cursor;
    browser.cursor_moved_at = platform::monotonic_nanos();
    // Each listing asks anew: the worker keeps only the count of the last folder asked for.
    if (folder && !browser.logo_mode) send_worker_message(worker_message::CountFolder{*folder});
    browser.folder = folder;
    browser.entries = std::move(entries);
}

// The start is the last browsed folder, else the music folder, else the drive list. A last browsed
// folder that is gone leads straight to the drive list, as the music folder is tried only when
// nothing was browsed before.
void open_browser(MenuState& state, bool logo_mode, MenuScreen screen) {
    std::optional<std::filesystem::path> candidate = state.last_browsed;
    if (!candidate) {
        std::filesystem::path music = fallback_music_folder();
        if (!music.empty()) candidate = std::move(music);
    }
    std::optional<std::filesystem::path> start;
    if (candidate) {
        const auto info = platform::file_info(*candidate);
        if (info && info->is_directory) start = candidate;
    }
    FolderBrowser browser;
    browser.cursor_moved_at = platform::monotonic_nanos();
    browser.logo_mode = logo_mode;
    list_folder(browser, start, std::nullopt);
    // This must come before the move below, because the pointer leads into `screen`. A screen
    // without a browser gives null and the listing is dropped.
    if (FolderBrowser* own = screen.browser()) *own = std::move(browser);
    state.screen = std::move(screen);
}
