#pragma once
// Path order and path equality, the order of a station's songs and so part of
// its schedule. A path is a sequence of components: a prefix (a drive such as
// C: or a network share), the root separator, then names; \ and / both
// separate, and repeated or trailing separators and a "." after the first
// component are not components. Paths compare component by component: prefix
// before root before "." before ".." before names, names by their UTF-8 bytes
// (case significant), and a path that begins another sorts first.
#include <string>
#include <string_view>

// A key whose byte order is the path order and whose equality is path equality;
// a folder's key begins the key of every path below it.
std::string path_key(std::string_view utf8_path);

bool same_path(std::string_view a, std::string_view b);
bool path_less(std::string_view a, std::string_view b);
