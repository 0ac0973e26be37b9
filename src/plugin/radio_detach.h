#pragma once
// The detach's radio step: the radio state out of RADIO_STATE and the
// plug-in's stations off the game's radio, before the plug-in's code goes.
#include <cstdint>

#include "kesh/radio.h"

// How long the detach waits for a script thread that holds RADIO_STATE.
inline constexpr std::uint32_t RADIO_LOCK_WAIT_MS = 1000;

// Waits up to `lock_wait_ms` for the cell's lock and takes the radio state
// out, leaving the cell empty; with a radio state the stations come off the
// radio. When the lock cannot be had the hooked slots of every station block
// are restored from the registry alone, and the list is left to the thread
// that holds it. False then.
bool take_radio_at_detach(RadioStateCell& cell, std::uint32_t lock_wait_ms = RADIO_LOCK_WAIT_MS);

// The end of an unload that could not take the radio state: when the script
// thread still holds it (its host gave up waiting for the script main), that
// thread is inside the plug-in's code and comes back into it, so the module
// stays loaded where it can be kept.
void keep_code_for_script_thread(RadioStateCell& cell);
