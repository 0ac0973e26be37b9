/*
 * Packs a station's songs into one string and reads them back. Each song adds three texts, each
 * behind a variable-length size, plus a duration, and for every 16th song the place where its
 * texts begin. Reading starts from such a mark and walks forward. The views handed out point into
 * the list's own string, so they hold only while the list lives and nothing more is pushed.
 */
#include "station_songs.h"

#include <stdexcept>

namespace {

// A lookup by index walks over at most 15 songs after a mark.
constexpr std::size_t MARK_EVERY = 16;

// A length of 300 becomes 0xAC 0x02: the low seven bits 0x2C with the top bit set, then 300 >> 7 =
// 2.
void put_length(std::string& out, std::size_t length) {
    // Seven bits a byte, the low bits first; the top bit says that more follow.
    while (length >= 0x80) {
        out += static_cast<char>((length & 0x7F) | 0x80);
        length >>= 7;
    }
    out += static_cast<char>(length);
}

// The text at `at` and the place behind it; the list wrote it, so it is whole.
std::string_view take_text(const std::string& texts, std::size_t& at) {
    std::size_t length = 0;
    for (unsigned shift = 0;; shift += 7) {
        const auto byte = static_cast<unsigned char>(texts[at++]);
        length |= static_cast<std::size_t>(byte & 0x7F) << shift;
        if ((byte & 0x80) == 0) break;
    }
    const std::string_view text(texts.data() + at, length);
    at += length;
    return text;
}

} // namespace

// Copies the texts, so the result may outlive the list.
Song SongView::song() const {
    return Song{std::string(path), std::string(title), std::string(artist), duration};
}

SongView PackedSongs::view(std::size_t index) const {
    // Index 37 starts at marks_[2], the texts of song 32, and skips 5 songs of three texts each.
    std::size_t at = static_cast<std::size_t>(marks_[index / MARK_EVERY]);
    for (std::size_t skip = index % MARK_EVERY; skip > 0; --skip)
        for (int field = 0; field < 3; ++field) take_text(texts_, at);
    SongView song;
    song.path = take_text(texts_, at);
    song.title = take_text(texts_, at);
    song.artist = take_text(texts_, at);
    song.duration = durations_[index];
    return song;
}

std::vector<std::string_view> PackedSongs::paths() const {
    std::vector<std::string_view> paths;
    paths.reserve(size());
    std::size_t at = 0;
    for (std::size_t i = 0; i < size(); ++i) {
        paths.push_back(take_text(texts_, at));
        take_text(texts_, at); // title
        take_text(texts_, at); // artist
    }
    return paths;
}

Song PackedSongs::at(std::size_t index) const {
    if (index >= size()) throw std::out_of_range("song index beyond the list");
    return (*this)[index];
}

void PackedSongs::reserve(std::size_t songs, std::size_t text_bytes) {
    durations_.reserve(songs);
    marks_.reserve(songs / MARK_EVERY + 1);
    texts_.reserve(text_bytes);
}

void PackedSongs::push_back(const SongView& song) {
    // Must come before the texts and the duration are added: size() is still this song's index and
    // texts_ ends where the song will begin.
    if (size() % MARK_EVERY == 0) marks_.push_back(texts_.size());
    put_length(texts_, song.path.size());
    texts_ += song.path;
    put_length(texts_, song.title.size());
    texts_ += song.title;
    put_length(texts_, song.artist.size());
    texts_ += song.artist;
    durations_.push_back(song.duration);
    total_ += song.duration;
}

// Marks and total need no comparison, since both follow from the texts and durations.
bool PackedSongs::same_bytes(const PackedSongs& other) const {
    return durations_ == other.durations_ && texts_ == other.texts_;
}

SongList make_song_list(const std::vector<Song>& songs) {
    std::size_t text_bytes = 0;
    // The 3 counts one length byte per text, exact for texts under 128 bytes; with longer ones the
    // string can outgrow the reserve.
    for (const Song& song : songs) text_bytes += 3 + song.path.size() + song.title.size() + song.artist.size();
    auto list = std::make_shared<PackedSongs>();
    list->reserve(songs.size(), text_bytes);
    for (const Song& song : songs) list->push_back(SongView{song.path, song.title, song.artist, song.duration});
    return list;
}

const SongList& empty_song_list() {
    // Never destroyed: stations may outlive the statics at the process's end.
    static const SongList& list = *new SongList(std::make_shared<const PackedSongs>());
    return list;
}
