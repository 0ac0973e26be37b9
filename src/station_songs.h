#pragma once
// A station's song list: built once, then shared read-only by reference (the
// station, every co-op station made from one received list, the timetable's
// durations). The texts lie packed one song after the other, each behind its
// length, with the place of every 16th song kept: a list costs its durations,
// its texts and a few bytes per song, and a peer's list of millions of empty
// songs costs little more than the bytes it came in.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct Song {
    std::string path; // UTF-8; empty for a co-op song
    std::string title;
    std::string artist;
    std::uint64_t duration = 0; // frames at 48 kHz
};

// One song of a list, its texts inside the list.
struct SongView {
    std::string_view path;
    std::string_view title;
    std::string_view artist;
    std::uint64_t duration = 0;

    Song song() const;
};

class PackedSongs {
public:
    class Iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = Song;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = Song;

        Iterator() = default;
        Iterator(const PackedSongs* list, std::size_t index) : list_(list), index_(index) {}
        Song operator*() const { return (*list_)[index_]; }
        Iterator& operator++() {
            ++index_;
            return *this;
        }
        Iterator operator++(int) {
            Iterator before = *this;
            ++index_;
            return before;
        }
        bool operator==(const Iterator& other) const { return index_ == other.index_; }

    private:
        const PackedSongs* list_ = nullptr;
        std::size_t index_ = 0;
    };

    std::size_t size() const { return durations_.size(); }
    bool empty() const { return durations_.empty(); }
    std::uint64_t duration(std::size_t index) const { return durations_[index]; }
    // In list order; the timetable shares them.
    const std::vector<std::uint64_t>& durations() const { return durations_; }
    // Their sum, modulo 2^64: one cycle of the programme.
    std::uint64_t total() const { return total_; }
    SongView view(std::size_t index) const;
    Song operator[](std::size_t index) const { return view(index).song(); }
    // Every song's path in list order, read in one walk over the texts
    // (view of each index would start again from the mark before it).
    std::vector<std::string_view> paths() const;
    // Like a vector's: std::out_of_range beyond the end.
    Song at(std::size_t index) const;
    Iterator begin() const { return Iterator(this, 0); }
    Iterator end() const { return Iterator(this, size()); }

    // Building, before the list is shared.
    void reserve(std::size_t songs, std::size_t text_bytes);
    void push_back(const SongView& song);
    // Equal durations and byte-equal texts: equal lists, without a look at each song.
    bool same_bytes(const PackedSongs& other) const;

private:
    std::vector<std::uint64_t> durations_;
    std::vector<std::uint64_t> marks_; // where the texts of songs 0, 16, 32, ... begin
    std::string texts_;                // per song: path, title, artist, each behind its length
    std::uint64_t total_ = 0;
};

using SongList = std::shared_ptr<const PackedSongs>;

SongList make_song_list(const std::vector<Song>& songs);
// The one empty list that new stations share.
const SongList& empty_song_list();
