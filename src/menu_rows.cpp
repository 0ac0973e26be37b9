/*
 * Builds the content of the menu's two columns from the settings and the station lists. build_rows
 * takes the snapshots, makes the left entries, finds the old selection among them and only then
 * makes the rows of the selected entry. Station state is read under that station's lock, while one
 * settings snapshot serves the whole rebuild. Songs are counted per folder by comparing paths,
 * first as raw bytes and, where those cannot decide, by path keys.
 */
#include "menu_rows.h"

#include <algorithm>

#include "clock.h"
#include "keys.h"
#include "menu_format.h"
#include "now_playing.h"
#include "path_order.h"
#include "platform/platform.h"
#include "plugin/worker.h"
#include "text.h"

namespace {

MenuEntry fixed_entry(MenuEntryKind kind, std::string name, std::string detail) {
    MenuEntry entry;
    entry.name = std::move(name);
    entry.detail = std::move(detail);
    entry.kind = std::move(kind);
    return entry;
}

// A code without a name gives an empty value.
std::string key_value(std::uint32_t code) {
    const auto name = key_name(code);
    return name ? std::string(*name) : std::string();
}

// A path that ends in a separator has no file name and gets the fixed text, as a missing logo
// does.
std::string logo_text(const StationConfig& station) {
    if (station.logo && station.logo->has_filename()) return path_display_text(station.logo->filename());
    return "PalvoRadio logo";
}

std::vector<MenuRow> own_station_rows(const MenuEntryKind::OwnStation& own, const Settings& settings) {
    const auto configured = std::find_if(settings.stations.begin(), settings.stations.end(),
                                         [&](const StationConfig& s) { return s.name == own.configured_name; });
    // A station whose name is no longer in the settings gets no rows.
    if (configured == settings.stations.end()) return {};
    // Starting from the empty list keeps songs usable below when the entry has no station yet.
    SongList songs = empty_song_list();
    if (own.station) {
        std::lock_guard guard(own.station->lock);
        // Only the list handle is copied under the lock; the slower path counting runs after it is
        // released.
        songs = own.station->state.songs;
    }
    std::vector<MenuRow> rows;
    // Six is the most there can be besides the folders: tune in, skip, name, logo, add and remove.
    rows.reserve(configured->folders.size() + 6);
    // A station without songs is not on the game's radio: nothing to tune in to or skip.
    if (!songs->empty()) {
        rows.push_back(MenuRow{"Tune in", "", RowAction::TuneIn{}});
        rows.push_back(MenuRow{"Skip this song", "", RowAction::SkipSong{}});
    }
    rows.push_back(MenuRow{"Name", own.configured_name, RowAction::Rename{}});
    rows.push_back(MenuRow{"Logo", logo_text(*configured), RowAction::Logo{}});
    for (MenuRow& row : build_folder_rows(configured->folders, *songs)) rows.push_back(std::move(row));
    rows.push_back(MenuRow{"Add a folder", "", RowAction::AddFolder{}});
    // At least one station exists here, since the name was found; when it is the only one, no
    // remove row is offered.
    if (settings.stations.size() != 1) rows.push_back(MenuRow{"Remove this station", "", RowAction::RemoveStation{}});
    return rows;
}

// The names "next", "back" and "menu" are the ones key_taken tells the settings apart by, so both
// places must agree.
std::vector<MenuRow> settings_rows(const Settings& settings) {
    return {
        MenuRow{"Volume", volume_text(settings.volume), RowAction::Volume{}},
        MenuRow{"Share my stations in co-op", settings.share ? "Yes" : "No", RowAction::Share{}},
        MenuRow{"Next song", key_value(settings.next_key), RowAction::Key{"next"}},
        MenuRow{"Previous song", key_value(settings.back_key), RowAction::Key{"back"}},
        MenuRow{"This menu", key_value(settings.menu_key), RowAction::Key{"menu"}},
    };
}

// A song lies below a folder when the folder's path components begin its
// own. A song's path mostly begins with the folder's text as written (the
// scan made it so): that is told from the bytes, and a song that lacks the
// folder's last name is not below it; only the rest needs the song's key.
bool is_separator(char c) {
    return c == '\\' || c == '/';
}

// True for network paths such as \\server\music and device paths such as \\?\C:\music.
bool starts_with_two_separators(std::string_view text) {
    return text.size() >= 2 && is_separator(text[0]) && is_separator(text[1]);
}

struct FolderMatch {
    std::string text;
    std::string key;
    // Stays empty for a bare drive such as C:\, and quick_below then cannot answer no.
    std::string last_name;
    // No network or device prefix: a path that begins with the text's bytes
    // up to a separator then begins with its components.
    bool plain = false;
};

FolderMatch folder_match(std::string text) {
    FolderMatch match;
    match.key = path_key(text);
    match.plain = !text.empty() && !starts_with_two_separators(text);
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && is_separator(text[at])) ++at;
        const std::size_t start = at;
        while (at < text.size() && !is_separator(text[at])) ++at;
        const std::string_view name = std::string_view(text).substr(start, at - start);
        if (!name.empty() && !(start == 0 && name.size() == 2 && name[1] == ':')) match.last_name = name;
    }
    // Moved only now, because the name views in the loop point into text.
    match.text = std::move(text);
    return match;
}

// An unknown sends the caller on to the slower comparison of path keys.
enum class Below { yes, no, unknown };

Below quick_below(const FolderMatch& folder, std::string_view path) {
    if (!folder.plain || starts_with_two_separators(path)) return Below::unknown;
    // Equal bytes must also end at a component: for folder C:\Rock, C:\Rock\a.mp3 is a yes, but
    // C:\Rocket\a.mp3 is left undecided. The size test comes first so that the index after the
    // folder's text stays inside the path.
    if (path.starts_with(folder.text) &&
        (path.size() == folder.text.size() || is_separator(folder.text.back()) || is_separator(path[folder.text.size()])))
        return Below::yes;
    if (!folder.last_name.empty() && path.find(folder.last_name) == std::string_view::npos) return Below::no;
    // The last name may turn up elsewhere, as in D:\Other\Rock\a.mp3 for folder C:\Rock, so
    // finding it proves nothing.
    return Below::unknown;
}

} // namespace

StationStatus format_station_status(Station& station) {
    return format_station_status_at(station, SampleClock::now());
}

StationStatus format_station_status_at(Station& station, std::uint64_t now) {
    // Held to the end, so that logo, song, count and length all come from the same state.
    std::lock_guard guard(station.lock);
    StationState& state = station.state;
    StationStatus result;
    result.logo = state.logo;
    const std::optional<std::uint64_t> index = song_now_playing(state, now);
    // An index past the end of the list is treated like no song, which keeps view within range.
    if (index && *index < state.songs->size()) {
        const SongView song = state.songs->view(static_cast<std::size_t>(*index));
        result.status = song.artist.empty() ? std::string(song.title)
                                            : std::string(song.artist) + " - " + std::string(song.title);
    } else {
        result.status = PENDING_COMMANDS.load() != 0 ? "Reading the songs" : "No mp3 or flac files found";
    }
    result.detail = song_count_text(state.songs->size()) + ", " + length_text(state.timetable.total);
    return result;
}

// Tests each song against every folder, so a song below two nested folders is counted for both.
// Counts and matches keep the order of folders, and the shared index joins them again in the rows.
std::vector<MenuRow> build_folder_rows(const std::vector<std::filesystem::path>& folders, const PackedSongs& songs) {
    std::vector<FolderMatch> matches;
    matches.reserve(folders.size());
    for (const std::filesystem::path& folder : folders) matches.push_back(folder_match(path_to_utf8(folder)));
    std::vector<std::uint64_t> counts(folders.size(), 0);
    std::string song_key;
    // Without folders the song paths are not fetched at all.
    const std::vector<std::string_view> paths = matches.empty() ? std::vector<std::string_view>() : songs.paths();
    for (const std::string_view path : paths) {
        bool keyed = false;
        for (std::size_t f = 0; f < matches.size(); ++f) {
            const Below below = quick_below(matches[f], path);
            if (below == Below::yes) {
                ++counts[f];
            } else if (below == Below::unknown) {
                // The key is worked out at most once per song, when the first folder needs it.
                if (!keyed) song_key = path_key(path);
                keyed = true;
                // A folder's key begins the key of every path below it.
                if (song_key.starts_with(matches[f].key)) ++counts[f];
            }
        }
    }
    std::vector<MenuRow> rows;
    rows.reserve(folders.size());
    for (std::size_t f = 0; f < folders.size(); ++f)
        rows.push_back(MenuRow{path_display_text(folders[f]), song_count_text(counts[f]), RowAction::Folder{folders[f]}});
    return rows;
}

std::vector<MenuEntry> build_station_entries(const std::vector<StationConfig>& configured, const StationList& own,
                                             const StationList& shared) {
    // Each own station's name read once, under its lock, one station at a time.
    std::vector<std::string> own_names;
    own_names.reserve(own.size());
    for (const StationRef& station : own) own_names.push_back(clone_station_name(*station));

    std::vector<MenuEntry> entries;
    const std::size_t listed = std::min(configured.size(), MAX_STATIONS);
    // The extra two leave room for the fixed entries that build_rows appends.
    entries.reserve(listed + shared.size() + 2);
    for (std::size_t i = 0; i < listed; ++i) {
        const std::string& name = configured[i].name;
        MenuEntry entry;
        entry.name = name;
        StationRef station;
        const auto found = std::find(own_names.begin(), own_names.end(), name);
        // own_names was filled in the order of own, so a position in one is valid in the other.
        // Without a match station stays null.
        if (found != own_names.end()) station = own[static_cast<std::size_t>(found - own_names.begin())];
        if (station) {
            StationStatus status = format_station_status(*station);
            entry.logo = status.logo;
            entry.status = std::move(status.status);
            entry.detail = std::move(status.detail);
        } else {
            entry.status = "Reading the songs";
        }
        // Moved last, after the status has been read through it. It may be null, which
        // own_station_rows checks.
        entry.kind = MenuEntryKind::OwnStation{name, std::move(station)};
        entries.push_back(std::move(entry));
    }
    for (const StationRef& station : shared) {
        MenuEntry entry;
        entry.name = clone_station_name(*station);
        StationStatus status = format_station_status(*station);
        entry.logo = status.logo;
        entry.status = std::move(status.status);
        entry.detail = std::move(status.detail);
        entry.kind = MenuEntryKind::SharedStation{station};
        entries.push_back(std::move(entry));
    }
    return entries;
}

// The "Add a station" entry falls through to no rows, so the list keys cannot move the focus into
// its right column.
std::vector<MenuRow> build_entry_rows(const MenuEntry& entry, const Settings& settings) {
    if (const auto* own = entry.kind.get_if<MenuEntryKind::OwnStation>()) return own_station_rows(*own, settings);
    if (entry.kind.is<MenuEntryKind::SharedStation>()) return {MenuRow{"Tune in", "", RowAction::TuneIn{}}};
    if (entry.kind.is<MenuEntryKind::Settings>()) return settings_rows(settings);
    return {};
}

void build_rows(MenuState& state) {
    // Holding the shared pointer keeps this snapshot alive even if the settings are replaced
    // during the rebuild.
    const std::shared_ptr<const Settings> settings = current_settings();
    const StationList own = snapshot_local_stations();
    const StationList shared = snapshot_remote_stations();

    std::vector<MenuEntry> entries = build_station_entries(settings->stations, own, shared);
    entries.push_back(fixed_entry(MenuEntryKind::AddStation{}, "Add a station",
                                  "Give it a name, then pick a folder of mp3 or flac files"));
    entries.push_back(fixed_entry(MenuEntryKind::Settings{}, "Settings", "For every station"));

    std::size_t index = state.left_selection;
    if (index < state.entries.size()) {
        const MenuEntry& old = state.entries[index];
        const auto same = std::find_if(entries.begin(), entries.end(), [&](const MenuEntry& e) {
            // Comparing the kind as well keeps a station named "Settings" apart from the fixed
            // entry of that name.
            return e.kind.data.index() == old.kind.data.index() && e.name == old.name;
        });
        // If a station above the selection goes away, an entry at 3 is found again at 2 and the
        // selection follows. If the selected entry itself is gone, the old index stays and lands
        // on whatever took its place.
        if (same != entries.end()) index = static_cast<std::size_t>(same - entries.begin());
    }
    // The two fixed entries are in the list by now, so size() - 1 cannot wrap.
    state.left_selection = std::min(index, entries.size() - 1);

    std::vector<MenuRow> rows = build_entry_rows(entries[state.left_selection], *settings);
    state.right_selection = rows.empty() ? 0 : std::min(state.right_selection, rows.size() - 1);
    state.rows_built_at = platform::monotonic_nanos();
    // The old entries serve the search above and the new ones the row building, so both moves wait
    // until the end.
    state.entries = std::move(entries);
    state.rows = std::move(rows);
}
