#include "music_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <system_error>

namespace music_fixture {
namespace {

// Raise when the files made for a spec change, so that old caches are not used.
constexpr int GENERATOR_VERSION = 4;

namespace fs = std::filesystem;

std::uint64_t fnv1a(const std::string& text) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const unsigned char c : text) {
        hash ^= c;
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

const char* extension(Encoding encoding) {
    return encoding == Encoding::flac ? ".flac" : ".mp3";
}

const char* encoding_name(Encoding encoding) {
    switch (encoding) {
    case Encoding::mp3: return "mp3";
    case Encoding::mp3_without_frame_count: return "mp3t";
    case Encoding::flac: return "flac";
    case Encoding::mp2: return "mp2";
    }
    return "?";
}

std::string file_name(const MusicSpec& spec) {
    std::ostringstream description;
    description << GENERATOR_VERSION << '|' << encoding_name(spec.encoding) << '|' << spec.rate << '|'
                << spec.channels << '|' << spec.frames << '|' << static_cast<int>(spec.signal) << '|'
                << spec.frequency << '|' << spec.bits << '|' << spec.title << '|' << spec.artist;
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(fnv1a(description.str())));
    return std::string(encoding_name(spec.encoding)) + "-" + std::to_string(spec.rate) + "-" +
           std::to_string(spec.frames) + "-" + hash + extension(spec.encoding);
}

std::string quoted(const fs::path& path) {
    std::string text(1, '"');
    text += path.string();
    text += '"';
    return text;
}

bool run(const std::string& command, const fs::path& output) {
    // Output to a file: the same redirection works for sh and cmd.
    return std::system((command + " > " + quoted(output) + " 2>&1").c_str()) == 0;
}

struct Tools {
    bool checked = false;
    bool available = false;
    std::mutex lock;
};

Tools& tools() {
    static Tools value;
    return value;
}

bool tools_available(const fs::path& folder) {
    Tools& t = tools();
    std::lock_guard guard(t.lock);
    if (!t.checked) {
        t.checked = true;
        const fs::path log = folder / "tool-check.log";
        t.available = run("sox --version", log) && run("lame --version", log) && run("flac --version", log);
    }
    return t.available;
}

std::string unique_suffix() {
    std::random_device device;
    char text[17];
    std::snprintf(text, sizeof text, "%08x%08x", device(), device());
    return text;
}

bool generate(const MusicSpec& spec, const fs::path& target) {
    const fs::path folder = target.parent_path();
    const std::string suffix = unique_suffix();
    const fs::path wav = folder / ("source-" + suffix + ".wav");
    const fs::path part = folder / (target.filename().string() + "." + suffix + ".part");
    const fs::path log = folder / ("generate-" + suffix + ".log");

    std::ostringstream sox;
    // Rate and channels belong to the null input: given for the output, sox
    // would make the tone at its own rate and resample it.
    // -D: no dither, so that every channel's samples depend on that channel alone.
    // -R: the same noise every time: test processes that make one file at
    // once replace each other's copy, and one may be reading it meanwhile.
    sox << "sox -R -D -r " << spec.rate << " -c " << spec.channels << " -n -b " << spec.bits << ' ' << quoted(wav)
        << " synth " << spec.frames << "s";
    for (std::uint32_t c = 0; c < spec.channels; ++c) {
        if (spec.signal == Signal::noise) sox << " whitenoise";
        else sox << " sine " << spec.frequency * (1.0 + 0.5 * c);
    }
    sox << " gain -3";
    bool ok = run(sox.str(), log);

    std::ostringstream encode;
    switch (spec.encoding) {
    case Encoding::mp3:
    case Encoding::mp3_without_frame_count:
        encode << "lame --quiet" << (spec.encoding == Encoding::mp3_without_frame_count ? " -t" : "");
        if (!spec.title.empty() || !spec.artist.empty()) encode << " --add-id3v2";
        if (!spec.title.empty()) encode << " --tt \"" << spec.title << "\"";
        if (!spec.artist.empty()) encode << " --ta \"" << spec.artist << "\"";
        encode << ' ' << quoted(wav) << ' ' << quoted(part);
        break;
    case Encoding::flac:
        encode << "flac --silent --force --channel-map=none";
        if (!spec.title.empty()) encode << " -T \"TITLE=" << spec.title << "\"";
        if (!spec.artist.empty()) encode << " -T \"ARTIST=" << spec.artist << "\"";
        encode << " -o " << quoted(part) << ' ' << quoted(wav);
        break;
    case Encoding::mp2:
        encode << "ffmpeg -nostdin -loglevel error -y -i " << quoted(wav) << " -c:a mp2 -f mp2 " << quoted(part);
        break;
    }
    ok = ok && run(encode.str(), log);

    std::error_code error;
    if (ok) fs::rename(part, target, error); // whole files only, also with other test processes
    ok = ok && !error;
    fs::remove(wav, error);
    fs::remove(part, error);
    if (ok) fs::remove(log, error);
    return ok;
}

std::string& reason() {
    static std::string text;
    return text;
}

} // namespace

fs::path cache_folder() {
    if (const char* folder = std::getenv("PALVO_MUSIC_FIXTURES"); folder != nullptr && *folder != 0) return folder;
#ifdef PALVO_MUSIC_FIXTURE_DIR
    return PALVO_MUSIC_FIXTURE_DIR;
#else
    return fs::temp_directory_path() / "palvoradio-music";
#endif
}

std::optional<fs::path> music_file(const MusicSpec& spec) {
    const fs::path folder = cache_folder();
    const fs::path target = folder / file_name(spec);
    std::error_code error;
    if (fs::is_regular_file(target, error)) return target;
    fs::create_directories(folder, error);
    if (!tools_available(folder)) {
        reason() = "test music needs sox, lame and flac, which are not here, and " + target.string() +
                   " is not in the cache (set PALVO_MUSIC_FIXTURES to the cache of a native run)";
        return std::nullopt;
    }
    if (!generate(spec, target)) {
        reason() = "generating " + target.string() + " failed (see the generate-*.log files beside it)";
        return std::nullopt;
    }
    return target;
}

std::string unavailable_reason() {
    return reason();
}

std::string id3v2_tag(const std::vector<std::pair<std::string, std::string>>& frames, int version) {
    const auto size_bytes = [&](std::uint32_t n, bool sync_safe) {
        std::string out(4, '\0');
        for (int i = 0; i < 4; ++i) {
            const int shift = (3 - i) * (sync_safe ? 7 : 8);
            out[static_cast<std::size_t>(i)] = static_cast<char>((n >> shift) & (sync_safe ? 0x7F : 0xFF));
        }
        return out;
    };
    std::string body;
    for (const auto& [id, text] : frames) {
        std::string value;
        if (version >= 4) {
            value = '\x03' + text; // UTF-8
        } else {
            value = "\x01\xFF\xFE"; // UTF-16 with a byte order mark; ASCII and Latin-1 texts only
            for (const unsigned char c : text) {
                value += static_cast<char>(c);
                value += '\0';
            }
        }
        body += id + size_bytes(static_cast<std::uint32_t>(value.size()), version >= 4) + std::string(2, '\0') + value;
    }
    body += std::string(16, '\0'); // padding
    return std::string("ID3") + static_cast<char>(version) + '\0' + '\0' +
           size_bytes(static_cast<std::uint32_t>(body.size()), true) + body;
}

} // namespace music_fixture
