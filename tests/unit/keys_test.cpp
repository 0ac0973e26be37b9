/*
 * Follows a key from the host's callback to typed text. press() and release() call key_handler,
 * which queues events; KeyInput::update takes the queue once per pass and sets pressed, held and
 * repeat; typed_text turns pressed keys into UTF-8 through the layout of the window in front. The
 * queue, the simulated desktop and the test clock belong to the whole process, so tests empty or
 * reset them around their own use. Tests that depend on the real desktop or layout skip themselves
 * where it does not fit. The last tests cover the names of keys.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <thread>
#include <vector>

#include "host.h"
// By its path: the stand-in host's own keys.h comes first on the include path.
#include "keys.h"
#include "platform/platform.h"
#include "text.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Windows virtual-key codes. SHIFT, CTRL and ALT are the codes without a side; the update folds
// the left and right codes 0xA0 to 0xA5 into them.
constexpr std::uint32_t SHIFT = 0x10, CTRL = 0x11, ALT = 0x12;
constexpr std::uint32_t ENTER = 0x0D, ESC = 0x1B, BACK = 0x08, TAB = 0x09;
constexpr std::uint32_t LEFT = 0x25, UP = 0x26, RIGHT = 0x27, DOWN = 0x28;
constexpr std::uint32_t F1 = 0x70;
// One millisecond on the test clock, which counts nanoseconds.
constexpr std::uint64_t MS = 1000000;

// Through the host's own pointer type, so the seven arguments travel in the
// Windows x64 convention exactly as the host passes them.
const KeyHandler HANDLER = key_handler;

// The last two arguments are was-down and is-up. 0, 0 is a first press, 1, 1 a release, and 1, 0
// the keyboard's own repeat.
void press(std::uint32_t vk) { HANDLER(vk, 1, 0x1E, 0, 0, 0, 0); }
void release(std::uint32_t vk) { HANDLER(vk, 1, 0x1E, 0, 0, 1, 1); }
// What the keyboard sends on its own while a key stays down.
void keyboard_repeat(std::uint32_t vk) { HANDLER(vk, 1, 0x1E, 0, 0, 1, 0); }

} // namespace

// ---- key_handler and KEY_EVENTS ------------------------------------------------

TEST(KeyHandler, QueuesFirstPressesAndReleasesOnly) {
    // Is-up decides first: if it is set, a release is queued whatever was-down says. Otherwise the
    // event is a press, queued only when was-down is zero.
    struct Case {
        const char* what;
        std::int32_t was_down;
        std::int32_t is_up;
        std::vector<KeyEvent> queued;
    };
    const std::vector<Case> cases = {
        {"first press", 0, 0, {{0x41, true}}},
        {"keyboard repeat", 1, 0, {}},
        {"release", 1, 1, {{0x41, false}}},
        {"release without was-down", 0, 1, {{0x41, false}}},
        // Any non-zero value counts, not only 1 or the low byte.
        {"was-down 0x100", 0x100, 0, {}},
        {"was-down negative", -1, 0, {}},
        {"is-up 0x10000", 1, 0x10000, {{0x41, false}}},
        {"is-up negative", 0, -1, {{0x41, false}}},
    };
    // Drops what earlier tests left in the queue. Taking empties it, so the cases below do not see
    // each other's events either.
    take_key_events();
    for (const Case& c : cases) {
        // The four ignored arguments carry values that must not matter.
        HANDLER(0x41, 0xFFFF, 0xFF, -1, 1, c.was_down, c.is_up);
        EXPECT_EQ(take_key_events(), c.queued) << c.what;
    }
}

TEST(KeyHandler, QueuesTheCodeAsReported) {
    take_key_events();
    press(0xA0);  // left Shift: remapped by the update, not here
    // A code above 0xFF is kept whole, not cut to its low byte.
    press(0x1234);
    release(0xCB);
    EXPECT_EQ(take_key_events(), (std::vector<KeyEvent>{{0xA0, true}, {0x1234, true}, {0xCB, false}}));
    EXPECT_THAT(take_key_events(), IsEmpty());
}

TEST(KeyHandler, QueueKeepsTheFirst64Events) {
    take_key_events();
    std::vector<KeyEvent> expected;
    // Codes 0x100 to 0x13F fit; the six after them are dropped. A full queue refuses new events
    // and does not push out old ones.
    for (std::uint32_t i = 0; i < 70; ++i) {
        press(0x100 + i);
        if (i < MAX_KEY_EVENTS) expected.push_back({0x100 + i, true});
    }
    EXPECT_EQ(take_key_events(), expected);
    // Taking them makes room again.
    release(0x41);
    EXPECT_EQ(take_key_events(), (std::vector<KeyEvent>{{0x41, false}}));
}

// Four threads press keys while this one takes batches. The thread number goes into the top byte
// of the code and a running index into the low 24 bits, where 20000 fits easily, so each event
// tells where it came from and when.
TEST(KeyEventsConcurrency, HandlerThreadsAndTakerKeepOrderAndBound) {
    take_key_events();
    constexpr std::uint32_t THREADS = 4;
    constexpr std::uint32_t EVENTS = 20000;
    // Counts the threads still pressing; the taking loop ends when it reaches zero.
    std::atomic<std::uint32_t> running{THREADS};
    std::vector<std::thread> producers;
    for (std::uint32_t t = 0; t < THREADS; ++t) {
        producers.emplace_back([t, &running] {
            for (std::uint32_t i = 0; i < EVENTS; ++i) press((t << 24) | i);
            running.fetch_sub(1);
        });
    }
    // Starts at -1 so that index 0 counts as later than nothing.
    std::vector<std::int64_t> last(THREADS, -1);
    std::size_t largest_batch = 0;
    bool in_order = true;
    const auto check = [&](const std::vector<KeyEvent>& batch) {
        largest_batch = std::max(largest_batch, batch.size());
        for (const KeyEvent& event : batch) {
            const std::uint32_t thread = event.vk >> 24;
            const std::int64_t index = event.vk & 0xFFFFFF;
            // Gaps are allowed, because a full queue drops events. Only an index that repeats or
            // goes back, or a thread number that does not exist, breaks the order.
            if (thread >= THREADS || index <= last[thread]) in_order = false;
            if (thread < THREADS) last[thread] = index;
        }
    };
    while (running.load() > 0) check(take_key_events());
    for (std::thread& producer : producers) producer.join();
    // Events queued after the loop's last take are still waiting. Once the threads are joined no
    // more can come, so one take gets the rest.
    check(take_key_events());
    EXPECT_TRUE(in_order);
    EXPECT_LE(largest_batch, MAX_KEY_EVENTS);
}

// ---- KeyInput::update ----------------------------------------------------------

// A desktop with the game in front and a monotonic clock the test moves.
class KeyInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The default desktop has this process in front. On a real desktop the window in front may
        // belong to another process; the update would then discard every key, hence the skip.
        platform::set_simulated_desktop({});
        if (platform::foreground_window().process_id != platform::current_process_id())
            GTEST_SKIP() << "a real desktop with another process's window in front (Windows or wine): "
                            "the update tests need this process in front";
        take_key_events();
        // The clock reads a member of this fixture, so TearDown must take it out again before the
        // fixture is destroyed.
        platform::set_monotonic_clock_for_tests([this] { return now; });
    }
    void TearDown() override {
        platform::set_monotonic_clock_for_tests({});
        platform::set_simulated_desktop({});
        take_key_events();
    }
    // One pass of the script main at `ms` milliseconds.
    const std::vector<std::uint32_t>& pass_at(std::uint64_t ms) {
        // Sets the clock, then runs one update. Times are counted from ORIGIN and must not go back
        // within a test. The result refers to input.pressed itself, so the next pass changes it.
        now = ORIGIN + ms * MS;
        KeyInput::update(input);
        return input.pressed;
    }

    // The clock does not start at zero, so pass 0 is read as 5000 ms.
    static constexpr std::uint64_t ORIGIN = 5000 * MS;
    std::uint64_t now = ORIGIN;
    KeyInput input;
};

// The handler drops the keyboard's own repeats, so for two seconds nothing new is pressed. Repeats
// that do appear elsewhere come from the update's clock, and 'A' is not a key that has them.
TEST_F(KeyInputTest, KeyHeldDownIsPressedOnce) {
    press('A');
    EXPECT_THAT(pass_at(0), ElementsAre('A'));
    for (std::uint64_t ms = 100; ms <= 2000; ms += 100) {
        keyboard_repeat('A');
        keyboard_repeat('A');
        EXPECT_THAT(pass_at(ms), IsEmpty()) << ms;
    }
    EXPECT_THAT(input.held, ElementsAre('A'));
    EXPECT_FALSE(input.repeat);
}

TEST_F(KeyInputTest, RepeatTimeline) {
    struct Step {
        std::uint64_t ms;
        std::vector<std::uint32_t> pressed;
    };
    // The first repeat comes 400 ms after the press and the next ones 60 ms after the one before.
    // At 700 four were due (520, 580, 640 and 700), but one is given, and the count goes on from
    // there to 760.
    const Step steps[] = {
        {0, {LEFT}},
        {399, {}},
        {400, {LEFT}}, // at the instant counts
        {459, {}},
        {460, {LEFT}},
        {700, {LEFT}}, // a late pass: one repeat, no burst
        {759, {}},     // the next is counted from the late pass
        {760, {LEFT}},
    };
    press(LEFT);
    for (const Step& step : steps) EXPECT_EQ(pass_at(step.ms), step.pressed) << step.ms;
}

TEST_F(KeyInputTest, RepeatOncePerPassWithPassesApart) {
    press(DOWN);
    EXPECT_THAT(pass_at(0), ElementsAre(DOWN));
    for (const std::uint64_t ms : {100, 200, 300}) EXPECT_THAT(pass_at(ms), IsEmpty()) << ms;
    // Passes 100 ms apart are further apart than the 60 ms between repeats, so each of them gives
    // exactly one.
    for (const std::uint64_t ms : {400, 500, 600, 700, 800}) EXPECT_THAT(pass_at(ms), ElementsAre(DOWN)) << ms;
}

TEST_F(KeyInputTest, WhichKeysRepeat) {
    struct Case {
        std::uint32_t vk;
        std::uint32_t code;
        bool repeats;
    };
    // Whether a key repeats is decided by the code after remapping: 0xCB is reported as UP and
    // repeats like it, while 0xC3 becomes ENTER and does not.
    const Case cases[] = {
        {LEFT, LEFT, true},   {UP, UP, true},     {RIGHT, RIGHT, true}, {DOWN, DOWN, true},
        {BACK, BACK, true},   {0xCB, UP, true},   {0xCC, DOWN, true},   {0xCD, LEFT, true},
        {0xCE, RIGHT, true},  {ENTER, ENTER, false}, {0xC3, ENTER, false}, {ESC, ESC, false},
        {TAB, TAB, false},    {'A', 'A', false},  {0x2E, 0x2E, false},  {0x21, 0x21, false},
        {0x24, 0x24, false},  {F1, F1, false},    {0xA0, SHIFT, false}, {0x64, 0x64, false},
    };
    std::uint64_t start = 0;
    for (const Case& c : cases) {
        // Each case has 2000 ms to itself: press at the start, look when the first repeat is due,
        // release at 1000. The clock thus only moves forward, and no key is held when the next
        // case begins.
        press(c.vk);
        EXPECT_THAT(pass_at(start), ElementsAre(c.code)) << c.vk;
        const std::vector<std::uint32_t> later = pass_at(start + REPEAT_DELAY_MS);
        if (c.repeats) {
            EXPECT_THAT(later, ElementsAre(c.code)) << c.vk;
        } else {
            EXPECT_THAT(later, IsEmpty()) << c.vk;
        }
        release(c.vk);
        pass_at(start + 1000);
        start += 2000;
    }
}

TEST_F(KeyInputTest, PressAndReleaseWithinOnePass) {
    press('A');
    release('A');
    // A press counts even if the key is up again by the time of the pass; only held shows the
    // final state.
    EXPECT_THAT(pass_at(0), ElementsAre('A'));
    EXPECT_THAT(input.held, IsEmpty());

    press('A');
    release('A');
    press('A');
    // Pressed lists presses, not keys, so a key struck twice between passes is there twice.
    EXPECT_THAT(pass_at(100), ElementsAre('A', 'A'));
    EXPECT_THAT(input.held, ElementsAre('A'));
}

TEST_F(KeyInputTest, HeldKeepsPressOrderOnceEach) {
    press('A');
    press('B');
    press('C');
    pass_at(0);
    EXPECT_THAT(input.held, ElementsAre('A', 'B', 'C'));
    release('B');
    pass_at(100);
    EXPECT_THAT(input.held, ElementsAre('A', 'C'));
    // A press whose release was lost: the key moves to the end, once.
    press('A');
    pass_at(200);
    EXPECT_THAT(input.held, ElementsAre('C', 'A'));
}

// DOWN is pressed at 450, so its first repeat is due at 850. It gets its own full delay and does
// not take over UP's rhythm.
TEST_F(KeyInputTest, NewerRepeatingKeyTakesOverAndItsReleaseEndsRepeats) {
    press(UP);
    pass_at(0);
    EXPECT_THAT(pass_at(400), ElementsAre(UP));
    press(DOWN);
    EXPECT_THAT(pass_at(450), ElementsAre(DOWN));
    EXPECT_THAT(pass_at(849), IsEmpty());
    EXPECT_THAT(pass_at(850), ElementsAre(DOWN));
    release(DOWN);
    // UP is still held, but a key that has lost the repeat does not get it back when the newer one
    // is released.
    EXPECT_THAT(pass_at(900), IsEmpty());
    for (const std::uint64_t ms : {1000, 1400, 2000}) EXPECT_THAT(pass_at(ms), IsEmpty()) << ms;
    EXPECT_THAT(input.held, ElementsAre(UP));
}

TEST_F(KeyInputTest, PressOfOtherKeyStopsRepeatAtOnce) {
    press(RIGHT);
    pass_at(0);
    EXPECT_THAT(pass_at(400), ElementsAre(RIGHT));
    press(ENTER);
    // 460 is when RIGHT would repeat next.
    EXPECT_THAT(pass_at(460), ElementsAre(ENTER));
    // ENTER does not repeat, yet its press ends the repeat of RIGHT, which stays down without
    // resuming.
    EXPECT_FALSE(input.repeat);
    EXPECT_THAT(pass_at(2000), IsEmpty());
}

TEST_F(KeyInputTest, ReleaseOfOtherKeyKeepsRepeat) {
    press('A');
    pass_at(0);
    press(LEFT);
    pass_at(100);
    release('A');
    pass_at(300);
    // LEFT went down at 100, so 500 is its first repeat; the release of 'A' at 300 neither ends it
    // nor moves it.
    EXPECT_THAT(pass_at(500), ElementsAre(LEFT));
}

TEST_F(KeyInputTest, RemappedCodes) {
    struct Case {
        std::uint32_t from;
        std::uint32_t to;
    };
    const Case cases[] = {
        {0xCB, UP},    {0xCC, DOWN},  {0xCD, LEFT},  {0xCE, RIGHT}, {0xC3, ENTER}, {0xC4, ESC},
        {0xA0, SHIFT}, {0xA1, SHIFT}, {0xA2, CTRL},  {0xA3, CTRL},  {0xA4, ALT},   {0xA5, ALT},
        // Not in the table: unchanged.
        {0xC5, 0xC5},  {0xCF, 0xCF},  {0xA6, 0xA6},  {0x5B, 0x5B},  {'A', 'A'},    {0x1000, 0x1000},
    };
    std::uint64_t ms = 0;
    for (const Case& c : cases) {
        press(c.from);
        EXPECT_THAT(pass_at(ms += 10), ElementsAre(c.to)) << c.from;
        EXPECT_THAT(input.held, ElementsAre(c.to)) << c.from;
        // The release arrives with the reported code and is remapped like the press. If it were
        // not, the code would stay in held for good.
        release(c.from);
        pass_at(ms += 10);
        EXPECT_THAT(input.held, IsEmpty()) << c.from;
    }
}

TEST_F(KeyInputTest, LeftAndRightModifiersAreOneKey) {
    struct Case {
        std::uint32_t left;
        std::uint32_t right;
        std::uint32_t code;
    };
    const Case cases[] = {{0xA0, 0xA1, SHIFT}, {0xA2, 0xA3, CTRL}, {0xA4, 0xA5, ALT}};
    std::uint64_t ms = 0;
    for (const Case& c : cases) {
        press(c.left);
        press(c.right);
        // Both presses are reported, but held has the shared code once, so the first release
        // removes it.
        EXPECT_THAT(pass_at(ms += 10), ElementsAre(c.code, c.code));
        EXPECT_THAT(input.held, ElementsAre(c.code));
        release(c.right);
        pass_at(ms += 10);
        // The other side is still down, but the code has left held.
        EXPECT_THAT(input.held, IsEmpty()) << c.code;
        // By now the code is no longer held; this second release must pass without effect.
        release(c.left);
        pass_at(ms += 10);
    }
}

TEST_F(KeyInputTest, AnotherWindowInFrontEmptiesEverything) {
    struct Case {
        const char* what;
        platform::ForegroundWindow front;
    };
    const Case cases[] = {
        {"another process", {7, platform::current_process_id() + 1, 3}},
        {"no foreground window", {0, 0, 0}},
    };
    // The cases share one clock, so each starts 10 seconds after the one before.
    std::uint64_t base = 0;
    for (const Case& c : cases) {
        platform::set_simulated_desktop({});
        press('A');
        press(LEFT);
        pass_at(base);
        ASSERT_THAT(input.held, ElementsAre('A', LEFT)) << c.what;
        ASSERT_TRUE(input.repeat);

        // Still in the queue when the other window comes to the front, so that pass must throw it
        // away.
        press('B');
        platform::SimulatedDesktop away;
        away.foreground = c.front;
        platform::set_simulated_desktop(away);
        pass_at(base + 100);
        EXPECT_THAT(input.pressed, IsEmpty()) << c.what;
        EXPECT_THAT(input.held, IsEmpty()) << c.what;
        EXPECT_FALSE(input.repeat) << c.what;

        // Back in front: B was discarded and the keys still down stay unknown.
        platform::set_simulated_desktop({});
        // LEFT would have repeated from base + 400 on; losing the front has ended that as well.
        EXPECT_THAT(pass_at(base + 500), IsEmpty()) << c.what;
        EXPECT_THAT(input.held, IsEmpty()) << c.what;
        EXPECT_THAT(pass_at(base + 1000), IsEmpty()) << c.what;
        // Releases of keys that are no longer held change nothing; they take the place of the real
        // key-up events.
        release('A');
        release(LEFT);
        pass_at(base + 1100);
        base += 10000;
    }
}

TEST_F(KeyInputTest, MoreThan64EventsBetweenPasses) {
    std::vector<std::uint32_t> expected;
    for (std::uint32_t i = 0; i < 70; ++i) {
        press(0x100 + i);
        if (i < MAX_KEY_EVENTS) expected.push_back(0x100 + i);
    }
    EXPECT_EQ(pass_at(0), expected);
    // A press dropped from the full queue is missing from held too, though its key is physically
    // down.
    EXPECT_EQ(input.held, expected);
}

TEST_F(KeyInputTest, TypedTextUsesHeldAfterThePass) {
    // The expected text holds for the US layout, whose handle this is; another layout could give
    // other characters for the same codes.
    if (platform::keyboard_layout(platform::foreground_window().thread_id) != 0x04090409)
        GTEST_SKIP() << "expects the US layout";
    press(0xA0);
    press('A');
    release(0xA0);
    press('B');
    pass_at(0);
    // Shift was down when A was pressed, but it is up after the pass, and that state counts for
    // the whole pass.
    EXPECT_EQ(typed_text(input), "ab");

    // This Shift stays down through the end of the pass. A and B are still held as well and do not
    // change the text.
    press(0xA1);
    press('C');
    pass_at(100);
    EXPECT_EQ(typed_text(input), "C");
}

// ---- typed_text and translate_keys ---------------------------------------------

TEST(TypingKeyState, FromHeldAndCapsLock) {
    // The bytes follow the Windows key-state array: 0x80 for a key that is down, 0x01 for a lock
    // that is on. Ctrl or Alt without the other is a command and types nothing, so there is no
    // state; both together are AltGr and do type.
    struct Case {
        const char* what;
        std::vector<std::uint32_t> held;
        bool caps;
        bool types;
        std::vector<std::pair<std::uint8_t, std::uint8_t>> bytes;
    };
    const std::vector<Case> cases = {
        {"nothing held", {}, false, true, {}},
        {"Shift", {SHIFT}, false, true, {{0x10, 0x80}}},
        {"Caps Lock", {}, true, true, {{0x14, 0x01}}},
        {"Ctrl alone", {CTRL}, false, false, {}},
        {"Alt alone", {ALT}, false, false, {}},
        {"Ctrl and Shift", {SHIFT, CTRL}, false, false, {}},
        {"AltGr", {CTRL, ALT}, false, true, {{0x11, 0x80}, {0x12, 0x80}}},
        {"AltGr, Shift, Caps", {ALT, SHIFT, CTRL}, true, true, {{0x10, 0x80}, {0x11, 0x80}, {0x12, 0x80}, {0x14, 0x01}}},
        // Other held keys and the sided modifier codes leave their bytes zero.
        {"letters, Num Lock, sided Shift", {'A', 0x90, 0xA0, 0xA1, 0x14}, false, true, {}},
    };
    for (const Case& c : cases) {
        const KeyInput input{{}, c.held, std::nullopt};
        const std::optional<KeyState> state = typing_key_state(input, c.caps);
        ASSERT_EQ(state.has_value(), c.types) << c.what;
        // Where no state is expected there are no bytes to compare.
        if (!state) continue;
        std::uint8_t expected[256] = {};
        for (const auto& [index, value] : c.bytes) expected[index] = value;
        // All 256 bytes are compared, so a byte set by mistake fails as well as one left out.
        EXPECT_EQ(std::memcmp(state->bytes, expected, 256), 0) << c.what;
    }
}

namespace {

// One call as the layout received it. same_state tells whether the key state was the caller's own
// array and not a copy; buffer_cleared tells whether the buffer was zero on entry.
struct ToUnicodeCallRecord {
    std::uint32_t vk;
    std::uint32_t scan;
    std::int32_t capacity;
    std::uint32_t flags;
    std::uint64_t layout;
    bool same_state;
    bool buffer_cleared;
};

// A ToUnicodeEx that gives each key a scripted answer and records its calls.
struct ScriptedLayout {
    // The count and the units are set apart on purpose, so that a case can return a negative count
    // or one larger than what was written.
    struct Answer {
        std::int32_t result;
        std::u16string units;
    };
    std::map<std::uint32_t, Answer> answers;
    std::vector<ToUnicodeCallRecord> calls;
    const std::uint8_t* state = nullptr;

    ToUnicode call() {
        // The function keeps a pointer to this object, which must therefore outlive it.
        return [this](std::uint32_t vk, std::uint32_t scan, const std::uint8_t(&s)[256], char16_t* buffer,
                      std::int32_t capacity, std::uint32_t flags, std::uint64_t layout) {
            bool cleared = true;
            // Looked at before anything is written, since the answer below fills the same buffer.
            for (std::int32_t i = 0; i < capacity; ++i) cleared = cleared && buffer[i] == 0;
            calls.push_back({vk, scan, capacity, flags, layout, s == state, cleared});
            const auto found = answers.find(vk);
            // A key without a scripted answer gives 0, meaning no character.
            if (found == answers.end()) return 0;
            // Writing stops at the capacity even when the answer has more units, so a count that
            // is too large cannot overrun the buffer.
            for (std::size_t i = 0; i < found->second.units.size() && i < static_cast<std::size_t>(capacity); ++i)
                buffer[i] = found->second.units[i];
            return found->second.result;
        };
    }
    std::string translate(const std::vector<std::uint32_t>& codes) {
        // All zero, as with no key held. It is static, so its address stays valid for the
        // comparison in call().
        static const std::uint8_t key_state[256] = {};
        state = key_state;
        return translate_keys_with(codes, key_state, 0x04070407, call());
    }
};

} // namespace

TEST(TranslateKeys, OnlyTextKeysReachTheLayout) {
    // The codes that may give text, spelled out as ranges; all others must be skipped without a
    // call to the layout.
    const auto text_key = [](std::uint32_t c) {
        return c == 0x20 || (c >= 0x30 && c <= 0x5A) || (c >= 0x60 && c <= 0x6F) || (c >= 0xBA && c <= 0xC0) ||
               (c >= 0xDB && c <= 0xDF) || c == 0xE2;
    };
    std::vector<std::uint32_t> all;
    std::vector<std::uint32_t> expected;
    // Goes past 0xFF so that a code such as 0x141 is seen to be refused and not taken for 0x41.
    for (std::uint32_t code = 0; code < 0x200; ++code) {
        all.push_back(code);
        if (text_key(code)) expected.push_back(code);
    }
    ScriptedLayout layout;
    layout.translate(all);
    std::vector<std::uint32_t> asked;
    for (const ToUnicodeCallRecord& call : layout.calls) {
        asked.push_back(call.vk);
        EXPECT_EQ(call.scan, platform::map_virtual_key(call.vk)) << call.vk;
        EXPECT_EQ(call.capacity, 4);
        EXPECT_EQ(call.flags, 4u) << "the system's keyboard state must stay as it is";
        EXPECT_EQ(call.layout, 0x04070407u);
        EXPECT_TRUE(call.same_state);
        EXPECT_TRUE(call.buffer_cleared) << call.vk;
    }
    // Equal lists mean that each text key is asked for once, in the order given.
    EXPECT_EQ(asked, expected);
}

TEST(TranslateKeys, LayoutAnswers) {
    struct Case {
        const char* what;
        std::map<std::uint32_t, ScriptedLayout::Answer> answers;
        std::vector<std::uint32_t> codes;
        std::string text;
    };
    // A count of zero or less gives no text, whatever is in the buffer. A larger one is limited to
    // the four units of the buffer and decoded as UTF-16, where half a pair becomes U+FFFD.
    const std::vector<Case> cases = {
        {"in press order", {{'A', {1, u"a"}}, {'B', {1, u"b"}}}, {'B', 'A', 'B'}, "bab"},
        {"dead key types nothing, its character in the buffer is not taken",
         {{0xDC, {-1, u"^"}}, {'A', {1, u"a"}}}, {0xDC, 'A'}, "a"},
        {"no character", {{'A', {0, u"x"}}}, {'A'}, ""},
        {"several characters", {{'A', {3, u"\u00e9t\u00e9"}}}, {'A'}, "\u00e9t\u00e9"},
        {"a count above the buffer keeps four units", {{'A', {9, u"abcd"}}}, {'A'}, "abcd"},
        {"a pair is one character", {{'A', {2, u"\U0001D11E"}}}, {'A'}, "\U0001D11E"},
        {"an unpaired surrogate", {{'A', {1, u"\xD834"}}}, {'A'}, "\uFFFD"},
        // Each key's units are decoded alone: halves from two keys never pair up.
        {"halves of a pair from two keys", {{'A', {1, u"\xD834"}}, {'B', {1, u"\xDD1E"}}}, {'A', 'B'},
         "\uFFFD\uFFFD"},
        {"a count past what was written reads the cleared buffer", {{'A', {2, u"a"}}}, {'A'}, std::string("a\0", 2)},
    };
    for (const Case& c : cases) {
        ScriptedLayout layout;
        layout.answers = c.answers;
        EXPECT_EQ(layout.translate(c.codes), c.text) << c.what;
    }
}

TEST(TypedText, UsLayout) {
    if (platform::keyboard_layout(platform::foreground_window().thread_id) != 0x04090409)
        GTEST_SKIP() << "expects the US layout in front";
    // typed_text reads Caps Lock from the system, and the low bit is set while the lock is on; the
    // letters below would then come out in the other case.
    if ((platform::key_state(0x14) & 1) != 0) GTEST_SKIP() << "Caps Lock is on";
    struct Case {
        std::vector<std::uint32_t> held;
        std::vector<std::uint32_t> pressed;
        std::string text;
    };
    // Held is filled in directly, without an update, so only the translation is tested. Keys that
    // give no text drop out without ending it: X, Enter, Y types "xy".
    const std::vector<Case> cases = {
        {{}, {'A'}, "a"},
        {{SHIFT}, {'A'}, "A"},
        {{'A'}, {'H', 'I', 0x20, '1', 0xBE}, "hi 1."},
        {{SHIFT}, {'1', 0xBD, 0xBA}, "!_:"},
        // The keypad's digits and decimal point depend on Num Lock on Windows, so only its operators here.
        {{}, {0x6A, 0x6B, 0x6D, 0x6F}, "*+-/"},
        {{CTRL}, {'V'}, ""},
        {{ALT}, {'V'}, ""},
        {{SHIFT, ALT}, {'V'}, ""},
        {{}, {ENTER, BACK, ESC, TAB, LEFT, UP, RIGHT, DOWN, F1, SHIFT, CTRL, ALT, 0x2E, 0x14}, ""},
        {{}, {'X', ENTER, 'Y'}, "xy"},
    };
    for (const Case& c : cases) {
        const KeyInput input{c.pressed, c.held, std::nullopt};
        EXPECT_EQ(typed_text(input), c.text) << c.text;
    }
}

TEST(TypedText, CapsLock) {
    platform::SimulatedDesktop desktop;
    desktop.caps_lock = true;
    platform::set_simulated_desktop(desktop);
    // Read back because setting the desktop has no effect where a real keyboard is in use.
    const bool caps = (platform::key_state(0x14) & 1) != 0;
    if (!caps || platform::keyboard_layout(platform::foreground_window().thread_id) != 0x04090409) {
        // The desktop is shared by the process, so it is put back before the skip as well.
        platform::set_simulated_desktop({});
        GTEST_SKIP() << "Caps Lock can be set on the simulated desktop only, with its US layout";
    }
    // Caps Lock affects letters only: the digit stays "1" and does not become "!". In the next
    // check Shift and Caps Lock cancel each other out.
    EXPECT_EQ(typed_text(KeyInput{{'A', '1'}, {}, std::nullopt}), "A1");
    EXPECT_EQ(typed_text(KeyInput{{'A'}, {SHIFT}, std::nullopt}), "a");
    platform::set_simulated_desktop({});
}

namespace {

// The first text key for which the layout in front answers as `wanted` says, with its text.
template <typename Wanted>
std::optional<std::pair<std::uint32_t, std::string>> find_layout_key(const KeyState& state, Wanted wanted) {
    const std::uint64_t layout = platform::keyboard_layout(platform::foreground_window().thread_id);
    // Space and the keypad codes 0x60 to 0x6F are not tried.
    for (std::uint32_t code = 0x30; code <= 0xE2; ++code) {
        if (!(code <= 0x5A || (code >= 0xBA && code <= 0xC0) || (code >= 0xDB && code <= 0xDF) || code == 0xE2))
            continue;
        char16_t buffer[4] = {};
        const std::int32_t n =
            platform::to_unicode(code, platform::map_virtual_key(code), state.bytes, buffer, 4, 4, layout);
        // The condition sees the raw count, which is negative for a dead key. The buffer is turned
        // into text only for a positive count, so a dead key comes back with an empty string.
        if (wanted(n)) return std::pair{code, utf16_to_utf8(std::u16string_view(buffer, n > 0 ? n : 0))};
    }
    return std::nullopt;
}

} // namespace

TEST(TypedTextLayout, AltGrTypesWhatTheLayoutGives) {
    KeyState altgr;
    altgr.bytes[CTRL] = 0x80;
    altgr.bytes[ALT] = 0x80;
    // typed_text looks at the real Caps Lock, so the search must use the same state or the two
    // texts could differ.
    altgr.bytes[0x14] = static_cast<std::uint8_t>(platform::key_state(0x14) & 1);
    const auto key = find_layout_key(altgr, [](std::int32_t n) { return n > 0; });
    if (!key)
        GTEST_SKIP() << "the layout in front has no AltGr characters: the posix back end and wine model a US "
                        "layout only; this runs on Windows with a layout such as German";
    EXPECT_EQ(typed_text(KeyInput{{key->first}, {CTRL, ALT}, std::nullopt}), key->second);
    // The same key with Ctrl alone is a command and types nothing.
    EXPECT_EQ(typed_text(KeyInput{{key->first}, {CTRL}, std::nullopt}), "");
}

TEST(TypedTextLayout, DeadKeyTypesNothing) {
    KeyState plain;
    plain.bytes[0x14] = static_cast<std::uint8_t>(platform::key_state(0x14) & 1);
    const auto dead = find_layout_key(plain, [](std::int32_t n) { return n < 0; });
    if (!dead)
        GTEST_SKIP() << "the layout in front has no dead keys: the posix back end and wine model a US layout "
                        "only; this runs on Windows with a layout such as German";
    EXPECT_EQ(typed_text(KeyInput{{dead->first}, {}, std::nullopt}), "");
    // Left pending by nothing: the next key types as if no dead key came before it.
    const std::string space = typed_text(KeyInput{{0x20}, {}, std::nullopt});
    // If the layout kept the dead key, this space would come out as its accent and not as a plain
    // space.
    EXPECT_EQ(typed_text(KeyInput{{dead->first, 0x20}, {}, std::nullopt}), space);
}

// ---- key names -----------------------------------------------------------------

TEST(KeyNames, Parse) {
    struct Case {
        std::string_view text;
        std::optional<std::uint32_t> code;
    };
    // Spaces, underscores and hyphens are removed wherever they stand, then the whole name is
    // compared without regard to ASCII case. "F1 0" thus becomes F10 and not F1, while "F01"
    // matches nothing, because the digits are not read as a number.
    const Case cases[] = {
        {"PageUp", 0x21}, {"pageup", 0x21}, {"PAGEUP", 0x21}, {"pAgEuP", 0x21}, {"page up", 0x21},
        {"Page_Up", 0x21}, {"PAGE-UP", 0x21}, {" Page  Up ", 0x21}, {"-P_a g-e_Up-", 0x21},
        {"PageDown", 0x22}, {"page_down", 0x22}, {"Home", 0x24}, {"END", 0x23}, {"insert", 0x2D},
        {"Delete", 0x2E}, {"pause", 0x13},
        {"F1", 0x70}, {"f1", 0x70}, {"F 1", 0x70}, {"F10", 0x79}, {"F1 0", 0x79}, {"f_1-1", 0x7A}, {"F12", 0x7B},
        // Names no key has.
        {"PgUp", std::nullopt}, {"F13", std::nullopt}, {"F01", std::nullopt}, {"F0", std::nullopt},
        {"PageUp2", std::nullopt}, {"Page", std::nullopt}, {"Ins", std::nullopt}, {"Del", std::nullopt},
        {"", std::nullopt}, {"   ", std::nullopt}, {" _-_- ", std::nullopt},
        // Only space, underscore and hyphen go; other characters must match.
        {"Page\tUp", std::nullopt}, {"PageUp\n", std::nullopt}, {"Page.Up", std::nullopt},
        {std::string_view("F1\0", 3), std::nullopt}, {"F\xC2\xA0" "1", std::nullopt},
        // ASCII case only: a fullwidth letter is another character.
        {"\xEF\xBC\xB0" "ageUp", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_key_name(c.text), c.code) << '"' << c.text << '"';
}

TEST(KeyNames, NamesAsStoredAndBack) {
    struct Case {
        std::uint32_t code;
        std::string_view name;
    };
    const Case cases[] = {
        {0x21, "PageUp"}, {0x22, "PageDown"}, {0x24, "Home"}, {0x23, "End"}, {0x2D, "Insert"},
        {0x2E, "Delete"}, {0x13, "Pause"},    {0x70, "F1"},   {0x71, "F2"},  {0x72, "F3"},
        {0x73, "F4"},     {0x74, "F5"},       {0x75, "F6"},   {0x76, "F7"},  {0x77, "F8"},
        {0x78, "F9"},     {0x79, "F10"},      {0x7A, "F11"},  {0x7B, "F12"},
    };
    // Each name must survive the way there and back, so that a stored key is read as the same key.
    for (const Case& c : cases) {
        EXPECT_EQ(key_name(c.code), c.name) << c.code;
        EXPECT_EQ(parse_key_name(c.name), c.code) << c.name;
    }
    // Every code outside the table must have no name, also above 0xFF: 0x121 is not PageUp
    // although its low byte is 0x21.
    for (std::uint32_t code = 0; code < 0x400; ++code) {
        const bool named = std::any_of(std::begin(cases), std::end(cases), [&](const Case& c) { return c.code == code; });
        if (!named) {
            EXPECT_EQ(key_name(code), std::nullopt) << code;
        }
    }
}
