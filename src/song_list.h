#pragma once
// Installing an own station's song list, with the compressed song list that
// co-op peers fetch (one zlib stream of: u32 count, then per song u32
// duration, u8 title length, title, u8 artist length, artist; little-endian).
#include <string>
#include <string_view>
#include <vector>

#include "config.h"
#include "memory_file.h"
#include "station.h"

// Installs the list unless it equals the station's (then nothing happens):
// logs it, rebuilds the song-list part, gives a station that had no songs its
// saved clock, and sets the songs with the station's id as seed.
void set_library_songs(Station& station, const StationConfig& config, std::vector<Song> songs,
                       const std::vector<SavedClock>& saved_clocks);

// The compressed song list (level 6); empty when the compressor failed.
std::string build_song_list_part(const std::vector<Song>& songs);
// The uncompressed bytes of the song list.
std::string song_list_bytes(const std::vector<Song>& songs);
// The longest prefix of at most `limit` bytes that ends on a character boundary.
std::string_view cut_utf8(std::string_view text, std::size_t limit);
