#include "share_parts.h"

#include <algorithm>
#include <zlib.h>

#include "config.h"
#include "folders.h"
#include "hash.h"
#include "logo.h"
#include "platform/platform.h"
#include "plugin/worker.h"
#include "share_session.h"
#include "share_stations.h"
#include "text.h"
#include "utf8_lossy.h"

namespace {

constexpr std::size_t INFLATE_INPUT_BYTES = 32768;
constexpr std::size_t INFLATE_OUTPUT_STEP = 65536;

// The hash's 16 hexadecimal digits are all of a peer's that reaches a path.
std::filesystem::path logo_file(const std::filesystem::path& logos_folder, std::uint64_t hash) {
    return logos_folder / path_from_utf8(hex16(hash) + ".png");
}

bool is_png(std::string_view bytes) {
    return bytes.size() >= 4 && bytes.substr(0, 4) == std::string_view("\x89PNG", 4);
}

bool add_logo_part(ShareSession& session, std::uint64_t hash, std::string_view bytes) {
    const auto named = [&](const OfferRecord& record) { return record.logo == hash; };
    if (std::none_of(session.records.begin(), session.records.end(), named)) return false;
    // The worker makes the folder when it starts; a part may come before that.
    const std::filesystem::path folder = logos_dir();
    platform::create_directories(folder);
    if (!accept_shared_logo(hash, bytes, folder)) return false;
    // Without the worker's channel the logo is stored but gets no texture yet.
    send_worker_message(worker_message::LoadLogo{hash});
    rebuild_remote_stations(session);
    return true;
}

bool add_song_list_part(ShareSession& session, std::uint64_t hash, std::string_view bytes) {
    const auto named = [&](const OfferRecord& record) { return record.part == hash; };
    if (std::none_of(session.records.begin(), session.records.end(), named)) return false;
    if (hash64(bytes) != hash) return false;
    std::optional<std::string> inflated = inflate_bounded(bytes, MAX_SONG_LIST_BYTES);
    if (!inflated) return false;
    std::optional<SongList> songs = read_song_list(*inflated);
    inflated.reset();
    if (!songs) return false;
    // The session with the list is made beside the old one and takes its
    // place once the co-op stations follow it: a part that fails on the way
    // (an allocation) leaves the session as it was.
    ShareSession next = session;
    next.song_lists[hash] = std::move(*songs);
    rebuild_remote_stations(next);
    session = std::move(next);
    return true;
}

} // namespace

std::optional<std::string> serve_part_of(const StationList& stations, std::uint64_t hash,
                                         const std::filesystem::path& logos_folder) {
    for (const StationRef& station : stations) {
        std::optional<std::uint64_t> logo;
        SongListPart part;
        {
            std::lock_guard guard(station->lock);
            logo = station->state.logo;
            part = station->state.song_list_part;
        }
        // The file read and the hashing happen outside the station's mutex,
        // which the game's audio threads take.
        if (logo == hash) {
            platform::FileBytes file = platform::read_whole_file(logo_file(logos_folder, hash));
            if (file.error != platform::FileError::none) return std::nullopt;
            return std::move(file.bytes);
        }
        if (hash64(*part) == hash) return *part;
    }
    return std::nullopt;
}

std::optional<std::string> serve_part(std::uint64_t hash) {
    if (!current_settings()->share) return std::nullopt;
    return serve_part_of(snapshot_local_stations(), hash, logos_dir());
}

bool is_logo_file_missing(std::uint64_t hash, const std::filesystem::path& logos_folder) {
    return !logo_png_intact(logos_folder, hash); // a file cut short is fetched again
}

std::vector<std::uint64_t> collect_missing_hashes(const std::vector<OfferRecord>& records,
                                                  const ReceivedSongLists& song_lists,
                                                  const std::filesystem::path& logos_folder) {
    std::vector<std::uint64_t> missing;
    for (const OfferRecord& record : records)
        if (!song_lists.contains(record.part)) missing.push_back(record.part);
    for (const OfferRecord& record : records)
        if (is_logo_file_missing(record.logo, logos_folder)) missing.push_back(record.logo);
    return missing;
}

void ask_for_missing_textures(const ShareSession& session) noexcept {
    // While the worker is busy, what it was asked for may still come: asking
    // only when it is idle sends each logo once, and again only after a
    // message was handled and the texture is still not there.
    if (!commands_ready() || PENDING_COMMANDS.load() != 0) return;
    try {
        const std::filesystem::path logos_folder = logos_dir();
        std::vector<std::uint64_t> asked;
        for (const OfferRecord& record : session.records) {
            if (std::find(asked.begin(), asked.end(), record.logo) != asked.end()) continue;
            if (is_logo_file_missing(record.logo, logos_folder) || texture_file_ready(logos_folder, record.logo))
                continue;
            asked.push_back(record.logo);
            send_worker_message(worker_message::LoadLogo{record.logo});
        }
    } catch (...) {
        // Out of memory: what was not asked for is asked for at the next call.
    }
}

std::vector<std::uint64_t> list_missing_parts() {
    PeerSessionCell& cell = peer_session();
    std::lock_guard guard(cell.lock);
    if (!cell.session) return {};
    const std::filesystem::path logos_folder = logos_dir();
    // The component polls this: a logo cached but without its texture file is
    // asked for here once the worker can take it.
    ask_for_missing_textures(*cell.session);
    std::vector<std::uint64_t> missing =
        collect_missing_hashes(cell.session->records, cell.session->song_lists, logos_folder);
    std::sort(missing.begin(), missing.end());
    missing.erase(std::unique(missing.begin(), missing.end()), missing.end());
    return missing;
}

bool add_part(std::uint64_t hash, std::string_view bytes) {
    // Refused by its size before any work, the lock included.
    if (bytes.size() > MAX_PART_BYTES) return false;
    PeerSessionCell& cell = peer_session();
    std::lock_guard guard(cell.lock);
    if (!cell.session) return false;
    const bool taken = is_png(bytes) ? add_logo_part(*cell.session, hash, bytes)
                                     : add_song_list_part(*cell.session, hash, bytes);
    if (taken) ask_for_missing_textures(*cell.session);
    return taken;
}

std::optional<std::string> inflate_bounded(std::string_view stream, std::size_t limit) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return std::nullopt;
    // Ended also when growing the output fails.
    struct Ender {
        z_stream& z;
        ~Ender() { inflateEnd(&z); }
    } ender{z};
    std::string out;
    std::size_t fed = 0;
    int status = Z_OK;
    while (out.size() < limit) {
        if (z.avail_in == 0 && fed < stream.size()) {
            const std::size_t piece = std::min(INFLATE_INPUT_BYTES, stream.size() - fed);
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data() + fed));
            z.avail_in = static_cast<uInt>(piece);
            fed += piece;
        }
        const std::size_t had = out.size();
        const std::size_t room = std::min(INFLATE_OUTPUT_STEP, limit - had);
        out.resize(had + room);
        z.next_out = reinterpret_cast<Bytef*>(out.data() + had);
        z.avail_out = static_cast<uInt>(room);
        status = inflate(&z, Z_NO_FLUSH);
        out.resize(had + (room - z.avail_out));
        if (status == Z_STREAM_END) break;
        if (status == Z_BUF_ERROR && z.avail_in == 0 && fed == stream.size()) break; // input ended early
        if (status != Z_OK && status != Z_BUF_ERROR) break;
    }
    if (status == Z_STREAM_END || out.size() >= limit) return out;
    // A corrupt stream, or one that ends before its end: refused.
    return std::nullopt;
}

std::optional<Song> read_song_record(OfferCursor& cursor) {
    const auto duration = cursor.u32();
    if (!duration) return std::nullopt;
    auto title = read_short_string(cursor);
    if (!title) return std::nullopt;
    auto artist = read_short_string(cursor);
    if (!artist) return std::nullopt;
    return Song{std::string(), std::move(*title), std::move(*artist), *duration};
}

std::optional<SongList> read_song_list(std::string_view inflated) {
    OfferCursor cursor{inflated};
    const auto count = cursor.u32();
    if (!count) return std::nullopt;
    // Each song takes at least 6 bytes: a count beyond what the bytes can hold
    // fails before anything is reserved for it, and what is reserved stays
    // within a small multiple of the bytes.
    if (*count > cursor.rest.size() / 6) return std::nullopt;
    auto songs = std::make_shared<PackedSongs>();
    // The texts without their durations, and an empty path's length per song.
    songs->reserve(*count, cursor.rest.size() - 4 * std::size_t{*count} + *count);
    for (std::uint32_t i = 0; i < *count; ++i) {
        const std::optional<Song> song = read_song_record(cursor);
        if (!song) return std::nullopt;
        songs->push_back(SongView{song->path, song->title, song->artist, song->duration});
    }
    return SongList(std::move(songs));
}
