
#include "functions.h"
#include "world.h"

namespace standin_game::behaviour {

std::uint64_t PALVO_CALL texture_lookup(std::uint64_t name_hash) {
    if (probed(TEXTURE_LOOKUP, {word(name_hash)})) return 0;
    return 0;
}

std::uint64_t PALVO_CALL load_texture_file(std::uint64_t path) {
    if (probed(TEXTURE_LOADER, {word(path)})) return 0;
    return 0;
}

} // namespace standin_game::behaviour
