#pragma once
// The player thread: decodes ahead for the stations listened to.
#include <atomic>

void player_loop(const std::atomic<bool>& stop);
// Wakes the player thread when it has registered itself.
void wake_player_thread();
