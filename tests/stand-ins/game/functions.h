/*
 * Gives the C++ functions that run when a caller enters the game image through one of its stubs,
 * and the lookups that turn an id or slot into such a function's address. The number after a
 * declaration is its code id, which address_of uses as an index. Game objects are passed as plain
 * 64-bit addresses, so the functions reach their fields by offset. Some calls build on others:
 * body_audio and build_tune_request prepare what apply_tune_request checks, and car_radio and
 * build_radio_request do so for apply_radio_request.
 */
#pragma once
// The C++ behaviour behind each stub, with the Windows x64 convention. The
// argument types are the widths the game reads: a byte argument is read as
// its low byte only, whatever the caller left in the rest of the register.
// Functions whose result is a byte leave the upper bits of rax set, as
// compiled code may.
#include <cstddef>
#include <cstdint>

#include "platform/abi.h"

namespace standin_game::behaviour {

void PALVO_CALL construct_station(std::uint64_t block, std::uint64_t layout);                       // 0
void PALVO_CALL finish_station(std::uint64_t block);                                                 // 1
void PALVO_CALL construct_emitter(std::uint64_t emitter);                                            // 2
std::uint64_t PALVO_CALL accept_endless_track(std::uint64_t emitter, std::uint64_t block,
                                              std::uint64_t descriptor);                             // 3
// The convention passes a floating-point second argument in xmm1, not rdx, so a caller that
// declares position as an integer would hand over an unrelated value.
void PALVO_CALL restart_emitter(std::uint64_t emitter, double position);                             // 4
void PALVO_CALL init_track_descriptor(std::uint64_t descriptor);                                     // 5
std::uint64_t PALVO_CALL sound_object(std::int32_t which);                                           // 6
std::uint64_t PALVO_CALL sound_category(std::uint64_t object, std::uint32_t hash, std::uint32_t kind); // 7
std::uint32_t PALVO_CALL sound_hash(std::uint32_t code);                                             // 8
void PALVO_CALL init_track_setup(std::uint64_t setup);                                               // 9
void PALVO_CALL add_setup_category(std::uint64_t setup, std::uint32_t value);                        // 10
void PALVO_CALL finish_track_setup(std::uint64_t setup_part);                                        // 11
std::uint64_t PALVO_CALL mix_group(std::uint32_t hash);                                              // 12
// Returns nothing, so a caller cannot tell from the call itself whether a track was made.
void PALVO_CALL create_track(std::uint64_t factory, std::uint32_t bank, std::uint64_t container,
                             std::uint64_t setup);                                                   // 13
std::uint64_t PALVO_CALL current_track(std::uint64_t container);                                     // 14
std::uint64_t PALVO_CALL attach_stream(std::uint64_t track, std::uint64_t stream, std::uint64_t channels,
                                       std::uint64_t rate);                                          // 15
std::uint64_t PALVO_CALL voice_address(std::uint16_t number);                                        // 16
void PALVO_CALL take_lock(std::uint64_t lock);                                                       // 17
void PALVO_CALL release_lock(std::uint64_t lock);                                                    // 18
std::uint64_t PALVO_CALL construct_stream(std::uint64_t stream);                                     // 19
// The fifth argument, parts, travels on the stack: on entry it is at rsp + 0x28, above the return
// address and the 32 bytes of shadow space. A stub has to jump here rather than call, or a second
// return address would shift it.
void PALVO_CALL bind_ring(std::uint64_t stream, std::uint64_t ring, std::uint32_t size, std::uint8_t loop,
                          std::uint32_t parts);                                                      // 20
void PALVO_CALL reset_stream(std::uint64_t stream);                                                  // 21
std::uint64_t PALVO_CALL car_body(std::uint64_t car_value);                                          // 22
// Callers must test the low byte only: a false result has 0 there, but rax as a whole may be
// nonzero.
std::uint64_t PALVO_CALL body_audio(std::uint64_t body, std::uint64_t output);                      // 23
void PALVO_CALL fill_tune_kind(std::uint64_t value, std::uint64_t size, std::uint8_t flag);          // 24
// Takes the kind that fill_tune_kind wrote and a size of 8; other values are stored all the same
// and make apply_tune_request refuse the request.
std::uint64_t PALVO_CALL build_tune_request(std::uint64_t buffer, std::uint64_t station, std::uint32_t kind,
                                            std::uint64_t size);                                     // 25
void PALVO_CALL apply_tune_request(std::uint64_t output, std::uint64_t buffer);                      // 26
std::uint64_t PALVO_CALL car_radio(std::uint64_t body);                                              // 27
// With six arguments, both size-independent bytes at the end are on the stack, first at rsp + 0x28
// and second at rsp + 0x30 on entry. Each fills an 8-byte slot of which one byte counts.
std::uint64_t PALVO_CALL build_radio_request(std::uint64_t buffer, std::uint64_t station, std::uint32_t kind,
                                             std::uint64_t size, std::uint8_t first, std::uint8_t second); // 28
void PALVO_CALL apply_radio_request(std::uint64_t radio, std::uint64_t buffer, std::uint64_t flags);  // 29
// This and the next two have no number because they lie outside the build table; their code ids
// are 30, 31 and 32, in this order.
std::uint64_t PALVO_CALL text_lookup(std::uint64_t context, std::uint32_t hash, std::uint64_t third,
                                     std::uint64_t fourth);
std::uint64_t PALVO_CALL texture_lookup(std::uint64_t name_hash);
std::uint64_t PALVO_CALL load_texture_file(std::uint64_t path);

// The behaviour of a code id (build-table index, TEXT_LOOKUP...).
std::uint64_t address_of(std::size_t code);
// The game's emitter virtual-table functions and text-entry functions.
std::uint64_t emitter_slot_address(std::size_t slot);
std::uint64_t text_entry_slot_address(std::size_t slot);

} // namespace standin_game::behaviour
