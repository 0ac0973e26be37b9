// Where each stub jumps to.
#include <array>

#include "functions.h"
#include "game_image.h"

namespace standin_game::behaviour {
namespace {

// Accepts every signature in the table below without a cast at each entry, since F is deduced from
// the function pointer.
template <class F>
std::uint64_t address(F* function) {
    return reinterpret_cast<std::uint64_t>(function);
}

} // namespace

std::uint64_t address_of(std::size_t code) {
    // The position in this list is the code id, so the order must follow the build table:
    // construct_station is 0, apply_radio_request 29, and the last three are TEXT_LOOKUP 30,
    // TEXTURE_LOOKUP 31 and TEXTURE_LOADER 32. A missing entry would still compile, shifting the
    // later ones and leaving a 0 at the end.
    static const std::array<std::uint64_t, CODE_COUNT> ADDRESSES = {
        address(&construct_station),   address(&finish_station),      address(&construct_emitter),
        address(&accept_endless_track), address(&restart_emitter),    address(&init_track_descriptor),
        address(&sound_object),        address(&sound_category),      address(&sound_hash),
        address(&init_track_setup),    address(&add_setup_category),  address(&finish_track_setup),
        address(&mix_group),           address(&create_track),        address(&current_track),
        address(&attach_stream),       address(&voice_address),       address(&take_lock),
        address(&release_lock),        address(&construct_stream),    address(&bind_ring),
        address(&reset_stream),        address(&car_body),            address(&body_audio),
        address(&fill_tune_kind),      address(&build_tune_request),  address(&apply_tune_request),
        address(&car_radio),           address(&build_radio_request), address(&apply_radio_request),
        address(&text_lookup),         address(&texture_lookup),      address(&load_texture_file),
    };
    // The highest valid id is 32; 33 and above give 0 instead of reading past the array.
    return code < ADDRESSES.size() ? ADDRESSES[code] : 0;
}

} // namespace standin_game::behaviour
