// The stand-in co-op component: two instances of the plug-in library (two
// copies of the file in two folders, each with its own settings, music and
// logo) in one game process with the stand-in host and game. Each offers its
// own station; through the exports only, each joins the other's offer, takes
// the other's logo and song list, and gets the other's live audio, read on
// one side with palvoradio_read and fed on the other with palvoradio_feed.
//
// Two players are two game processes, each with one plug-in; here the two
// copies share one game image. Its build check passes, so each copy starts
// its worker and player threads as in a player's game, but it has no radio
// manager, a text lookup of another build and a texture loader that is not
// ready: neither copy puts stations on the radio, patches the lookup or
// loads a texture, where the two would otherwise write one game's list, code
// and texture table at once from their two script threads. They also share
// one process environment: the driver makes the process's SharedBlock before
// it loads them, as an earlier load of the plug-in in the game would have,
// so each copy only reads PALVORADIO_BLOCKS where both would set it at once.
//
//   palvoradio-coop PLUGIN HOST WORK_DIR MUSIC_DIR
//
// MUSIC_DIR holds the folders "a" and "b", the songs of the two stations.
// Exit status: 0 when every check passed, 1 otherwise, 2 on a wrong command line.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "coop_instance.h"
#include "coop_link.h"
#include "game_image.h"
#include "game_world.h"
#include "hash.h"
#include "host/palvohook_control.h"
#include "host/threads_gone.h"
#include "kesh/blocks.h"
#include "logo_image.h"
#include "text.h"

namespace {

using namespace coop;
using Clock = std::chrono::steady_clock;

// Where a fresh co-op queue starts (a quarter second ahead of now), and how
// far behind now a fresh reader starts (0.2 s): between them lies the lag of
// a copy behind its original, plus the moment between a read and its feed.
constexpr std::int64_t FRESH_QUEUE_LEAD = 12000;
constexpr std::int64_t FRESH_READER_BEHIND = 9600;
constexpr std::int64_t READ_TO_FEED_SLACK = 2400;
constexpr double STREAM_SECONDS = 2.0;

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

template <typename Condition>
bool wait_for(Condition condition, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() > end) return false;
        platform::sleep_ms(20);
    }
    return true;
}

// One side of the session: its folder, its station and the songs' tones.
struct Side {
    std::string letter;
    std::string station_name;
    std::vector<double> tones;
    std::uint8_t red = 0, green = 0, blue = 0; // the logo's colour
    std::filesystem::path folder;
    std::optional<Instance> instance;
    OfferRecord own; // its station as offered before the session
};

bool prepare_folder(const Side& side, const std::filesystem::path& plugin, const std::string& music) {
    std::filesystem::create_directories(side.folder);
    std::error_code error;
    std::filesystem::copy_file(plugin, side.folder / plugin.filename(), error);
    if (error) return false;
    Image logo{64, 64, {}};
    for (std::uint32_t i = 0; i < logo.width * logo.height; ++i)
        logo.pixels.insert(logo.pixels.end(), {side.red, side.green, side.blue, 255});
    const auto png = encode_png(logo);
    const std::filesystem::path logo_file = side.folder / "logo.png";
    if (!png || !platform::write_whole_file(logo_file, *png)) return false;
    const std::string settings = "share = on\n[" + side.station_name + "]\nfolder = " + music + "/" + side.letter +
                                 "\nlogo = " + path_to_utf8(logo_file) + "\n";
    return platform::write_whole_file(side.folder / "palvoradio.ini", settings);
}

std::optional<std::vector<OfferRecord>> wait_for_records(const Instance& instance) {
    std::optional<std::vector<OfferRecord>> records;
    wait_for([&] {
        records = offer_records_of(instance.offer());
        return records && !records->empty();
    }, std::chrono::seconds(20));
    return records;
}

// `to` joins the offer of `from` and takes the two parts its record names.
void join_and_take_parts(const Side& from, const Side& to, const std::string& peer_name) {
    const Instance& a = *from.instance;
    const Instance& b = *to.instance;
    const std::string offer = a.offer();
    check(b.join(reinterpret_cast<const std::uint8_t*>(offer.data()), static_cast<std::uint32_t>(offer.size()),
                 peer_name.c_str()) == 1,
          "%s joined %s's offer of one station", b.name.c_str(), a.name.c_str());
    std::vector<std::uint64_t> expected = {from.own.logo, from.own.part};
    std::sort(expected.begin(), expected.end());
    const std::vector<std::uint64_t> missing = b.missing_parts();
    check(missing == expected, "%s misses the logo and the song list of %s", b.name.c_str(),
          from.station_name.c_str());
    for (const std::uint64_t hash : missing) {
        const std::string bytes = a.part_bytes(hash);
        check(!bytes.empty() && b.add_part(hash, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                           static_cast<std::uint32_t>(bytes.size())) == 1,
              "%s takes part %016llx (%zu bytes) from %s", b.name.c_str(), static_cast<unsigned long long>(hash),
              bytes.size(), a.name.c_str());
        if (hash == from.own.logo) {
            const auto stored =
                platform::read_whole_file(to.folder / "palvoradio" / "logos" / path_from_utf8(hex16(hash) + ".png"));
            check(stored.bytes == bytes, "the logo of %s is in %s's logo cache", from.station_name.c_str(),
                  b.name.c_str());
        }
    }
    check(b.missing(nullptr, 0) == 0, "the logo and the song list arrived: %s misses nothing", b.name.c_str());
}

// The owner's station offered as before, and only it.
void check_own_station(const Side& side, const char* when) {
    const auto records = offer_records_of(side.instance->offer());
    check(records && records->size() == 1 && same_record(records->front(), side.own),
          "%s, %s still offers %s as before, and nothing else", when, side.instance->name.c_str(),
          side.station_name.c_str());
}

void check_link(const Link& link, const Side& from, const Side& to, double elapsed,
                const std::optional<CopyPosition>& copy, std::int64_t clock_difference) {
    const char* station = from.station_name.c_str();
    const double expected = RATE * elapsed;
    check(link.read > 0.8 * expected && link.read < expected + FRESH_READER_BEHIND + 4800,
          "%s handed out %llu frames of %s in %.2f s, one per clock frame", from.instance->name.c_str(),
          static_cast<unsigned long long>(link.read), station, elapsed);
    check(link.gaps == 0, "every read of %s continued where the last one ended", station);
    check(link.refused == 0 && link.carried == link.read, "%s's copy of %s took all %llu frames",
          to.instance->name.c_str(), station, static_cast<unsigned long long>(link.carried));
    check(link.windows > 0 && link.on_tone >= link.windows * 8 / 10,
          "%llu of %llu tenths of a second carried are on the tones of %s's songs",
          static_cast<unsigned long long>(link.on_tone), static_cast<unsigned long long>(link.windows), station);
    if (!copy || !link.first_pos) {
        check(false, "%s's copy of %s found in its feed window", to.instance->name.c_str(), station);
        return;
    }
    // Frame p of the original, at its owner's clock p, plays in the copy at
    // the copy's clock p + clock difference + lag.
    const std::int64_t lag = static_cast<std::int64_t>(copy->first_frame - *link.first_pos) - clock_difference;
    const auto margin = static_cast<std::int64_t>(copy->uncertainty);
    check(lag + margin >= FRESH_QUEUE_LEAD && lag - margin <= FRESH_QUEUE_LEAD + FRESH_READER_BEHIND + READ_TO_FEED_SLACK,
          "%s's copy of %s plays what the original played %lld frames (%.3f s, +-%lld) earlier",
          to.instance->name.c_str(), station, static_cast<long long>(lag), static_cast<double>(lag) / RATE,
          static_cast<long long>(margin));
}

// After leaving: the copy is gone, and the owner's station plays on.
void check_after_leaving(const Side& owner, const Side& peer, Link& link) {
    const std::int16_t silence[2 * 480] = {};
    check(peer.instance->feed(owner.own.id, silence, 480) == 0, "after leaving, %s has no copy of %s",
          peer.instance->name.c_str(), owner.station_name.c_str());
    check(peer.instance->wanted(nullptr, 0) == 0, "and wants none");
    check_own_station(owner, "after leaving");
    const std::uint64_t before = link.read;
    wait_for([&] {
        carry(link); // the feed is refused: the peer has left
        return link.read > before;
    }, std::chrono::seconds(2));
    check(link.read > before && link.gaps == 0, "%s's %s plays on where it was", owner.instance->name.c_str(),
          owner.station_name.c_str());
}

// The lines the two copies logged through the host, for the record.
void print_host_log(platform::ModuleHandle host) {
    const auto count =
        reinterpret_cast<decltype(&palvohook_log_count)>(platform::module_export(host, "palvohook_log_count"));
    const auto line = reinterpret_cast<decltype(&palvohook_log_line)>(platform::module_export(host, "palvohook_log_line"));
    if (count == nullptr || line == nullptr) return;
    for (std::size_t i = 0; i < count(); ++i) {
        char text[512];
        if (line(i, text, sizeof text) >= 0) std::printf("log: %s\n", text);
    }
}

using LookupHead = std::array<std::uint8_t, 16>;

LookupHead text_lookup_head() {
    LookupHead head{};
    platform::read_memory(standin_game::function_address(standin_game::TEXT_LOOKUP), head.data(), head.size());
    return head;
}

// Neither copy touched the one game's radio, text lookup or textures.
void check_game_left_alone(const LookupHead& lookup_at_start) {
    check(standin_game::plugin_stations().empty(), "no copy made a station object in the shared game");
    check(standin_game::loaded_textures().empty(), "no copy loaded a texture into it");
    check(text_lookup_head() == lookup_at_start, "nor patched its text lookup");
    const std::vector<std::string> problems = standin_game::game_problems();
    check(problems.empty(), "the game tripped over nothing%s%s", problems.empty() ? "" : ": ",
          problems.empty() ? "" : problems.front().c_str());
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

    Side a{"a", "Coast", {330, 440, 550}, 200, 40, 40, work / "a", {}, {}};
    Side b{"b", "Harbour", {660, 770, 880}, 40, 40, 200, work / "b", {}, {}};
    if (!prepare_folder(a, plugin, music) || !prepare_folder(b, plugin, music)) {
        std::fprintf(stderr, "palvoradio-coop: cannot prepare the two plug-in folders\n");
        return 1;
    }

    standin_game::ImageOptions game;
    game.faults.manager = standin_game::ManagerPointer::none;
    game.faults.different_function = standin_game::TEXT_LOOKUP;
    game.texture_loader_ready = false;
    const auto base = standin_game::create_game_image(game);
    const auto host = platform::load_library(path_from_utf8(argv[2]));
    if (!base || !host) {
        std::fprintf(stderr, "palvoradio-coop: no game image or no host\n");
        return 1;
    }
    const auto set_game_base =
        reinterpret_cast<decltype(&palvohook_set_game_base)>(platform::module_export(*host, "palvohook_set_game_base"));
    const auto set_frame_rate = reinterpret_cast<decltype(&palvohook_set_frame_rate)>(
        platform::module_export(*host, "palvohook_set_frame_rate"));
    if (set_game_base == nullptr || set_frame_rate == nullptr || !open_shared_block()) return 1;
    set_game_base(*base);
    set_frame_rate(60);
    const LookupHead lookup_at_start = text_lookup_head();

    const std::uint32_t threads_before = platform::thread_count();
    // Each copy registers its own script with the host: its worker reads its
    // own settings and songs.
    a.instance = load_instance("A", a.folder / plugin.filename());
    b.instance = load_instance("B", b.folder / plugin.filename());
    if (!a.instance || !b.instance) {
        std::fprintf(stderr, "palvoradio-coop: cannot load the two plug-in copies\n");
        return 1;
    }
    check(a.instance->version() == 2 && b.instance->version() == 2, "two instances, interface version 2");
    for (Side* side : {&a, &b}) {
        const auto records = wait_for_records(*side->instance);
        const bool one = records && records->size() == 1 && records->front().name == side->station_name;
        check(one && side->instance->changes() > 0, "%s published its own station %s", side->instance->name.c_str(),
              side->station_name.c_str());
        if (!one) return 1;
        side->own = records->front();
    }
    check(a.own.id != b.own.id && a.own.logo != b.own.logo && a.own.part != b.own.part,
          "the two stations differ in id, logo and song list");

    join_and_take_parts(a, b, "Alex");
    join_and_take_parts(b, a, "Blake");
    check_own_station(b, "in the session");
    check_own_station(a, "in the session");

    Link ab{&*a.instance, &*b.instance, a.own.id, a.tones};
    Link ba{&*b.instance, &*a.instance, b.own.id, b.tones};
    const auto start = Clock::now();
    while (Clock::now() - start < std::chrono::duration<double>(STREAM_SECONDS)) {
        carry(ab);
        carry(ba);
        platform::sleep_ms(20);
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    // Both clocks read at one moment: B's minus A's.
    const auto a_before = clock_of(*a.instance);
    const auto b_now = clock_of(*b.instance);
    const auto a_after = clock_of(*a.instance);
    if (!a_before || !b_now || !a_after) return 1;
    const std::int64_t b_minus_a =
        static_cast<std::int64_t>(*b_now - *a_before) - static_cast<std::int64_t>(*a_after - *a_before) / 2;
    const auto ab_copy = locate_copy(ab);
    const auto ba_copy = locate_copy(ba);
    check_link(ab, a, b, elapsed, ab_copy, b_minus_a);
    check_link(ba, b, a, elapsed, ba_copy, -b_minus_a);

    b.instance->leave();
    a.instance->leave();
    check_after_leaving(a, b, ab);
    check_after_leaving(b, a, ba);

    platform::free_library(b.instance->module);
    platform::free_library(a.instance->module);
    palvohook::wait_for_threads_gone(threads_before);
    check_game_left_alone(lookup_at_start);
    print_host_log(*host);
    return failures ? 1 : 0;
}
