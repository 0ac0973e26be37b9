#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "host.h"
#include "host/palvohook_control.h"

namespace {

// In the order the binding asks for them, which is compared exactly. bound_fields lists logLine
// before getGameBase instead; that does no harm, as fields are matched by name.
const std::vector<std::string> ALL = {
    "scriptRegister", "scriptUnregister", "scriptWait",   "getGameBase",   "logLine",     "showNotification",
    "keyboardHandlerRegister", "keyboardHandlerUnregister", "blockGameInput", "drawRect", "drawText",
    "drawImage", "createTexture", "nativeInit", "nativePush64", "nativeCall"};

// A lookup over a table of fake addresses, recording the names asked for.
struct FakeExports {
    std::set<std::string> missing;
    std::vector<std::string> asked;
    std::map<std::string, std::uintptr_t> address;

    FakeExports() {
        std::uintptr_t next = 0x1000;
        // The addresses all differ (0x1010, 0x1020 and so on), so two fields bound the wrong way
        // round show up.
        for (const std::string& name : ALL) address[name] = next += 0x10;
    }
    std::optional<HostApi> bind() {
        // The lookup holds this object's address and runs inside the call. For a name that is not
        // in ALL, at() throws, so an unexpected export cannot pass unnoticed.
        return load_host_api_from([this](const char* name) -> void* {
            asked.emplace_back(name);
            if (missing.count(name) != 0) return nullptr;
            return reinterpret_cast<void*>(address.at(name));
        });
    }
};

} // namespace

namespace {

template <typename F>
std::uintptr_t address_of(F function) {
    // As integers, pointers of different function types can be compared with the fake addresses.
    return reinterpret_cast<std::uintptr_t>(function);
}

// Each field of the record with the export it must hold, in the record's order.
std::vector<std::pair<std::string, std::uintptr_t>> bound_fields(const HostApi& api) {
    // Written out by hand, independent of the binding's own list. A new export needs an entry here
    // and in ALL, or the size check or the order check fails.
    return {{"scriptRegister", address_of(api.scriptRegister)},
            {"scriptUnregister", address_of(api.scriptUnregister)},
            {"scriptWait", address_of(api.scriptWait)},
            {"logLine", address_of(api.logLine)},
            {"getGameBase", address_of(api.getGameBase)},
            {"showNotification", address_of(api.showNotification)},
            {"keyboardHandlerRegister", address_of(api.keyboardHandlerRegister)},
            {"keyboardHandlerUnregister", address_of(api.keyboardHandlerUnregister)},
            {"blockGameInput", address_of(api.blockGameInput)},
            {"drawRect", address_of(api.drawRect)},
            {"drawText", address_of(api.drawText)},
            {"drawImage", address_of(api.drawImage)},
            {"createTexture", address_of(api.createTexture)},
            {"nativeInit", address_of(api.nativeInit)},
            {"nativePush64", address_of(api.nativePush64)},
            {"nativeCall", address_of(api.nativeCall)}};
}

} // namespace

TEST(HostBinding, LooksUpAllSixteenInOrder) {
    FakeExports exports;
    const auto api = exports.bind();
    // The record is dereferenced below, so a failed binding must end the test here.
    ASSERT_TRUE(api);
    EXPECT_EQ(exports.asked, ALL);
    const auto fields = bound_fields(*api);
    ASSERT_EQ(fields.size(), ALL.size());
    for (const auto& [name, address] : fields) EXPECT_EQ(address, exports.address.at(name)) << name;
}

TEST(HostBinding, RequiredFunctionMissingMeansNoHost) {
    for (const std::string required : {"scriptRegister", "scriptUnregister", "scriptWait", "logLine"}) {
        FakeExports exports;
        exports.missing.insert(required);
        EXPECT_FALSE(exports.bind()) << required;
        // The lookup stops at the missing one: no name after it is asked for.
        ASSERT_FALSE(exports.asked.empty());
        // With logLine missing, getGameBase has still been asked for, since it comes earlier; with
        // scriptWait missing the list ends after three names.
        EXPECT_EQ(exports.asked.back(), required);
    }
}

TEST(HostBinding, OptionalFunctionMissingIsAbsent) {
    for (const std::string& optional : ALL) {
        if (optional == "scriptRegister" || optional == "scriptUnregister" || optional == "scriptWait" ||
            optional == "logLine")
            continue;
        FakeExports exports;
        exports.missing.insert(optional);
        const auto api = exports.bind();
        ASSERT_TRUE(api) << optional;
        // Unlike a missing required export, a missing optional one does not end the lookup.
        EXPECT_EQ(exports.asked.size(), ALL.size());
        if (optional == "keyboardHandlerRegister") {
            EXPECT_EQ(api->keyboardHandlerRegister, nullptr);
        }
        if (optional == "getGameBase") {
            EXPECT_EQ(api->getGameBase, nullptr);
        }
        if (optional == "createTexture") {
            EXPECT_EQ(api->createTexture, nullptr);
        }
        if (optional == "nativeCall") {
            EXPECT_EQ(api->nativeCall, nullptr);
        }
        EXPECT_NE(api->logLine, nullptr);
    }
}

TEST(HostText, NulBytesBecomeSpaces) {
    using namespace std::string_literals;
    // The s suffix keeps the NULs in the string; a plain literal would end at the first one.
    EXPECT_EQ(host_text("a\0b\0\0c"s), "a b  c");
    EXPECT_EQ(host_text(""), "");
    EXPECT_EQ(host_text("\0"s), " ");
    // Nothing else changes: no re-encoding, no line end.
    EXPECT_EQ(host_text("\xC3\xA9\n"), "\xC3\xA9\n");
    // Only NULs within the text are replaced; the one that ends the C string stays.
    EXPECT_EQ(host_text("x").c_str()[1], '\0');
}

// The unit tests run with the stand-in host loaded: what reaches it is recorded.
namespace {
std::string host_line(std::size_t index) {
    // Zeroed first, so that a call that writes nothing gives an empty line.
    char line[4096] = {};
    palvohook_log_line(index, line, sizeof line);
    return line;
}
} // namespace

TEST(HostLog, LinesReachTheHostWithThePrefix) {
    using namespace std::string_literals;
    ASSERT_NE(host_api(), nullptr);
    // Other tests in the same process may have logged already, so lines are indexed from this
    // count.
    const std::size_t before = palvohook_log_count();
    log("");
    log("a\0b"s);
    log("tuned out");
    ASSERT_EQ(palvohook_log_count(), before + 3);
    EXPECT_EQ(host_line(before), "palvoradio: ");
    EXPECT_EQ(host_line(before + 1), "palvoradio: a b");
    EXPECT_EQ(host_line(before + 2), "palvoradio: tuned out");
}

TEST(HostLog, NotificationsHaveNoPrefix) {
    using namespace std::string_literals;
    const std::size_t before = palvohook_notification_count();
    // The NUL before y arrives as a space, as with host_text.
    notify("PalvoRadio cannot write x\0y"s);
    ASSERT_EQ(palvohook_notification_count(), before + 1);
    char text[256] = {};
    palvohook_notification(before, text, sizeof text);
    EXPECT_EQ(std::string(text), "PalvoRadio cannot write x y");
}

// The stand-in numbers textures 0, 1, 2... from its reset on: id 0 is a texture.
TEST(HostLog, TexturesByPath) {
    // The reset also starts the call count from zero, on which the last check relies.
    palvohook_reset();
    palvohook_texture_fail("/no/such.png");
    EXPECT_EQ(host_create_texture("/no/such.png"), std::nullopt);
    EXPECT_EQ(host_create_texture("/logos/a.png"), std::optional<std::int32_t>(0));
    EXPECT_EQ(host_create_texture("/logos/b.png"), std::optional<std::int32_t>(1));
    EXPECT_EQ(host_create_texture("/logos/a.png"), std::optional<std::int32_t>(0));
    // The refused path and the repeated one are counted too: host_create_texture asks the host
    // every time and keeps no ids of its own.
    EXPECT_EQ(palvohook_texture_call_count(), 4u);
}
