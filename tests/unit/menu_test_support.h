#pragma once
// Helpers of the menu tests: the plug-in's folders and palvoradio.ini in a
// temporary folder, USERPROFILE there, the worker channel open, a clock the
// test moves, own stations with songs, and frames of keys run through the
// stand-in host's binding.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "config.h"
#include "config_test_support.h"
#include "folders.h"
#include "host.h"
#include "menu.h"
#include "menu_keys.h"
#include "menu_rows.h"
#include "platform/platform.h"
#include "station.h"
#include "station_test_support.h"
#include "text.h"
#include "worker_channel_fixture.h"

namespace menu_test {

constexpr std::uint32_t HOME = 0x24; // the default menu key
constexpr std::uint32_t PAGE_UP = 0x21, PAGE_DOWN = 0x22, END = 0x23, F5 = 0x74;
constexpr std::uint32_t SHIFT = 0x10;
constexpr std::uint64_t MS = 1000000;

class MenuTest : public WorkerChannelTest {
protected:
    void SetUp() override {
        WorkerChannelTest::SetUp();
        if (IsSkipped()) return;
        store_module_file_name(utf8_to_utf16(path_to_utf8(folder / "palvoradio.dll")));
        now_ns.store(1000000 * MS);
        platform::set_monotonic_clock_for_tests([] { return now_ns.load(); });
        clear_stations();
        std::filesystem::create_directories(music);
        host = *host_api();
        palvohook_reset();
    }
    void TearDown() override {
        platform::set_monotonic_clock_for_tests({});
        clear_stations();
        store_module_file_name({});
        publish_settings(Settings{});
        sent();
    }

    static void clear_stations() {
        publish_local_stations({});
        publish_remote_stations({});
    }

    // Writes palvoradio.ini and publishes its settings, as the worker's reload would.
    void write_ini(const std::string& text) {
        write_bytes(file, text);
        publish_settings(load_settings(file).first);
    }
    std::string ini() const { return read_bytes(file).value_or("<none>"); }

    // Own stations, one per name, each with one song per duration (in frames).
    void publish_own(const std::vector<std::string>& names, const std::vector<std::uint64_t>& durations = {1000}) {
        StationList list;
        std::uint32_t id = 100;
        for (const std::string& name : names) {
            StationRef station = new_station(id++, true, name);
            if (!durations.empty()) {
                std::lock_guard guard(station->lock);
                set_songs(station->state, station_test::make_songs(durations), 1, {}, 0);
            }
            list.push_back(station);
        }
        publish_local_stations(list);
    }

    // One frame: the keys pressed this frame, in order, and the keys held.
    void frame(const std::vector<std::uint32_t>& pressed, const std::vector<std::uint32_t>& held = {}) {
        KeyInput keys;
        keys.pressed = pressed;
        keys.held = held;
        run_menu_frame_with(state, keys, &host);
    }
    void open_menu() {
        frame({HOME});
        ASSERT_TRUE(state.open);
    }
    void advance(std::uint64_t ms) { now_ns.fetch_add(ms * MS); }

    std::size_t entry_index(const std::string& name) const {
        for (std::size_t i = 0; i < state.entries.size(); ++i)
            if (state.entries[i].name == name) return i;
        ADD_FAILURE() << "no entry " << name;
        return 0;
    }
    std::vector<std::string> entry_names() const {
        std::vector<std::string> names;
        for (const MenuEntry& entry : state.entries) names.push_back(entry.name);
        return names;
    }
    std::vector<std::string> row_labels() const {
        std::vector<std::string> labels;
        for (const MenuRow& row : state.rows) labels.push_back(row.label);
        return labels;
    }
    std::size_t row_index(const std::string& label) const {
        for (std::size_t i = 0; i < state.rows.size(); ++i)
            if (state.rows[i].label == label) return i;
        ADD_FAILURE() << "no row " << label;
        return 0;
    }
    std::string status() const { return state.status ? state.status->text : std::string(); }
    // Focus on the rows of the named entry, the row with the label selected.
    void select_row(const std::string& entry, const std::string& label) {
        state.left_selection = entry_index(entry);
        state.focus_right = false;
        build_rows(state);
        state.focus_right = true;
        state.right_selection = row_index(label);
    }

    static inline std::atomic<std::uint64_t> now_ns{0};
    TempFolder folder;
    const std::filesystem::path file = folder / "palvoradio.ini";
    const std::filesystem::path music = folder.path() / "Ann" / "Music";
    const UserProfile user{path_to_utf8(folder.path() / "Ann")};
    HostApi host;
    MenuState state;
    HostOutput output;
};

} // namespace menu_test
