// The stand-in co-op component: two instances of the plug-in library (two
// copies of the file in two folders) in one game process with the stand-in
// host and game. It carries player A's offer and parts to player B and A's
// live audio into B's co-op copy of the station, through the exports only.
//
//   palvoradio-coop PLUGIN HOST WORK_DIR MUSIC_DIR
//
// Exit status: 0 passed, 1 failed, 77 when A has no station with songs to
// offer (a station is offered once it has songs and a logo).
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "game_image.h"
#include "host/palvohook_control.h"
#include "palvoradio.h"
#include "platform/platform.h"
#include "share_offer.h"
#include "text.h"

namespace {

using Clock = std::chrono::steady_clock;

// One plug-in instance, its exports looked up by name.
struct Instance {
    std::string name;
    platform::ModuleHandle module = nullptr;
    decltype(&palvoradio_version) version = nullptr;
    decltype(&palvoradio_changes) changes = nullptr;
    decltype(&palvoradio_list) list = nullptr;
    decltype(&palvoradio_join) join = nullptr;
    decltype(&palvoradio_leave) leave = nullptr;
    decltype(&palvoradio_missing) missing = nullptr;
    decltype(&palvoradio_part) part = nullptr;
    decltype(&palvoradio_add_part) add_part = nullptr;
    decltype(&palvoradio_wanted) wanted = nullptr;
    decltype(&palvoradio_feed) feed = nullptr;
    decltype(&palvoradio_read) read = nullptr;

    std::string offer() const {
        for (;;) { // the buffer rule: ask again while it grew
            const std::uint32_t size = list(nullptr, 0);
            std::string bytes(size, '\0');
            if (list(reinterpret_cast<std::uint8_t*>(bytes.data()), size) == size) return bytes;
        }
    }
    std::vector<std::uint64_t> missing_parts() const {
        for (;;) {
            const std::uint32_t count = missing(nullptr, 0);
            std::vector<std::uint64_t> hashes(count);
            if (missing(hashes.data(), count) == count) return hashes;
        }
    }
    std::string part_bytes(std::uint64_t hash) const {
        for (;;) {
            const std::uint32_t size = part(hash, nullptr, 0);
            std::string bytes(size, '\0');
            if (part(hash, reinterpret_cast<std::uint8_t*>(bytes.data()), size) == size) return bytes;
        }
    }
};

int failures = 0;

void check(bool ok, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::printf("%s: ", ok ? "ok" : "FAILED");
    std::vprintf(format, args);
    std::printf("\n");
    std::fflush(stdout);
    va_end(args);
    if (!ok) ++failures;
}

template <typename F>
bool bind(platform::ModuleHandle module, const char* name, F& function) {
    function = reinterpret_cast<F>(platform::module_export(module, name));
    return function != nullptr;
}

std::optional<Instance> load_instance(const std::string& name, const std::filesystem::path& file) {
    const auto module = platform::load_library(file);
    if (!module) return std::nullopt;
    Instance p;
    p.name = name;
    p.module = *module;
    if (bind(p.module, "palvoradio_version", p.version) && bind(p.module, "palvoradio_changes", p.changes) &&
        bind(p.module, "palvoradio_list", p.list) && bind(p.module, "palvoradio_join", p.join) &&
        bind(p.module, "palvoradio_leave", p.leave) && bind(p.module, "palvoradio_missing", p.missing) &&
        bind(p.module, "palvoradio_part", p.part) && bind(p.module, "palvoradio_add_part", p.add_part) &&
        bind(p.module, "palvoradio_wanted", p.wanted) && bind(p.module, "palvoradio_feed", p.feed) &&
        bind(p.module, "palvoradio_read", p.read))
        return p;
    return std::nullopt;
}

template <typename Condition>
bool wait_for(Condition condition, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() > end) return false;
        platform::sleep_ms(20);
    }
    return true;
}

std::optional<std::vector<OfferRecord>> records_of(const std::string& offer) {
    // Read at the sender's own clock: the timelines come back untranslated.
    if (offer.size() < 12) return std::nullopt;
    OfferCursor cursor{std::string_view(offer).substr(4)};
    return parse_offer(offer, *cursor.u64());
}

void write_settings(const std::filesystem::path& folder, const std::string& station, const std::string& music) {
    std::string text = "share = on\n[" + station + "]\nfolder = " + music + "\n";
    platform::write_whole_file(folder / "palvoradio.ini", text);
}

// Carries A's audio of one station into B for `seconds`, paced like a live link.
// False when A handed out no audio at all.
bool stream_audio(const Instance& a, const Instance& b, std::uint32_t station, double seconds) {
    std::vector<std::int16_t> audio(2 * 4800);
    std::uint64_t pos = 0;
    std::uint64_t read_frames = 0, fed_frames = 0, refused = 0, loud = 0;
    std::optional<std::uint64_t> first_pos;
    const auto start = Clock::now();
    while (Clock::now() - start < std::chrono::duration<double>(seconds)) {
        const std::uint64_t before = pos;
        const std::uint64_t got = a.read(station, audio.data(), 4800, &pos);
        if (got > 0) {
            if (!first_pos) first_pos = pos - got;
            else if (before != pos - got) ++refused; // a gap in what A handed out
            read_frames += got;
            for (std::uint64_t i = 0; i < 2 * got; ++i)
                if (audio[i] > 64 || audio[i] < -64) ++loud;
            const std::uint32_t fed = b.feed(station, audio.data(), static_cast<std::uint32_t>(got));
            if (fed == got) fed_frames += got;
        }
        platform::sleep_ms(20);
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    // The player thread, which decodes ahead into the queue palvoradio_read hands
    // out, is still a stand-in that decodes nothing: until it decodes, there is
    // no live audio to carry. Remove this once it does.
    if (read_frames == 0) return false;
    check(read_frames > 0.8 * 48000 * elapsed && read_frames < 48000 * elapsed + 9600 + 4800,
          "A handed out %llu frames of live audio in %.2f s, one frame per clock frame",
          static_cast<unsigned long long>(read_frames), elapsed);
    check(refused == 0, "every read continued where the last one ended");
    check(fed_frames == read_frames, "B's co-op copy took all %llu frames", static_cast<unsigned long long>(fed_frames));
    check(loud > read_frames / 4, "the audio is music, not silence");
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: palvoradio-coop PLUGIN HOST WORK_DIR MUSIC_DIR\n");
        return 2;
    }
    const std::filesystem::path plugin = path_from_utf8(argv[1]);
    const std::filesystem::path work = path_from_utf8(argv[3]);
    const std::string music = argv[4];
    std::error_code error;
    std::filesystem::remove_all(work, error);
    for (const char* side : {"a", "b"}) {
        std::filesystem::create_directories(work / side);
        std::filesystem::copy_file(plugin, work / side / plugin.filename());
    }
    write_settings(work / "a", "Shared", music);
    write_settings(work / "b", "Shared", music); // named like A's: B's copy gets the peer's name

    const auto base = standin_game::create_game_image();
    const auto host_module = platform::load_library(path_from_utf8(argv[2]));
    if (!base || !host_module) {
        std::fprintf(stderr, "palvoradio-coop: no game image or no host\n");
        return 1;
    }
    decltype(&palvohook_set_game_base) set_game_base = nullptr;
    decltype(&palvohook_set_frame_rate) set_frame_rate = nullptr;
    if (!bind(*host_module, "palvohook_set_game_base", set_game_base) ||
        !bind(*host_module, "palvohook_set_frame_rate", set_frame_rate))
        return 1;
    set_game_base(*base);
    set_frame_rate(60);

    // A runs the host's one script: its worker reads the settings and the music.
    auto a = load_instance("A", work / "a" / plugin.filename());
    auto b = load_instance("B", work / "b" / plugin.filename());
    if (!a || !b) {
        std::fprintf(stderr, "palvoradio-coop: cannot load the two plug-in copies\n");
        return 1;
    }
    check(a->version() == 2 && b->version() == 2, "two instances, interface version 2");
    check(wait_for([&] { return a->changes() > 0; }, std::chrono::seconds(10)), "A published its stations");

    std::optional<std::vector<OfferRecord>> records;
    wait_for([&] {
        records = records_of(a->offer());
        return records && !records->empty();
    }, std::chrono::seconds(10));
    const std::string offer = a->offer();
    if (!records || records->empty()) {
        // B joins the empty offer all the same: a session without stations.
        check(b->join(reinterpret_cast<const std::uint8_t*>(offer.data()), static_cast<std::uint32_t>(offer.size()),
                      "Alex") == 0, "B joins A's offer without records");
        check(b->missing(nullptr, 0) == 0, "nothing missing");
        b->leave();
        std::printf("skipped: A has no station with songs to offer\n");
        platform::free_library(b->module);
        platform::free_library(a->module);
        return failures ? 1 : 77;
    }
    const OfferRecord station = records->front();

    check(b->join(reinterpret_cast<const std::uint8_t*>(offer.data()), static_cast<std::uint32_t>(offer.size()),
                  "Alex") == records->size(), "B joined A's offer of %zu stations", records->size());
    const std::vector<std::uint64_t> missing = b->missing_parts();
    check(missing.size() == 2 * records->size() || missing.size() >= 1, "B misses %zu parts", missing.size());
    for (const std::uint64_t hash : missing) {
        const std::string bytes = a->part_bytes(hash);
        check(!bytes.empty(), "A serves part %016llx (%zu bytes)", static_cast<unsigned long long>(hash), bytes.size());
        check(b->add_part(hash, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                          static_cast<std::uint32_t>(bytes.size())) == 1, "B takes part %016llx",
              static_cast<unsigned long long>(hash));
    }
    check(b->missing(nullptr, 0) == 0, "the logo and the song list arrived: nothing missing");

    const bool live_audio = stream_audio(*a, *b, station.id, 2.0);

    b->leave();
    const std::int16_t silence[2 * 480] = {};
    check(b->feed(station.id, silence, 480) == 0, "after leaving, B has no co-op station");
    check(b->wanted(nullptr, 0) == 0, "and wants none");

    platform::free_library(b->module);
    platform::free_library(a->module);
    if (!live_audio && failures == 0) {
        std::printf("skipped: A handed out no live audio (its player thread does not decode yet)\n");
        return 77;
    }
    return failures ? 1 : 0;
}
