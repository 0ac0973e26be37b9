#pragma once
// The parts an offer names by hash: a station's logo PNG and its compressed
// song list. serve_part gives this player's own; add_part takes the peer's.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "share_offer.h"
#include "share_session.h"
#include "station.h"

inline constexpr std::size_t MAX_PART_BYTES = 8388608;
inline constexpr std::size_t MAX_SONG_LIST_BYTES = 67108864;

// This player's part with the hash; none while sharing is off.
std::optional<std::string> serve_part(std::uint64_t hash);
// The first own station's logo PNG or song-list part with the hash.
std::optional<std::string> serve_part_of(const StationList& stations, std::uint64_t hash,
                                         const std::filesystem::path& logos_folder);

// The peer's part hashes this player still lacks, ascending, each once.
std::vector<std::uint64_t> list_missing_parts();
// Song-list hashes without a received list, then logo hashes without a logo file, in record order.
std::vector<std::uint64_t> collect_missing_hashes(const std::vector<OfferRecord>& records,
                                                  const ReceivedSongLists& song_lists,
                                                  const std::filesystem::path& logos_folder);
bool is_logo_file_missing(std::uint64_t hash, const std::filesystem::path& logos_folder);

// Sends WorkerMessage::LoadLogo for every logo a record names that is cached
// but has no texture file (taken before the worker ran, or its texture could
// not be written), while the worker is idle. PEER_SESSION held by the caller.
void ask_for_missing_textures(const ShareSession& session) noexcept;

// Takes a part of the peer's; false when refused, with nothing changed.
bool add_part(std::uint64_t hash, std::string_view bytes);

// At most `limit` bytes of the zlib stream's output; none for a corrupt or cut-off stream.
std::optional<std::string> inflate_bounded(std::string_view stream, std::size_t limit);
// A song list as a part carries it, from its inflated bytes; none when it does not hold its count of songs.
std::optional<SongList> read_song_list(std::string_view inflated);
// One song; moves the cursor behind it.
std::optional<Song> read_song_record(OfferCursor& cursor);
