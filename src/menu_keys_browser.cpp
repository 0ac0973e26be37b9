/*
 * Moves through the folder browser by key: the cursor steps up and down, folders are opened and
 * left, and a chosen image or folder goes to use_browser_choice. The handler holds the screen by
 * value while it works, and puts it back into state unless a choice was used or the browser was
 * left.
 */
#include "menu_actions.h"
#include "menu_browser.h"
#include "menu_keys.h"
#include "platform/platform.h"

namespace {

std::size_t stepped(std::size_t cursor, bool down, std::size_t count) {
    // On an empty list count - 1 would wrap around to a huge index.
    if (count == 0) return 0;
    const std::size_t moved = down ? cursor + 1 : (cursor == 0 ? 0 : cursor - 1);
    return std::min(moved, count - 1);
}

} // namespace

void handle_browser_key(MenuState& state, MenuScreen screen, std::uint32_t key) {
    // This refers into the by-value screen, so changes reach the menu only through the move at the
    // end.
    FolderBrowser& browser = *screen.browser();
    const BrowserEntry* line = browser.cursor < browser.entries.size() ? &browser.entries[browser.cursor] : nullptr;

    switch (key) {
    case VK_UP:
    case VK_DOWN:
        browser.cursor = stepped(browser.cursor, key == VK_DOWN, browser.entries.size());
        browser.cursor_moved_at = platform::monotonic_nanos();
        break;
    case VK_ENTER:
    case VK_RIGHT:
        if (line == nullptr) break;
        if (line->kind == BrowserEntryKind::Folder) {
            // Copied first, because line points into browser.entries and list_folder works on that
            // same browser.
            const std::filesystem::path folder = line->path;
            list_folder(browser, folder, std::nullopt);
        } else if (key == VK_ENTER && line->kind == BrowserEntryKind::Image) {
            const std::filesystem::path image = line->path;
            use_browser_choice(state, screen, image);
            return;
        } else if (key == VK_ENTER && line->kind == BrowserEntryKind::UseThis) {
            // In logo mode this line hands on an empty path, otherwise the folder now open.
            if (browser.logo_mode) {
                use_browser_choice(state, screen, {});
                return;
            }
            if (browser.folder) {
                const std::filesystem::path folder = *browser.folder;
                use_browser_choice(state, screen, folder);
                return;
            }
        }
        break;
    case VK_ESC:
    case VK_LEFT:
        if (!browser.folder) {
            // Leaving the drive list leaves the browser; nothing is used.
            state.screen = MenuScreen::List{};
            return;
        }
        {
            const std::filesystem::path left = *browser.folder;
            list_folder(browser, parent_folder(left), left);
        }
        break;
    default:
        break;
    }
    state.screen = std::move(screen);
}
