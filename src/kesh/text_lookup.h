#pragma once
// The game's text lookup and the plug-in's station labels: the texts of the
// plug-in's label hashes live in a block of game memory (`TextBlock`), and a
// detour over the game's lookup answers those hashes and passes every other
// one on to the game.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/abi.h"

inline constexpr std::uint32_t LABEL_BASE = 0x70617230;
inline constexpr std::uint32_t SAMPLE_TEXT_LABEL = 0xF3992334;
inline constexpr std::size_t TEXT_SLOT_COUNT = 4096;
inline constexpr std::size_t TEXT_BLOCK_SIZE = 0x111000;
inline constexpr std::size_t MAX_LABEL_TEXT_BYTES = 255;

// Where things are in the TextBlock.
namespace text_block_field {
inline constexpr std::uint64_t TABLE = 0x0;      // the sample entry's first 8 slots, slot 0 the stub
inline constexpr std::uint64_t STUB = 0x40;      // 48 89 C8 C3: returns the object it was called on
inline constexpr std::uint64_t ENTRIES = 0x1000; // TextEntry s at + 16 s
inline constexpr std::uint64_t TEXTS = 0x11000;  // text s at + 256 s
} // namespace text_block_field
inline constexpr std::size_t TEXT_ENTRY_SIZE = 16;
inline constexpr std::size_t TEXT_SIZE = 256;

// L = LABEL_BASE + 2 × registry index, in unsigned 32-bit arithmetic.
std::uint32_t label_number(std::size_t registry_index);
// label_hash of "{n}N", "{n}S", "{n}A".
std::uint32_t name_label_hash(std::uint32_t number);
std::uint32_t title_label_hash(std::uint32_t number);
std::uint32_t artist_label_hash(std::uint32_t number);
// The text cut to at most 255 bytes at a UTF-8 character boundary.
std::string_view cut_label_text(std::string_view text);

// TEXT_BLOCK, made on first use; none (with one log line when the game has
// no sample entry) when it cannot be made.
std::optional<std::uint64_t> ensure_text_block();
// Stores the text under the hash and patches the game's lookup (once).
bool register_text(std::uint32_t label_hash, std::string_view text);
bool register_station_name(std::size_t registry_index, std::string_view name);
bool register_song_texts(std::uint32_t number, std::string_view title, std::string_view artist);

std::uint64_t PALVO_CALL text_lookup_detour(std::uint64_t context, std::uint32_t label_hash, std::uint64_t third,
                                            std::uint64_t fourth) noexcept;

// At unload: the lookup's own bytes back, then the wait for IN_HOOK.
void unhook_text_lookup();

// Tests make the game image anew, which takes the patch away: this puts the
// lookup's own bytes back and forgets the text block, the slots and the
// trampoline, as a newly loaded plug-in has none of them.
void forget_text_lookup_for_tests();
