/*
 * Looks up a tag's text across two optional tag sets and turns Vorbis comments into tags. Keys are
 * matched without regard to ASCII case, and values are made valid UTF-8 before they are stored.
 */
#include "tags.h"

#include "text.h"

namespace {

std::optional<std::string> value_in(const std::optional<TagSet>& set, TagKey key) {
    if (!set) return std::nullopt;
    for (const Tag& tag : *set) {
        if (tag.key != key) continue;
        // An empty first match ends the search of this set, so the caller goes on to the other
        // set.
        if (tag.value.empty()) return std::nullopt;
        return tag.value;
    }
    return std::nullopt;
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

} // namespace

std::optional<std::string> find_tag_value(const std::optional<TagSet>& first, const std::optional<TagSet>& second,
                                          TagKey key) {
    if (auto value = value_in(first, key)) return value;
    return value_in(second, key);
}

Tag vorbis_comment_tag(std::string_view comment) {
    const std::size_t equals = comment.find('=');
    // Without an equals sign `equals` is npos: the whole comment becomes the name and the value
    // stays empty. Only the first sign splits, so "TITLE=a=b" gives the value "a=b".
    const std::string_view name = comment.substr(0, equals);
    const std::string_view value = equals == std::string_view::npos ? std::string_view() : comment.substr(equals + 1);
    TagKey key = TagKey::other;
    if (equal_ignoring_ascii_case(name, "TITLE")) key = TagKey::track_title;
    else if (equal_ignoring_ascii_case(name, "ARTIST")) key = TagKey::artist;
    return Tag{key, valid_utf8(value)};
}
