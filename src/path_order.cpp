#include "path_order.h"

namespace {

// Component kinds in their order; each component of a key is its kind, its
// text and a NUL, so a component that begins a longer one sorts first.
constexpr char PREFIX = '0';
constexpr char ROOT = '1';
constexpr char CURRENT = '2';
constexpr char PARENT = '3';
constexpr char NAME = '4';

bool is_separator(char c) {
    return c == '\\' || c == '/';
}

bool is_ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char ascii_upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

void add(std::string& key, char kind, std::string_view text) {
    key += kind;
    key += text;
    key += '\0';
}

// Up to the next separator from `at`.
std::string_view part(std::string_view path, std::size_t& at) {
    const std::size_t start = at;
    while (at < path.size() && !is_separator(path[at])) ++at;
    return path.substr(start, at - start);
}

void skip_separator(std::string_view path, std::size_t& at) {
    if (at < path.size() && is_separator(path[at])) ++at;
}

struct Prefix {
    char kind = 0;    // which kind of prefix, so that kinds keep apart
    std::string text; // its parts
    std::size_t length = 0;
    bool implies_root = false;
};

// Windows path prefixes: \\?\UNC\server\share, \\?\C:, \\?\name, \\.\name,
// \\server\share, C: (the drive letter in either case).
Prefix prefix_of(std::string_view path) {
    Prefix prefix;
    if (path.size() >= 2 && is_separator(path[0]) && is_separator(path[1])) {
        prefix.implies_root = true;
        if (path.size() >= 4 && (path[2] == '?' || path[2] == '.') && is_separator(path[3])) {
            std::size_t at = 4;
            const std::string_view rest = path.substr(4);
            if (path[2] == '.') {
                prefix.kind = 'D';
                prefix.text += part(path, at);
            } else if (rest.size() >= 4 && rest.substr(0, 3) == "UNC" && is_separator(rest[3])) {
                at += 4;
                const std::string_view server = part(path, at);
                skip_separator(path, at);
                const std::string_view share = part(path, at);
                prefix.kind = 'B';
                prefix.text += server;
                prefix.text += '\\';
                prefix.text += share;
            } else if (rest.size() >= 2 && is_ascii_letter(rest[0]) && rest[1] == ':') {
                at += 2;
                prefix.kind = 'C';
                prefix.text += ascii_upper(rest[0]);
            } else {
                prefix.kind = 'A';
                prefix.text += part(path, at);
            }
            prefix.length = at;
        } else {
            std::size_t at = 2;
            const std::string_view server = part(path, at);
            skip_separator(path, at);
            const std::string_view share = part(path, at);
            prefix.kind = 'E';
            prefix.text += server;
            prefix.text += '\\';
            prefix.text += share;
            prefix.length = at;
        }
    } else if (path.size() >= 2 && is_ascii_letter(path[0]) && path[1] == ':') {
        prefix.kind = 'F';
        prefix.text += ascii_upper(path[0]);
        prefix.length = 2;
    }
    return prefix;
}

} // namespace

std::string path_key(std::string_view path) {
    std::string key;
    key.reserve(path.size() + 16);
    const Prefix prefix = prefix_of(path);
    std::size_t at = prefix.length;
    if (prefix.length > 0) {
        key += PREFIX;
        key += prefix.kind;
        key += prefix.text;
        key += '\0';
    }
    const bool root = prefix.implies_root || (at < path.size() && is_separator(path[at]));
    if (root) add(key, ROOT, {});
    bool first = !root;
    while (at < path.size()) {
        if (is_separator(path[at])) {
            ++at;
            continue;
        }
        const std::string_view name = part(path, at);
        if (name == ".") {
            if (first) add(key, CURRENT, {});
        } else if (name == "..") {
            add(key, PARENT, {});
        } else {
            add(key, NAME, name);
        }
        first = false;
    }
    return key;
}

bool same_path(std::string_view a, std::string_view b) {
    return a == b || path_key(a) == path_key(b);
}

bool path_less(std::string_view a, std::string_view b) {
    return path_key(a) < path_key(b);
}
