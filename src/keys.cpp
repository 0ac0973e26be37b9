#include "keys.h"

void KeyInput::update(KeyInput&) {}
void PALVO_CALL key_handler(std::uint32_t, std::uint16_t, std::uint8_t, std::int32_t, std::int32_t, std::int32_t,
                            std::int32_t) {}
std::vector<KeyEvent> take_key_events() { return {}; }
std::string typed_text(const KeyInput&) { return {}; }
std::string translate_keys(const std::vector<std::uint32_t>&, const std::uint8_t (&)[256], std::uint64_t) { return {}; }
std::optional<std::uint32_t> parse_key_name(std::string_view) { return std::nullopt; }
std::optional<std::string_view> key_name(std::uint32_t) { return std::nullopt; }
