#pragma once
// The host cannot say how wide a text will be, so the menu estimates widths
// from a fixed factor per character and cuts what would not fit with "...".
// Widths and sizes are in the menu's virtual units.
#include <string>
#include <string_view>

// A character's width as a fraction of the text size.
float char_width_factor(char32_t scalar);
// Sum of the factors of all characters, times `size`.
float measure_text(std::string_view text, float size);
// The text when it fits in `max_width`, else its longest start that fits
// with "..." after it (white space before the dots dropped).
std::string fit_text(std::string_view text, float max_width, float size);
// The same keeping the end of the text: a cut shows as "..." at its start.
std::string fit_text_tail(std::string_view text, float max_width, float size);
