#include "config.h"

#include <mutex>

namespace {
std::mutex SETTINGS;
std::shared_ptr<const Settings> PUBLISHED;
} // namespace

std::pair<Settings, std::vector<std::string>> load_settings() {
    return {Settings{}, {}};
}

void publish_settings(Settings settings) {
    auto snapshot = std::make_shared<const Settings>(std::move(settings));
    std::lock_guard guard(SETTINGS);
    PUBLISHED = std::move(snapshot);
}

std::shared_ptr<const Settings> current_settings() {
    {
        std::lock_guard guard(SETTINGS);
        if (PUBLISHED) return PUBLISHED;
    }
    return std::make_shared<const Settings>();
}
