#pragma once
// The menu's folder browser: where it opens, one listing of a folder or of the
// drive roots, and the names of its lines. Script thread only.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "menu_state.h"

// Builds a browser in the given mode, lists the folder it opens in and makes
// `screen` (a browse screen with its station name) the state's screen with it.
void open_browser(MenuState& state, bool logo_mode, MenuScreen screen);
// Refills the browser with the folder's lines (none: the drive list), the
// cursor on the folder line of `select` when there is one; outside logo mode
// asks the worker for the shown folder's song count.
void list_folder(FolderBrowser& browser, const std::optional<std::filesystem::path>& folder,
                 const std::optional<std::filesystem::path>& select);
// The root paths of the drives of a GetLogicalDrives mask, A:\ first.
std::vector<std::filesystem::path> list_drive_roots(std::uint32_t mask);
// The last component of the path as text; the whole path for one without
// (a drive root).
std::string format_path_name(const std::filesystem::path& path);
// The folder above; none for a root, a path without a folder part and the
// empty path. A trailing separator does not count as a component.
std::optional<std::filesystem::path> parent_folder(const std::filesystem::path& path);
