#include "menu_state.h"

namespace {

template <typename Browse>
auto* browse_screen(auto& data) {
    return std::get_if<Browse>(&data);
}

} // namespace

FolderBrowser* MenuScreen::browser() {
    if (auto* s = browse_screen<BrowseNewStation>(data)) return &s->browser;
    if (auto* s = browse_screen<BrowseAddFolder>(data)) return &s->browser;
    if (auto* s = browse_screen<BrowseLogo>(data)) return &s->browser;
    return nullptr;
}

const FolderBrowser* MenuScreen::browser() const { return const_cast<MenuScreen*>(this)->browser(); }

const std::string* MenuScreen::station_name() const {
    if (auto* s = browse_screen<BrowseNewStation>(data)) return &s->station_name;
    if (auto* s = browse_screen<BrowseAddFolder>(data)) return &s->station_name;
    if (auto* s = browse_screen<BrowseLogo>(data)) return &s->station_name;
    return nullptr;
}
