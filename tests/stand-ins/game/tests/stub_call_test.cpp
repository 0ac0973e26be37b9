// Each stub reaches its C++ behaviour with the arguments as the caller
// passed them, keeps the callee-saved registers and returns to the caller:
// called through a harness of machine code that sets every callee-saved
// register to a known value, calls, and reports which ones changed.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "game_image.h"
#include "platform/abi.h"
#include "platform/platform.h"

namespace standin_game {
namespace {

constexpr std::array<std::uint64_t, 8> MARKS = {
    0x1111111111111111, 0x2222222222222222, 0x3333333333333333, 0x4444444444444444,
    0x5555555555555555, 0x6666666666666666, 0x7777777777777777, 0x8888888888888888,
};

// (target, six argument words) -> the callee-saved registers that differ
// after the call (0: all kept). The words go to rcx, rdx, r8, r9 (and
// xmm0-xmm3 by their bits) and the stack.
using Harness = std::uint64_t(PALVO_CALL*)(std::uint64_t target, const std::uint64_t* args);

void put(std::vector<std::uint8_t>& code, std::initializer_list<std::uint8_t> bytes) {
    for (const std::uint8_t byte : bytes) code.push_back(byte);
}
void put64(std::vector<std::uint8_t>& code, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) code.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

Harness make_harness() {
    std::vector<std::uint8_t> c;
    put(c, {0x53, 0x55, 0x56, 0x57, 0x41, 0x54, 0x41, 0x55, 0x41, 0x56, 0x41, 0x57}); // push callee-saved
    put(c, {0x48, 0x83, 0xEC, 0x38});                                                  // sub rsp,0x38
    put(c, {0x48, 0x89, 0xC8, 0x49, 0x89, 0xD2});                                      // rax=target r10=args
    put(c, {0x4D, 0x8B, 0x5A, 0x20, 0x4C, 0x89, 0x5C, 0x24, 0x20});                    // 5th on the stack
    put(c, {0x4D, 0x8B, 0x5A, 0x28, 0x4C, 0x89, 0x5C, 0x24, 0x28});                    // 6th
    put(c, {0x49, 0x8B, 0x0A, 0x49, 0x8B, 0x52, 0x08, 0x4D, 0x8B, 0x42, 0x10, 0x4D, 0x8B, 0x4A, 0x18});
    put(c, {0x66, 0x48, 0x0F, 0x6E, 0xC1, 0x66, 0x48, 0x0F, 0x6E, 0xCA});             // movq xmm0,rcx xmm1,rdx
    put(c, {0x66, 0x49, 0x0F, 0x6E, 0xD0, 0x66, 0x49, 0x0F, 0x6E, 0xD9});             // movq xmm2,r8 xmm3,r9
    const std::uint8_t set_ops[8][2] = {{0x48, 0xBB}, {0x48, 0xBD}, {0x48, 0xBE}, {0x48, 0xBF},
                                        {0x49, 0xBC}, {0x49, 0xBD}, {0x49, 0xBE}, {0x49, 0xBF}};
    for (int r = 0; r < 8; ++r) {
        put(c, {set_ops[r][0], set_ops[r][1]});
        put64(c, MARKS[r]);
    }
    put(c, {0xFF, 0xD0, 0x31, 0xC0}); // call rax; xor eax,eax
    const std::uint8_t xor_ops[8][3] = {{0x49, 0x31, 0xDB}, {0x49, 0x31, 0xEB}, {0x49, 0x31, 0xF3}, {0x49, 0x31, 0xFB},
                                        {0x4D, 0x31, 0xE3}, {0x4D, 0x31, 0xEB}, {0x4D, 0x31, 0xF3}, {0x4D, 0x31, 0xFB}};
    for (int r = 0; r < 8; ++r) {
        put(c, {0x49, 0xBB});
        put64(c, MARKS[r]);
        put(c, {xor_ops[r][0], xor_ops[r][1], xor_ops[r][2], 0x4C, 0x09, 0xD8}); // xor r11,reg; or rax,r11
    }
    put(c, {0x48, 0x83, 0xC4, 0x38});
    put(c, {0x41, 0x5F, 0x41, 0x5E, 0x41, 0x5D, 0x41, 0x5C, 0x5F, 0x5E, 0x5D, 0x5B, 0xC3});
    const std::uint64_t at = platform::allocate(4096, platform::Protection::read_write_execute);
    if (at == 0) return nullptr;
    std::memcpy(reinterpret_cast<void*>(at), c.data(), c.size());
    platform::flush_instruction_cache(at, c.size());
    return reinterpret_cast<Harness>(at);
}

Harness harness() {
    static const Harness HARNESS = make_harness();
    return HARNESS;
}

// How many arguments a code id takes, the width each is read with, and
// which must be readable memory (the prologue touches them).
struct Signature {
    std::size_t code;
    std::vector<int> widths; // 8, 16, 32, 64
    std::vector<bool> memory;
};

const std::vector<Signature>& signatures() {
    static const std::vector<Signature> TABLE = {
        {0, {64, 64}, {}},         {1, {64}, {}},
        {2, {64}, {}},             {3, {64, 64, 64}, {}},
        {4, {64, 64}, {}},         {5, {64}, {}},
        {6, {32}, {}},             {7, {64, 32, 32}, {}},
        {8, {32}, {}},             {9, {64}, {}},
        {10, {64, 32}, {true}},    {11, {64}, {}},
        {12, {32}, {}},            {13, {64, 32, 64, 64}, {}},
        {14, {64}, {true}},        {15, {64, 64, 64, 64}, {}},
        {16, {16}, {}},            {17, {64}, {}},
        {18, {64}, {true}},        {19, {64}, {true}},
        {20, {64, 64, 32, 8, 32}, {}}, {21, {64}, {true}},
        {22, {64}, {}},            {23, {64, 64}, {}},
        {24, {64, 64, 8}, {}},     {25, {64, 64, 32, 64}, {true}},
        {26, {64, 64}, {}},        {27, {64}, {true}},
        {28, {64, 64, 32, 64, 8, 8}, {}}, {29, {64, 64, 64}, {false, true}},
        {TEXT_LOOKUP, {64, 32, 64, 64}, {}}, {TEXTURE_LOOKUP, {64}, {}},
        {TEXTURE_LOADER, {64}, {}},
    };
    return TABLE;
}

std::uint64_t truncated(std::uint64_t word, int width) {
    return width == 64 ? word : word & ((std::uint64_t{1} << width) - 1);
}

class StubCall : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(create_game_image().has_value());
        ASSERT_NE(harness(), nullptr);
        set_call_probe(true);
    }
    void TearDown() override { destroy_game_image(); }

    // Calls and gives what the probe saw.
    std::vector<std::uint64_t> call(std::uint64_t target, const std::array<std::uint64_t, 6>& words,
                                    std::size_t expected_code) {
        const std::size_t before = probed_calls().size();
        const std::uint64_t changed = harness()(target, words.data());
        EXPECT_EQ(changed, 0u) << "callee-saved registers changed";
        const auto calls = probed_calls();
        if (calls.size() != before + 1) {
            ADD_FAILURE() << "the behaviour was not reached";
            return {};
        }
        EXPECT_EQ(calls.back().code, expected_code);
        return calls.back().args;
    }

    void store_count(std::uint32_t n) { std::memcpy(memory_.data() + 0x10, &n, 4); }
    std::uint32_t count() const {
        std::uint32_t n = 0;
        std::memcpy(&n, memory_.data() + 0x10, 4);
        return n;
    }

    alignas(16) std::array<std::uint8_t, 0x1000> memory_{};
};

TEST_F(StubCall, EveryStubPassesItsArgumentsOnIntact) {
    for (const Signature& s : signatures()) {
        std::array<std::uint64_t, 6> words{};
        std::vector<std::uint64_t> expected;
        for (std::size_t i = 0; i < s.widths.size(); ++i) {
            const bool memory = i < s.memory.size() && s.memory[i];
            // Garbage above each argument's width must not reach the behaviour.
            words[i] = memory ? reinterpret_cast<std::uint64_t>(memory_.data()) : 0xC0DE000000000000u | (0x1111 * (i + 1) + s.code);
            if (s.code == 4 && i == 1) words[i] = std::bit_cast<std::uint64_t>(-0.25);
            expected.push_back(truncated(words[i], s.widths[i]));
        }
        if (s.code == 18) store_count(1);
        EXPECT_EQ(call(function_address(s.code), words, s.code), expected) << "code " << s.code;
        if (s.code == 18) {
            EXPECT_EQ(count(), 1u);
        }
    }
}

TEST_F(StubCall, BothPathsOfABranchingPrologueReachTheBehaviour) {
    // 12 and 16 branch on their argument, 27 on a null body, 18 on the lock count.
    EXPECT_EQ(call(function_address(12), {0}, 12), std::vector<std::uint64_t>{0});
    EXPECT_EQ(call(function_address(16), {0xFFFF}, 16), std::vector<std::uint64_t>{0xFFFF});
    EXPECT_EQ(call(function_address(27), {0}, 27), std::vector<std::uint64_t>{0});
    store_count(5);
    const std::uint64_t lock = reinterpret_cast<std::uint64_t>(memory_.data());
    EXPECT_EQ(call(function_address(18), {lock}, 18), std::vector<std::uint64_t>{lock});
    EXPECT_EQ(count(), 5u);
}

TEST_F(StubCall, TheTextLookupWorksThroughATrampolineOfItsFirstSixteenBytes) {
    const std::uint64_t lookup = function_address(TEXT_LOOKUP);
    const std::uint64_t trampoline = platform::allocate(64, platform::Protection::read_write_execute);
    ASSERT_NE(trampoline, 0u);
    std::vector<std::uint8_t> code(16);
    ASSERT_EQ(platform::read_memory(lookup, code.data(), 16), 16u);
    put(code, {0xFF, 0x25, 0x00, 0x00, 0x00, 0x00});
    put64(code, lookup + 16);
    std::memcpy(reinterpret_cast<void*>(trampoline), code.data(), code.size());
    platform::flush_instruction_cache(trampoline, code.size());
    const std::array<std::uint64_t, 6> words = {0x1000, 0xDEADBEEFF3992334, 1, 7};
    EXPECT_EQ(call(trampoline, words, TEXT_LOOKUP), (std::vector<std::uint64_t>{0x1000, 0xF3992334, 1, 7}));
}

} // namespace
} // namespace standin_game
