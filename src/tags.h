#pragma once
// Song tags: one set per block of tags a file holds (an ID3v2 tag, a FLAC
// Vorbis comment block), each an ordered list of keys and texts.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class TagKey { other, track_title, artist };

struct Tag {
    TagKey key = TagKey::other;
    std::string value; // UTF-8
};

using TagSet = std::vector<Tag>;

// The text of the first tag with the key in `first` when it is not empty, else
// the same in `second`; none when neither gives a text. Only the first tag with
// the key in a set counts, even when it is empty and a later one is not.
std::optional<std::string> find_tag_value(const std::optional<TagSet>& first, const std::optional<TagSet>& second,
                                          TagKey key);

// A Vorbis comment "KEY=value" as a tag: TITLE and ARTIST in any case are known.
Tag vorbis_comment_tag(std::string_view comment);
