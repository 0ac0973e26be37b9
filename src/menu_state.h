#pragma once
// The in-game menu's one state record and the records that hang off it: the
// screens with their data, the entries of the left column, the rows of the
// right column with what Enter does on them, the footer's status and the
// folder browser. Touched only on the script thread.
//
// Instants are monotonic nanoseconds (platform::monotonic_nanos).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "station.h"

inline constexpr std::uint64_t STATUS_SECONDS = 4;
inline constexpr std::uint64_t INPUT_BLOCK_AFTER_CLOSE_MS = 1000;
inline constexpr std::uint64_t ROWS_REFRESH_MS = 250;

// ---- the folder browser ------------------------------------------------------

enum class BrowserEntryKind {
    UseThis, // first line when present: the shown folder, or the built-in logo in logo mode
    Folder,  // a subfolder, or a drive root in the drive list
    Image,   // logo mode only: jpeg, jpg, png, bmp or ico
};

struct BrowserEntry {
    BrowserEntryKind kind = BrowserEntryKind::UseThis;
    std::filesystem::path path; // not used by the use line
};

struct FolderBrowser {
    std::vector<BrowserEntry> entries;         // in display order
    std::optional<std::filesystem::path> folder; // none: the drive list
    std::size_t cursor = 0;
    std::uint64_t cursor_moved_at = 0; // the cursor moved or the list was filled
    bool logo_mode = false;
};

// ---- screens -------------------------------------------------------------------

struct MenuScreen {
    struct BrowseNewStation {
        std::string station_name; // the cleaned name of the station being made
        FolderBrowser browser;
    };
    struct BrowseAddFolder {
        std::string station_name; // the configured name
        FolderBrowser browser;
    };
    struct BrowseLogo {
        std::string station_name; // the configured name
        FolderBrowser browser;    // in logo mode
    };
    struct List {};
    struct Naming {
        std::string text;                    // what is typed
        std::optional<std::string> old_name; // none: a new station
    };
    struct KeyBinding {
        std::string setting; // "next", "back" or "menu"
    };

    using Data = std::variant<BrowseNewStation, BrowseAddFolder, BrowseLogo, List, Naming, KeyBinding>;
    Data data = List{};

    MenuScreen() = default;
    template <typename T>
    MenuScreen(T screen) : data(std::move(screen)) {}

    template <typename T>
    bool is() const {
        return std::holds_alternative<T>(data);
    }
    template <typename T>
    T* get_if() {
        return std::get_if<T>(&data);
    }
    template <typename T>
    const T* get_if() const {
        return std::get_if<T>(&data);
    }
    // The browser of a browse screen; null on the others.
    FolderBrowser* browser();
    const FolderBrowser* browser() const;
    // The station name of a browse screen; null on the others.
    const std::string* station_name() const;
};

// ---- rows ------------------------------------------------------------------------

struct RowAction {
    struct TuneIn {};
    struct SkipSong {};
    struct Rename {};
    struct Logo {};
    struct Folder {
        std::filesystem::path path;
    };
    struct AddFolder {};
    struct RemoveStation {};
    struct AddStation {};
    struct Volume {};
    struct Share {};
    struct Key {
        std::string setting; // "next", "back" or "menu"
    };

    using Data = std::variant<TuneIn, SkipSong, Rename, Logo, Folder, AddFolder, RemoveStation, AddStation, Volume,
                              Share, Key>;
    Data data = TuneIn{};

    RowAction() = default;
    template <typename T>
    RowAction(T action) : data(std::move(action)) {}

    template <typename T>
    bool is() const {
        return std::holds_alternative<T>(data);
    }
    template <typename T>
    const T* get_if() const {
        return std::get_if<T>(&data);
    }
};

struct MenuRow {
    std::string label;
    std::string value; // shown right-aligned
    RowAction action;
};

// ---- entries ----------------------------------------------------------------------

struct MenuEntryKind {
    struct OwnStation {
        std::string configured_name; // as the settings file has it
        StationRef station;          // the loaded station of that name; null before the worker built it
    };
    struct SharedStation {
        StationRef station;
    };
    struct AddStation {};
    struct Settings {};

    using Data = std::variant<OwnStation, SharedStation, AddStation, Settings>;
    Data data = AddStation{};

    MenuEntryKind() = default;
    template <typename T>
    MenuEntryKind(T kind) : data(std::move(kind)) {}

    template <typename T>
    bool is() const {
        return std::holds_alternative<T>(data);
    }
    template <typename T>
    const T* get_if() const {
        return std::get_if<T>(&data);
    }
};

struct MenuEntry {
    std::optional<std::uint64_t> logo; // logo hash
    std::string name;                  // shown
    std::string status;                // first line under the name
    std::string detail;                // second line, in the right panel only
    MenuEntryKind kind;
};

// ---- the state -------------------------------------------------------------------

struct StatusMessage {
    std::string text;
    std::uint64_t set_at = 0;
};

struct MenuState {
    MenuScreen screen;
    std::vector<MenuEntry> entries;
    std::vector<MenuRow> rows;
    std::optional<std::uint64_t> rows_built_at; // none forces a rebuild
    std::optional<StatusMessage> status;
    std::optional<std::filesystem::path> last_browsed; // where the browser opens next
    std::optional<std::uint64_t> closed_at;            // keeps the game's input blocked after a close
    // Host textures of logos and previews by image file; none: the host refused it.
    std::map<std::filesystem::path, std::optional<std::int32_t>> logo_textures;
    std::size_t left_selection = 0;
    std::size_t right_selection = 0;
    std::size_t left_scroll = 0;
    std::size_t right_scroll = 0;
    bool open = false;
    bool focus_right = false;
    bool remove_armed = false; // the previous key was a first Enter on a removal row
};
