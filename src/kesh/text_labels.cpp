// The plug-in's labels in the game: each station block owns the label
// numbers L and L + 1, whose texts "{L}N", "{n}S" and "{n}A" name its
// station and the title and artist of its song.
#include <string>

#include "hash.h"
#include "kesh/blocks.h"
#include "kesh/layout.h"
#include "kesh/memory.h"
#include "kesh/radio.h"
#include "kesh/text_lookup.h"

namespace {

std::uint32_t hash_of_label(std::uint32_t number, char letter) {
    return label_hash(std::to_string(number) + letter);
}

} // namespace

std::uint32_t label_number(std::size_t registry_index) {
    return LABEL_BASE + 2u * static_cast<std::uint32_t>(registry_index);
}

std::uint32_t name_label_hash(std::uint32_t number) {
    return hash_of_label(number, 'N');
}

std::uint32_t title_label_hash(std::uint32_t number) {
    return hash_of_label(number, 'S');
}

std::uint32_t artist_label_hash(std::uint32_t number) {
    return hash_of_label(number, 'A');
}

std::string_view cut_label_text(std::string_view text) {
    if (text.size() <= MAX_LABEL_TEXT_BYTES) return text;
    std::size_t end = MAX_LABEL_TEXT_BYTES;
    // A continuation byte (10xxxxxx) is no character boundary.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

bool register_station_name(std::size_t registry_index, std::string_view name) {
    return register_text(name_label_hash(label_number(registry_index)), name);
}

bool register_song_texts(std::uint32_t number, std::string_view title, std::string_view artist) {
    if (!register_text(title_label_hash(number), title)) return false;
    return register_text(artist_label_hash(number), artist);
}

bool set_song_texts(RadioState&, std::uint32_t station_id, const std::string& title, const std::string& artist) {
    const auto block = find_station_block(station_id);
    if (!block) return false;
    const auto index = station_block_index(*block);
    const auto shown = read_game_u32(*block + block_field::DISPLAY_LABEL);
    if (!index || !shown) return false;
    // The texts of the number shown now stay untouched until the song after next.
    const std::uint32_t first = label_number(*index);
    const std::uint32_t number = *shown == first ? first + 1 : first;
    if (!register_song_texts(number, title, artist)) return false;
    const std::uint32_t value[1] = {number};
    return write_game_u32s(*block + block_field::DISPLAY_LABEL, value);
}
