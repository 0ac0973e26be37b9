#include "kesh/text_lookup.h"

#include "kesh/radio.h"

void unhook_text_lookup() {}

bool set_song_texts(RadioState&, std::uint32_t, const std::string&, const std::string&) {
    return false;
}
