/*
 * Turns label text into the 32-bit hash that serves as text key and station id, and supplies the
 * default station list built with it.
 */
#include "game_world.h"

namespace standin_game {

std::uint32_t game_label_hash(std::string_view text) {
    std::uint32_t hash = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Folds ASCII capitals, so "A" (65 + 32) hashes like "a" (97). The unsigned byte keeps
        // characters above 0x7F from being added as negative numbers.
        hash += (byte >= 'A' && byte <= 'Z') ? byte + ('a' - 'A') : byte;
        hash += hash << 10;
        hash ^= hash >> 6;
    }
    hash += hash << 3;
    hash ^= hash >> 11;
    hash += hash << 15;
    return hash;
}

std::vector<GameStationSpec> default_game_stations() {
    struct Row {
        const char* code;
        const char* name;
        std::uint32_t flags, at_56, rank, order;
        std::uint64_t logo;
    };
    // Only the hash of the code reaches the spec, as its id. A logo of 0 means the station has no
    // texture.
    static const Row ROWS[] = {
        {"RADIO_01_COAST", "Coast 104", 0x0, 0, 0, 100, 0x7C0A570000000001},
        {"RADIO_02_TALK", "Talk Back", 0x400, 0, 1, 200, 0x7C0A570000000002},
        {"RADIO_03_ROCK", "Hollow Hills Rock", 0x1000, 0, 2, 300, 0x7C0A570000000003},
        {"RADIO_04_JAZZ", "Late Jazz", 0x0, 1, 1, 400, 0},
        {"RADIO_05_POP", "Pop Tower", 0x0, 0, 7, 500, 0x7C0A570000000005},
        {"RADIO_06_SOUL", "Soul Harbour", 0x800, 0, 3, 600, 0x7C0A570000000006},
        {"RADIO_07_DANCE", "Night Dance", 0x2000, 0, 3, 700, 0},
        {"RADIO_08_COUNTRY", "Dust Road", 0x0, 0, 9, 800, 0x7C0A570000000008},
    };
    std::vector<GameStationSpec> stations;
    for (const Row& row : ROWS)
        stations.push_back({game_label_hash(row.code), row.name, row.flags, row.at_56, row.rank, row.order, row.logo});
    return stations;
}

} // namespace standin_game
