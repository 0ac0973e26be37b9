#pragma once
// The songs decoded from their start by the tests themselves, apart from the
// player, so that what the game or a listener got can be checked against them.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "clock.h"
#include "decode.h"
#include "text.h"

struct Decode {
    std::vector<std::int16_t> samples;
    bool resampled = false;
};

// By path; taken once, so a file changed later keeps the decode of what the
// player saw. Empty when the file cannot be opened.
inline const Decode& decoded(const std::string& path) {
    static std::map<std::string, Decode> decodes;
    auto [found, added] = decodes.try_emplace(path);
    if (added) {
        if (auto song = open_song(path_from_utf8(path), 0)) {
            found->second.resampled = song->source_rate != SAMPLE_RATE;
            while (auto block = next_chunk(*song))
                found->second.samples.insert(found->second.samples.end(), block->begin(), block->end());
        }
    }
    return found->second;
}
