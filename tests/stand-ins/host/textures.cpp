/*
 * Gives each distinct texture path an id, its position in a list, and keeps a log of the create
 * calls with their results, refused ones included. All of it is one shared state behind one mutex:
 * the public functions take the lock, and `find` relies on its caller holding it. A path has to be
 * marked as failing before the call that is to be refused. Resetting empties the list, the marks
 * and the log together, so ids start from 0 again.
 */
#include "textures.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <vector>

namespace palvohook {
namespace {

struct Textures {
    std::mutex lock;
    std::vector<std::string> paths; // index: id
    std::set<std::string, std::less<>> failing;
    std::vector<TextureCall> calls;
};

Textures& textures() {
    // Never deleted, so a call made late in the exit of the process still finds it.
    static Textures* value = new Textures;
    return *value;
}

std::optional<std::int32_t> find(const Textures& t, std::string_view path) {
    const auto at = std::find(t.paths.begin(), t.paths.end(), path);
    if (at == t.paths.end()) return std::nullopt;
    return static_cast<std::int32_t>(at - t.paths.begin());
}

} // namespace

std::int32_t create_texture(std::string_view path) {
    Textures& t = textures();
    std::lock_guard guard(t.lock);
    std::int32_t id = -1;
    // The failing mark wins over a known id: a path created earlier now gives -1, though
    // texture_id still finds its old id.
    if (!t.failing.contains(path)) {
        if (const auto known = find(t, path)) {
            id = *known;
        } else {
            id = static_cast<std::int32_t>(t.paths.size());
            t.paths.emplace_back(path);
        }
    }
    // Repeats are logged too: creating a, b, a gives three calls with results 0, 1, 0.
    t.calls.push_back({std::string(path), id});
    return id;
}

void make_texture_fail(std::string_view path) {
    Textures& t = textures();
    std::lock_guard guard(t.lock);
    t.failing.emplace(path);
}

std::optional<std::int32_t> texture_id(std::string_view path) {
    Textures& t = textures();
    std::lock_guard guard(t.lock);
    return find(t, path);
}

std::optional<std::string> texture_path(std::int32_t id) {
    Textures& t = textures();
    std::lock_guard guard(t.lock);
    if (id < 0 || static_cast<std::size_t>(id) >= t.paths.size()) return std::nullopt;
    return t.paths[static_cast<std::size_t>(id)];
}

std::size_t texture_call_count() {
    Textures& t = textures();
    std::lock_guard guard(t.lock);
    return t.calls.size();
}

std::optional<TextureCall> texture_call(std::size_t index) {
    Textures& t = textures();
    std::lock_guard guard(t.lock);
    if (index >= t.calls.size()) return std::nullopt;
    return t.calls[index];
}

void reset_textures() {
    Textures& t = textures();
    std::lock_guard guard(t.lock);
    t.paths.clear();
    t.failing.clear();
    t.calls.clear();
}

} // namespace palvohook
