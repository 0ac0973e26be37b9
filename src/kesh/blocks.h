#pragma once
// The plug-in's station objects in game memory (`StationBlock`s, never freed)
// and the process-wide registry of their addresses (`SharedBlock`), found
// again by a reloaded plug-in through the environment variable
// PALVORADIO_BLOCKS. A game station is the plug-in's exactly when its address
// is in the registry.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

inline constexpr std::size_t SHARED_BLOCK_SIZE = 8192;
inline constexpr std::size_t MAX_STATION_BLOCKS = 1000;
inline constexpr std::string_view BLOCK_MAGIC = "PRADIO10";
inline constexpr const char* BLOCKS_VARIABLE = "PALVORADIO_BLOCKS";

// SHARED_BLOCK: made or found on the first call of any operation below, once
// per DLL instance; none when it could not be had.
std::optional<std::uint64_t> init_shared_block();
// Steps of init_shared_block without the once-cell: the block PALVORADIO_BLOCKS
// names when it has the magic, or a new one (and the variable set to it).
std::optional<std::uint64_t> open_shared_block();
// An unsigned decimal with an optional leading "+", without overflow.
std::optional<std::uint64_t> parse_blocks_variable(std::string_view text);

// The first min(count, 1000) registry entries; empty without a SharedBlock or on a failed read.
std::vector<std::uint64_t> list_station_blocks();
// A new zero-filled block of `size` bytes, tagged and listed.
std::optional<std::uint64_t> create_station_block(std::size_t size);
// Set exactly when the address is in the registry.
std::optional<std::size_t> station_block_index(std::uint64_t address);
// The first listed block whose station id (0x808) reads back equal to `id`.
std::optional<std::uint64_t> find_station_block(std::uint32_t id);

// The same on a given SharedBlock (tests use blocks of their own).
std::vector<std::uint64_t> list_station_blocks_in(std::uint64_t shared);
std::optional<std::uint64_t> create_station_block_in(std::uint64_t shared, std::size_t size);
