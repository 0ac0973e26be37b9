// palvohook-run: a game process for demos and integration tests. Loads the
// stand-in host, then the plug-in, runs frames, unloads the plug-in and
// prints every line the host logged, one per line, on stdout, and every
// notification the plug-in showed ("runner: notification: ..."). With
// --record-wav it also listens to a station of the plug-in meanwhile
// (runner_record.h); exit status 4 when it heard nothing.
//
// With the stand-in game (--game-image) the game's threads run from before
// the load to after the unload; after each unload the game is checked for
// what would still lead into the plug-in, and at the end every problem the
// game found is printed: exit status 5 when there is one. --reload loads
// and runs the plug-in a second time after the first unload; --tune-first
// and --car-wav tune the car to the plug-in's first station and record what
// the car took from its ring (exit status 4 when it took nothing); the
// radio list and the tuned station's song texts are printed as they change
// (runner_watch.h). With both recordings the car's is looked for in the
// listener's: exit status 6 when what the car played is not what the
// listener heard. --client puts a game window of that client size in front
// before the load; --keys plays a key script (runner_script.h) right after
// it, writing the frames it names as PNG files (exit status 7 when one
// cannot be written).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "runner_game.h"
#include "palvohook_control.h"
#include "platform/platform.h"
#include "runner_options.h"
#include "runner_record.h"
#include "runner_script.h"
#include "runner_watch.h"
#include "threads_gone.h"

namespace {

using namespace palvohook;

// The control functions the runner needs, looked up by name as any program
// that loads the host by path would.
struct Control {
    decltype(&palvohook_set_game_base) set_game_base = nullptr;
    decltype(&palvohook_set_frame_rate) set_frame_rate = nullptr;
    decltype(&palvohook_set_unregister_timeout) set_unregister_timeout = nullptr;
    decltype(&palvohook_step_frames) step_frames = nullptr;
    decltype(&palvohook_log_count) log_count = nullptr;
    decltype(&palvohook_log_line) log_line = nullptr;
    decltype(&palvohook_held_log_lines) held_log_lines = nullptr;
    decltype(&palvohook_script_state) script_state = nullptr;
    decltype(&palvohook_key_handler_count) key_handler_count = nullptr;
    decltype(&palvohook_notification_count) notification_count = nullptr;
    decltype(&palvohook_notification) notification = nullptr;
    decltype(&palvohook_key_down) key_down = nullptr;
    decltype(&palvohook_key_up) key_up = nullptr;
    decltype(&palvohook_wait_keys_delivered) wait_keys_delivered = nullptr;
    decltype(&palvohook_frame_png) frame_png = nullptr;
};

template <typename Function>
bool bind(platform::ModuleHandle host, const char* name, Function& function) {
    function = reinterpret_cast<Function>(platform::module_export(host, name));
    return function != nullptr;
}

std::optional<Control> bind_control(platform::ModuleHandle host) {
    Control c;
    if (bind(host, "palvohook_set_game_base", c.set_game_base) &&
        bind(host, "palvohook_set_frame_rate", c.set_frame_rate) &&
        bind(host, "palvohook_set_unregister_timeout", c.set_unregister_timeout) &&
        bind(host, "palvohook_step_frames", c.step_frames) && bind(host, "palvohook_log_count", c.log_count) &&
        bind(host, "palvohook_log_line", c.log_line) && bind(host, "palvohook_held_log_lines", c.held_log_lines) &&
        bind(host, "palvohook_script_state", c.script_state) &&
        bind(host, "palvohook_key_handler_count", c.key_handler_count) &&
        bind(host, "palvohook_notification_count", c.notification_count) &&
        bind(host, "palvohook_notification", c.notification) && bind(host, "palvohook_key_down", c.key_down) &&
        bind(host, "palvohook_key_up", c.key_up) && bind(host, "palvohook_wait_keys_delivered", c.wait_keys_delivered) &&
        bind(host, "palvohook_frame_png", c.frame_png))
        return c;
    return std::nullopt;
}

// The lines logged and the notifications shown since the previous call.
struct Printed {
    std::size_t lines = 0;
    std::size_t notifications = 0;
    std::string last_notification;
};

// Item `index` of one of the host's records of texts; `get` is its copy-out function.
template <typename Get>
std::optional<std::string> text_at(std::size_t index, Get get) {
    std::string text(4096, '\0');
    int length = get(index, text.data(), text.size());
    if (length < 0) return std::nullopt;
    if (static_cast<std::size_t>(length) >= text.size()) {
        text.resize(static_cast<std::size_t>(length) + 1);
        length = get(index, text.data(), text.size());
    }
    text.resize(static_cast<std::size_t>(std::max(length, 0)));
    return text;
}

// A notification that repeats the one before it is marked: the plug-in
// shows each song once.
void print_new_lines(const Control& control, Printed& printed) {
    for (const std::size_t count = control.log_count(); printed.lines < count; ++printed.lines) {
        const auto line = text_at(printed.lines, control.log_line);
        if (!line) break;
        std::printf("%s\n", line->c_str());
    }
    for (const std::size_t count = control.notification_count(); printed.notifications < count; ++printed.notifications) {
        const auto text = text_at(printed.notifications, control.notification);
        if (!text) break;
        std::printf("runner: notification: %s%s\n", text->c_str(), *text == printed.last_notification ? " (again)" : "");
        printed.last_notification = *text;
    }
    std::fflush(stdout);
}

void report(const Control& control, const char* when) {
    PalvohookScriptState state{};
    control.script_state(&state);
    std::printf("runner: %s: registered %d, register calls %u, unregister calls %u, main running %d, "
                "main returned %d, passes %llu, key handlers %zu, threads %u\n",
                when, state.registered, state.register_calls, state.unregister_calls, state.main_running,
                state.main_returned, static_cast<unsigned long long>(state.passes), control.key_handler_count(),
                platform::thread_count());
    std::fflush(stdout);
}

int fail(const std::string& message, int status) {
    std::fprintf(stderr, "palvohook-run: %s\n", message.c_str());
    return status;
}

constexpr std::uint32_t FRAME_TIMEOUT_MS = 2000;
constexpr std::uint32_t POLL_MS = 10;

// The loads of one process and what they leave for the end.
struct Run {
    const RunOptions& options;
    const Control& control;
    Printed printed;
    GameWatch watch;
    // What the listener heard, and how much of the car's recording there was
    // when it stopped: the car plays what was in the ring, behind the listener.
    std::optional<OfferedStation> heard_station;
    std::vector<std::int16_t> heard;
    std::size_t car_samples_when_heard = 0;
    // The plug-in's stations at the end of each load.
    std::vector<std::vector<StationMark>> marks;
    std::optional<std::vector<ScriptStep>> script;
};

bool run_over(const Run& run, int load, std::chrono::steady_clock::time_point end) {
    if (load == 1 && run.options.end_when_held && run.control.held_log_lines() > 0) return true;
    if (load == 1 && run.options.end_after_tune && run.watch.tuned_at &&
        static_cast<double>(platform::monotonic_nanos() - *run.watch.tuned_at) >= *run.options.end_after_tune * 1e9)
        return true;
    return run.options.seconds && std::chrono::steady_clock::now() >= end;
}

// The game's mixer stalls over the tuned ring right before the unload, so
// that a game thread waits inside the plug-in's hook while it unloads.
bool stall_before_unload(const Run& run) {
    if (!run.options.stall_ring_at_unload) return false;
    const auto id = stall_tuned_ring(*run.options.stall_ring_at_unload);
    if (!id) {
        std::printf("runner: the car is not tuned to a station of the plug-in: no stall before the unload\n");
        return false;
    }
    std::printf("runner: the game's mixer stalls over the ring of station %08x for %u ms\n", *id,
                *run.options.stall_ring_at_unload);
    std::fflush(stdout);
    return true;
}

// False when the unload was over before the stall let go of the stream lock.
bool unload_outlasted_stall(std::uint64_t unload_end) {
    const std::uint64_t released = ring_stall_released_at();
    if (released == 0 || released > unload_end) {
        std::printf("runner: the unload was over while a game thread still waited inside the plug-in's hook\n");
        return false;
    }
    std::printf("runner: the unload was over %llu ms after the stall let go of the stream lock\n",
                static_cast<unsigned long long>((unload_end - released) / 1000000));
    return true;
}

// What a load after the first shows of the stations of the first.
void compare_marks(const std::vector<StationMark>& first, const std::vector<StationMark>& now, int load) {
    std::size_t same = 0;
    for (const StationMark& mark : first) {
        const auto found = std::find_if(now.begin(), now.end(), [&](const StationMark& m) { return m.id == mark.id; });
        if (found == now.end()) std::printf("runner: load %d does not list station %08x of load 1\n", load, mark.id);
        else if (*found != mark)
            std::printf("runner: load %d lists station %08x of load 1 with another object or label\n", load, mark.id);
        else ++same;
    }
    if (same == first.size())
        std::printf("runner: load %d lists the %zu stations of load 1 with their objects and labels\n", load, same);
}

// One frame after the keys of a step reached the plug-in's key handler.
bool step_frame(Run& run) {
    if (run.control.wait_keys_delivered(FRAME_TIMEOUT_MS) == 0 || run.control.step_frames(1, FRAME_TIMEOUT_MS) == 0)
        return false;
    print_new_lines(run.control, run.printed);
    watch_game(run.watch, run.options);
    return true;
}

// Plays the key script in stepped frames; 0, or the exit status of a failure.
int play_key_script(Run& run, const std::vector<ScriptStep>& steps) {
    const Control& control = run.control;
    const auto [width, height] = run.options.client.value_or(std::pair<std::uint32_t, std::uint32_t>{1920, 1080});
    for (const ScriptStep& step : steps) {
        bool stepped = true;
        switch (step.kind) {
        case ScriptStep::Kind::press:
            control.key_down(step.value);
            control.key_up(step.value);
            stepped = step_frame(run);
            break;
        case ScriptStep::Kind::hold:
            control.key_down(step.value);
            stepped = step_frame(run);
            break;
        case ScriptStep::Kind::release:
            control.key_up(step.value);
            stepped = step_frame(run);
            break;
        case ScriptStep::Kind::frames:
            for (std::uint32_t i = 0; i < step.value && stepped; ++i) stepped = step_frame(run);
            break;
        case ScriptStep::Kind::wait: {
            const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(step.value);
            while (stepped && std::chrono::steady_clock::now() < end) {
                stepped = step_frame(run);
                platform::sleep_ms(1000 / run.options.rate);
            }
            break;
        }
        case ScriptStep::Kind::png:
            if (control.frame_png(PALVOHOOK_CURRENT_FRAME, step.path.c_str(), width, height, run.options.font.c_str()) == 0)
                return fail("cannot write the frame's picture " + step.path + " (font " + run.options.font + ")", 7);
            std::printf("runner: frame %ux%u written to %s\n", width, height, step.path.c_str());
            std::fflush(stdout);
            break;
        }
        if (!stepped) return fail("the script thread did not finish a frame of the key script", 3);
    }
    return 0;
}

int run_load(Run& run, int load) {
    const RunOptions& options = run.options;
    const Control& control = run.control;
    const std::string when = load == 1 ? "" : " " + std::to_string(load);
    const auto plugin = platform::load_library(std::filesystem::path(options.plugin_library));
    if (!plugin) return fail("cannot load the plug-in " + options.plugin_library, 1);
    if (options.report) report(control, ("after load" + when).c_str());
    std::optional<StationListener> listener;
    if (options.record_wav && load == 1) {
        listener = bind_listener(*plugin, options.record_station);
        if (!listener) return fail(options.plugin_library + " has no palvoradio_list and palvoradio_read to record from", 1);
    }
    const std::uint64_t car_taken_before = run.watch.car.taken;
    // A plug-in loaded anew shows the song it finds, and the song may have
    // changed while it was not there to see.
    run.printed.last_notification.clear();
    run.watch.songs.clear();

    int status = 0;
    if (run.script && load == 1) {
        status = play_key_script(run, *run.script);
        control.set_frame_rate(options.frames ? 0 : options.rate);
    }
    const auto end = std::chrono::steady_clock::now() +
                     std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                         std::chrono::duration<double>(options.seconds.value_or(0)));
    for (std::uint32_t frame = 0; status == 0 && !run_over(run, load, end) && (!options.frames || frame < *options.frames); ++frame) {
        if (options.frames) {
            if (control.step_frames(1, FRAME_TIMEOUT_MS) == 0) {
                status = fail("the script thread did not finish frame " + std::to_string(frame + 1), 3);
                break;
            }
        } else {
            platform::sleep_ms(POLL_MS);
        }
        print_new_lines(control, run.printed);
        if (listener) listen(*listener);
        watch_game(run.watch, options);
    }
    // While the plug-in, and so its exports, are still there.
    if (listener) {
        if (!finish_recording(*listener, *options.record_wav) && status == 0) status = 4;
        if (options.car_wav) record_car(run.watch.car);
        run.heard_station = listener->station;
        run.heard = std::move(listener->samples);
        run.car_samples_when_heard = run.watch.car.samples.size();
    }
    if (options.game_image) {
        run.marks.push_back(plugin_station_marks());
        if (load > 1) compare_marks(run.marks.front(), run.marks.back(), load);
    }
    if (options.car_wav) {
        record_car(run.watch.car);
        std::printf("runner: load %d: the car took %llu frames from the ring\n", load,
                    static_cast<unsigned long long>(run.watch.car.taken - car_taken_before));
    }

    if (options.report) report(control, ("running" + when).c_str());
    // Frames keep coming while the plug-in shuts down, as in a running game.
    control.set_frame_rate(options.rate);
    if (options.exit_without_unload) {
        print_new_lines(control, run.printed);
        std::fflush(stdout);
        platform::end_process(status); // the loader tells the plug-in that the process is ending
    }
    const bool stalled = stall_before_unload(run);
    const auto unload_start = std::chrono::steady_clock::now();
    platform::free_library(*plugin);
    const std::uint64_t unload_end = platform::monotonic_nanos();
    const auto unload_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - unload_start).count();
    print_new_lines(control, run.printed);
    if (options.report) {
        report(control, ("after unload" + when).c_str());
        std::printf("runner: unload%s took %lld ms\n", when.c_str(), static_cast<long long>(unload_ms));
    }
    if (stalled && !unload_outlasted_stall(unload_end) && status == 0) status = 5;
    if (options.game_image) {
        // The game goes on: nothing in it may lead into the plug-in any more.
        const std::vector<std::string> findings = check_game_after_unload();
        for (const std::string& finding : findings) std::printf("runner: after unload%s: %s\n", when.c_str(), finding.c_str());
        std::fflush(stdout);
        if (!findings.empty() && status == 0) status = 5;
    }
    return status;
}

// With both recordings: the car's, up to when the listener stopped, must be
// found in what the listener heard.
bool car_played_what_was_heard(const Run& run) {
    const CarRecording& car = run.watch.car;
    if (!run.heard_station || car.taken == 0) return true; // the recordings report that themselves
    if (car.id != run.heard_station->id) {
        std::printf("runner: the car played station %08x, the listener heard station %08x: not compared\n", car.id,
                    run.heard_station->id);
        return true;
    }
    const std::vector<std::int16_t> played(car.samples.begin(),
                                           car.samples.begin() + static_cast<std::ptrdiff_t>(run.car_samples_when_heard));
    const CarMatch match = match_car_with_listener(played, run.heard);
    const bool good = match.matched > 0 && match.unmatched == 0 && match.head_before_listener && match.tail_after_listener;
    const auto edge = [](std::uint64_t frames, bool outside, const char* where) {
        if (frames == 0) return std::string();
        return std::string(outside ? " (" : " (NOT ") + where + ")";
    };
    std::printf("runner: the car's %llu frames of station %08x %s what the listener heard: %llu matched in %zu "
                "stretches, %llu silent; unmatched %llu before the first match%s, %llu between, %llu after the last%s\n",
                static_cast<unsigned long long>(match.frames), car.id, good ? "are" : "are NOT",
                static_cast<unsigned long long>(match.matched), match.stretches,
                static_cast<unsigned long long>(match.silent), static_cast<unsigned long long>(match.unmatched_head),
                edge(match.unmatched_head, match.head_before_listener, "older than the listener's first sound").c_str(),
                static_cast<unsigned long long>(match.unmatched), static_cast<unsigned long long>(match.unmatched_tail),
                edge(match.unmatched_tail, match.tail_after_listener, "newer than the listener's last sound").c_str());
    if (match.unmatched != 0)
        std::printf("runner: the first frame between that matches nothing is the car's frame %llu\n",
                    static_cast<unsigned long long>(match.first_unmatched));
    std::fflush(stdout);
    return good;
}

} // namespace

int main(int argc, char** argv) {
    const ParsedOptions parsed = parse_run_options(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.options) return fail(parsed.error + "\n" + RUN_USAGE, 2);
    const RunOptions& options = *parsed.options;

    std::uint64_t game_base = options.game_base;
    if (options.game_image) {
        std::string error;
        const auto base = load_game_image(*options.game_image, error);
        if (!base) return fail("--game-image: " + error, 1);
        game_base = *base;
        if (options.drop_tracks_after) drop_tracks_after(*options.drop_tracks_after);
    }

    const auto host = platform::load_library(std::filesystem::path(options.host_library));
    if (!host) return fail("cannot load the host " + options.host_library, 1);
    const auto control = bind_control(*host);
    if (!control) return fail(options.host_library + " is not the stand-in host", 1);
    control->set_game_base(game_base);
    control->set_frame_rate(options.frames ? 0 : options.rate);
    if (options.unregister_wait_ms) control->set_unregister_timeout(*options.unregister_wait_ms);

    if (options.user_profile) platform::set_env("USERPROFILE", *options.user_profile);
    std::optional<std::vector<ScriptStep>> script;
    if (options.key_script) {
        const platform::FileBytes file = platform::read_whole_file(std::filesystem::path(*options.key_script));
        if (file.error != platform::FileError::none) return fail("--keys: cannot read " + *options.key_script, 1);
        ParsedScript parsed = parse_key_script(file.bytes);
        if (!parsed.steps) return fail("--keys: " + *options.key_script + ": " + parsed.error, 2);
        script = std::move(parsed.steps);
    }
    // The game's window, in front before the plug-in looks at it.
    if (options.client && !platform::show_game_window({static_cast<std::int32_t>(options.client->first),
                                                        static_cast<std::int32_t>(options.client->second)}))
        return fail("--client: no window of that size could be put in front (under wine: no display?)", 1);
    if (options.report) report(*control, "before load");
    const std::uint32_t threads_before = platform::thread_count();
    Run run{options, *control};
    run.script = std::move(script);
    int status = run_load(run, 1);
    if (options.reload && status == 0) {
        const auto blocks = platform::get_env("PALVORADIO_BLOCKS");
        std::printf("runner: PALVORADIO_BLOCKS is %s\n", blocks ? blocks->c_str() : "not set");
        const std::size_t objects = plugin_station_objects();
        control->set_frame_rate(options.frames ? 0 : options.rate);
        status = run_load(run, 2);
        std::printf("runner: load 2 made %zu station objects, beside the %zu of load 1\n",
                    plugin_station_objects() - objects, objects);
    }
    if (options.linger_seconds > 0) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(options.linger_seconds);
        while (std::chrono::steady_clock::now() < end) {
            platform::sleep_ms(POLL_MS);
            print_new_lines(*control, run.printed);
        }
        if (options.report) report(*control, "after lingering");
    }
    if (options.car_wav) {
        record_car(run.watch.car);
        if (!finish_car_recording(run.watch.car, *options.car_wav) && status == 0) status = 4;
        if (!car_played_what_was_heard(run) && status == 0) status = 6;
    }
    if (options.game_image) {
        const std::vector<std::string> problems = game_problems();
        for (const std::string& problem : problems) std::printf("runner: game problem: %s\n", problem.c_str());
        if (!problems.empty()) {
            std::printf("runner: the game found %zu problems\n", problems.size());
            if (status == 0) status = 5;
        }
        std::fflush(stdout);
    }
    // The host stays loaded.
    palvohook::wait_for_threads_gone(threads_before);
    if (options.game_image) end_game();
    return status;
}
