// palvohook-run: a game process for demos and integration tests. Loads the
// stand-in host, then the plug-in, runs frames, unloads the plug-in and
// prints every line the host logged, one per line, on stdout. With
// --record-wav it also listens to a station of the plug-in meanwhile
// (runner_record.h); exit status 4 when it heard nothing.
//
// With the stand-in game (--game-image) the game's threads run from before
// the load to after the unload; after each unload the game is checked for
// what would still lead into the plug-in, and at the end every problem the
// game found is printed: exit status 5 when there is one. --reload loads
// and runs the plug-in a second time after the first unload; --tune-first
// and --car-wav tune the car to the plug-in's first station and record what
// the car took from its ring (exit status 4 when it took nothing).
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
#include "threads_gone.h"

namespace {

using namespace palvohook;

// The control functions the runner needs, looked up by name as any program
// that loads the host by path would.
struct Control {
    decltype(&palvohook_set_game_base) set_game_base = nullptr;
    decltype(&palvohook_set_frame_rate) set_frame_rate = nullptr;
    decltype(&palvohook_step_frames) step_frames = nullptr;
    decltype(&palvohook_log_count) log_count = nullptr;
    decltype(&palvohook_log_line) log_line = nullptr;
    decltype(&palvohook_script_state) script_state = nullptr;
    decltype(&palvohook_key_handler_count) key_handler_count = nullptr;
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
        bind(host, "palvohook_step_frames", c.step_frames) && bind(host, "palvohook_log_count", c.log_count) &&
        bind(host, "palvohook_log_line", c.log_line) && bind(host, "palvohook_script_state", c.script_state) &&
        bind(host, "palvohook_key_handler_count", c.key_handler_count))
        return c;
    return std::nullopt;
}

// Prints the lines logged since the previous call.
void print_new_lines(const Control& control, std::size_t& printed) {
    std::vector<char> buffer(4096);
    for (const std::size_t count = control.log_count(); printed < count; ++printed) {
        int length = control.log_line(printed, buffer.data(), buffer.size());
        if (length < 0) break;
        if (static_cast<std::size_t>(length) >= buffer.size()) {
            buffer.resize(static_cast<std::size_t>(length) + 1);
            length = control.log_line(printed, buffer.data(), buffer.size());
        }
        std::fwrite(buffer.data(), 1, static_cast<std::size_t>(length), stdout);
        std::fputc('\n', stdout);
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

// One load of the plug-in: runs the frames, unloads it and checks the game.
struct Run {
    const RunOptions& options;
    const Control& control;
    std::size_t printed = 0;
    bool tuned = false;
    CarRecording car;
};

// Whatever the stand-in game does while the plug-in runs, once a poll.
void game_poll(Run& run) {
    if (!run.options.game_image) return;
    if (run.options.tune_first && !run.tuned) {
        if (const auto id = tune_to_first_plugin_station()) {
            run.tuned = true;
            std::printf("runner: tuned the car to station %08x\n", *id);
            std::fflush(stdout);
        }
    }
    if (run.options.car_wav) record_car(run.car);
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

    int status = 0;
    if (options.frames) {
        for (std::uint32_t frame = 0; frame < *options.frames; ++frame) {
            if (control.step_frames(1, FRAME_TIMEOUT_MS) == 0) {
                status = fail("the script thread did not finish frame " + std::to_string(frame + 1), 3);
                break;
            }
            print_new_lines(control, run.printed);
            if (listener) listen(*listener);
            game_poll(run);
        }
    } else {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(*options.seconds);
        while (std::chrono::steady_clock::now() < end) {
            platform::sleep_ms(POLL_MS);
            print_new_lines(control, run.printed);
            if (listener) listen(*listener);
            game_poll(run);
        }
    }
    // While the plug-in, and so its exports, are still there.
    if (listener && !finish_recording(*listener, *options.record_wav) && status == 0) status = 4;

    if (options.report) report(control, ("running" + when).c_str());
    // Frames keep coming while the plug-in shuts down, as in a running game.
    control.set_frame_rate(options.rate);
    if (options.exit_without_unload) {
        print_new_lines(control, run.printed);
        std::fflush(stdout);
        platform::end_process(status); // the loader tells the plug-in that the process is ending
    }
    const auto unload_start = std::chrono::steady_clock::now();
    platform::free_library(*plugin);
    const auto unload_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - unload_start).count();
    print_new_lines(control, run.printed);
    if (options.report) {
        report(control, ("after unload" + when).c_str());
        std::printf("runner: unload%s took %lld ms\n", when.c_str(), static_cast<long long>(unload_ms));
    }
    if (options.game_image) {
        // The game goes on: nothing in it may lead into the plug-in any more.
        const std::vector<std::string> findings = check_game_after_unload();
        for (const std::string& finding : findings) std::printf("runner: after unload%s: %s\n", when.c_str(), finding.c_str());
        std::fflush(stdout);
        if (!findings.empty() && status == 0) status = 5;
    }
    return status;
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
    }

    const auto host = platform::load_library(std::filesystem::path(options.host_library));
    if (!host) return fail("cannot load the host " + options.host_library, 1);
    const auto control = bind_control(*host);
    if (!control) return fail(options.host_library + " is not the stand-in host", 1);
    control->set_game_base(game_base);
    control->set_frame_rate(options.frames ? 0 : options.rate);

    if (options.user_profile) platform::set_env("USERPROFILE", *options.user_profile);
    if (options.report) report(*control, "before load");
    const std::uint32_t threads_before = platform::thread_count();
    Run run{options, *control};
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
        record_car(run.car);
        if (!finish_car_recording(run.car, *options.car_wav) && status == 0) status = 4;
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
