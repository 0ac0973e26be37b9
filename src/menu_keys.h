#pragma once
// What each key does on each screen of the open menu. Every handler gets the
// screen taken out of the state and either puts it back or sets another.
#include <cstdint>
#include <string>

#include "config.h"
#include "menu_state.h"

inline constexpr std::uint32_t VK_BACKSPACE = 0x08;
inline constexpr std::uint32_t VK_ENTER = 0x0D;
inline constexpr std::uint32_t VK_ESC = 0x1B;
inline constexpr std::uint32_t VK_LEFT = 0x25;
inline constexpr std::uint32_t VK_UP = 0x26;
inline constexpr std::uint32_t VK_RIGHT = 0x27;
inline constexpr std::uint32_t VK_DOWN = 0x28;

// The footer's status: the text with the current instant.
void set_status(MenuState& state, std::string text);

// One key on the screen, with the frame's settings snapshot.
void handle_menu_key(MenuState& state, MenuScreen screen, std::uint32_t key, const Settings& settings);

void handle_list_key(MenuState& state, std::uint32_t key, const Settings& settings);
void handle_naming_key(MenuState& state, MenuScreen::Naming screen, std::uint32_t key, const Settings& settings);
void handle_binding_key(MenuState& state, MenuScreen::KeyBinding screen, std::uint32_t key, const Settings& settings);
void handle_browser_key(MenuState& state, MenuScreen screen, std::uint32_t key);

// The snapshot's volume moved by `step` dB within the limits, stored.
void change_volume(const Settings& settings, float step);
