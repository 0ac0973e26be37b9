#pragma once
// The game's script functions: nativeInit starts a call, nativePush64 adds
// its arguments, nativeCall records it and asks the test's table for the
// result.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "palvohook_control.h"

namespace palvohook {

void native_init(std::uint64_t hash);
void native_push(std::uint64_t value);
std::uint64_t* native_call();

void set_native(std::uint64_t hash, PalvohookNative function, void* user);

struct NativeCall {
    std::uint64_t hash = 0;
    std::vector<std::uint64_t> args;
};
std::size_t native_call_count();
std::optional<NativeCall> native_call_at(std::size_t index);

// Empties the table, the record and a call being built.
void reset_natives();

} // namespace palvohook
