#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "host.h"
#include "host/palvohook_control.h"

namespace {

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
        for (const std::string& name : ALL) address[name] = next += 0x10;
    }
    std::optional<HostApi> bind() {
        return load_host_api_from([this](const char* name) -> void* {
            asked.emplace_back(name);
            if (missing.count(name) != 0) return nullptr;
            return reinterpret_cast<void*>(address.at(name));
        });
    }
};

} // namespace

TEST(HostBinding, LooksUpAllSixteenInOrder) {
    FakeExports exports;
    const auto api = exports.bind();
    ASSERT_TRUE(api);
    EXPECT_EQ(exports.asked, ALL);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(api->logLine), exports.address["logLine"]);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(api->nativeCall), exports.address["nativeCall"]);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(api->getGameBase), exports.address["getGameBase"]);
}

TEST(HostBinding, RequiredFunctionMissingMeansNoHost) {
    for (const std::string required : {"scriptRegister", "scriptUnregister", "scriptWait", "logLine"}) {
        FakeExports exports;
        exports.missing.insert(required);
        EXPECT_FALSE(exports.bind()) << required;
        // The lookup stops at the missing one: no name after it is asked for.
        ASSERT_FALSE(exports.asked.empty());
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
    EXPECT_EQ(host_text("a\0b\0\0c"s), "a b  c");
    EXPECT_EQ(host_text(""), "");
    EXPECT_EQ(host_text("\0"s), " ");
    // Nothing else changes: no re-encoding, no line end.
    EXPECT_EQ(host_text("\xC3\xA9\n"), "\xC3\xA9\n");
    EXPECT_EQ(host_text("x").c_str()[1], '\0');
}

// The unit tests run with the stand-in host loaded: what reaches it is recorded.
namespace {
std::string host_line(std::size_t index) {
    char line[4096] = {};
    palvohook_log_line(index, line, sizeof line);
    return line;
}
} // namespace

TEST(HostLog, LinesReachTheHostWithThePrefix) {
    using namespace std::string_literals;
    ASSERT_NE(host_api(), nullptr);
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
    notify("PalvoRadio cannot write x\0y"s);
    ASSERT_EQ(palvohook_notification_count(), before + 1);
    char text[256] = {};
    palvohook_notification(before, text, sizeof text);
    EXPECT_EQ(std::string(text), "PalvoRadio cannot write x y");
}

TEST(HostLog, TexturesByPath) {
    palvohook_texture_fail("/no/such.png");
    EXPECT_FALSE(host_create_texture("/no/such.png"));
    const auto first = host_create_texture("/logos/a.png");
    ASSERT_TRUE(first);
    EXPECT_GE(*first, 0);
    EXPECT_EQ(host_create_texture("/logos/a.png"), first);
}
