#pragma once
// The settings: the record, the parser, the file, and its publication.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct StationConfig {
    std::string name;
    std::vector<std::filesystem::path> folders;
    std::optional<std::filesystem::path> logo;
};

struct Settings {
    std::vector<StationConfig> stations;
    float volume = 0.0f;
    std::uint32_t next_key = 0x22;
    std::uint32_t back_key = 0x21;
    std::uint32_t menu_key = 0x24;
    bool share = true;
};

std::pair<Settings, std::vector<std::string>> load_settings();
void publish_settings(Settings settings);
std::shared_ptr<const Settings> current_settings();
