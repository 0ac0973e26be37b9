#pragma once
// The game's frames and the host's script threads: scriptRegister starts, per
// module, the thread that runs that module's main once, scriptWait holds it
// until the next frame, scriptUnregister waits (bounded) for that main alone
// to return. Every script sees the same frames.
#include <cstdint>
#include <optional>

#include "palvohook_control.h"
#include "palvohook_host.h"

namespace palvohook {

void script_register(void* module, PalvohookScriptMain main);
void script_unregister(void* module);
void script_wait(std::uint32_t ms);

// 0 stops the ticker: frames then come only from step_frames.
void set_frame_rate(std::uint32_t per_second);
bool step_frames(std::uint32_t count, std::uint32_t timeout_ms);
std::uint64_t current_frame();

// The script of the latest accepted registration, and the call counts of all.
PalvohookScriptState script_state();
// One module's script, none when it never registered.
std::optional<PalvohookScriptState> module_script_state(const void* module);
// Only the call counts, every field of a script 0.
PalvohookScriptState script_state_counts();
void set_unregister_timeout(std::uint32_t ms);
void set_pass_hook(PalvohookPassHook hook, void* user);
// Rate 60, the 2000 ms bound and no pass hook; the registration is left alone.
void reset_script_settings();

} // namespace palvohook
