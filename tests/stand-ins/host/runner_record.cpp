/*
 * Records one station through the plug-in's two exports and saves it as a WAV file. bind_listener
 * comes first, then repeated calls of listen, and finish_recording at the end. Each listen
 * resolves the station from the offer if that is still open, then drains the audio through
 * add_heard, which keeps the samples on one timeline. All state between calls lives in the
 * StationListener, which the caller owns.
 */
#include "runner_record.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "text.h"

namespace palvohook {
namespace {

constexpr std::size_t OFFER_HEADER_BYTES = 16;
// Includes the byte with the name's length, which is the last of the fixed part.
constexpr std::size_t RECORD_FIXED_BYTES = 53;
constexpr std::uint32_t SAMPLE_RATE = 48000;
// One read takes at most a tenth of a second; a poll reads until it has all.
constexpr std::uint32_t READ_FRAMES = 4800;

// Reads little-endian on any machine: the bytes 44 33 22 11 give 0x11223344. The cast to unsigned
// char keeps bytes from 0x80 up from being sign-extended. Callers must have checked that four
// bytes are there.
std::uint32_t u32_at(std::string_view bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value |= std::uint32_t{static_cast<unsigned char>(bytes[at + i])} << (8 * i);
    return value;
}

// Writes the low 16 bits, low byte first; higher bits are dropped.
void put_u16(std::string& out, std::uint32_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}

void put_u32(std::string& out, std::uint32_t value) {
    put_u16(out, value & 0xFFFF);
    put_u16(out, value >> 16);
}

std::string offer_of(const StationListener& listener) {
    for (;;) { // the buffer rule: ask again while it grew
        const std::uint32_t size = listener.list(nullptr, 0);
        std::string bytes(size, '\0');
        // Only a second answer equal to the buffer's size ends the loop. An empty offer returns an
        // empty string, which offered_station then refuses as too short.
        if (listener.list(reinterpret_cast<std::uint8_t*>(bytes.data()), size) == size) return bytes;
    }
}

} // namespace

std::optional<OfferedStation> offered_station(std::string_view offer, std::uint32_t index) {
    if (offer.size() < OFFER_HEADER_BYTES || offer.substr(0, 4) != "PAR2") return std::nullopt;
    if (index >= u32_at(offer, 12)) return std::nullopt;
    std::size_t at = OFFER_HEADER_BYTES;
    for (std::uint32_t i = 0;; ++i) {
        // `at` never passes the end of the offer, so this subtraction cannot wrap. Comparing what
        // is left, rather than adding to `at`, keeps a cut-short record from being read.
        if (offer.size() - at < RECORD_FIXED_BYTES) return std::nullopt;
        const std::size_t name_length = static_cast<unsigned char>(offer[at + RECORD_FIXED_BYTES - 1]);
        if (offer.size() - at - RECORD_FIXED_BYTES < name_length) return std::nullopt;
        if (i == index) return OfferedStation{u32_at(offer, at), std::string(offer.substr(at + RECORD_FIXED_BYTES, name_length))};
        // Records have no fixed size, so reaching one means walking those before it. With a first
        // name of 5 bytes, record 0 starts at 16 and record 1 at 16 + 53 + 5 = 74.
        at += RECORD_FIXED_BYTES + name_length;
    }
}

std::optional<StationListener> bind_listener(platform::ModuleHandle plugin, std::uint32_t station_index) {
    StationListener listener;
    listener.list = reinterpret_cast<decltype(listener.list)>(platform::module_export(plugin, "palvoradio_list"));
    listener.read = reinterpret_cast<decltype(listener.read)>(platform::module_export(plugin, "palvoradio_read"));
    // Both exports are required, as the later calls go through these pointers without another
    // check.
    if (listener.list == nullptr || listener.read == nullptr) return std::nullopt;
    listener.station_index = station_index;
    return listener;
}

void add_heard(StationListener& listener, std::uint64_t first, const std::int16_t* samples, std::uint64_t frames) {
    // An empty read must not set `first_frame` or count as a break.
    if (frames == 0) return;
    if (!listener.first_frame) {
        listener.first_frame = first;
    } else if (first != listener.next_frame) {
        // If 1000 is due and 1200 arrives, that is one break, 200 missing frames and 400 zero
        // samples. If 900 arrives, it is a break with nothing missing, and the samples are
        // appended as they are.
        ++listener.breaks;
        if (first > listener.next_frame) {
            const std::uint64_t skipped = first - listener.next_frame;
            listener.missing_frames += skipped;
            // The cap limits the silence to 10 seconds a break, while `missing_frames` keeps the
            // full gap. After a longer gap the samples are therefore shorter than the clock span.
            listener.samples.resize(listener.samples.size() + 2 * std::min(skipped, MAX_FILLED_FRAMES), 0);
        }
    }
    listener.samples.insert(listener.samples.end(), samples, samples + 2 * frames);
    listener.next_frame = first + frames;
}

void listen(StationListener& listener) {
    if (!listener.station) {
        listener.station = offered_station(offer_of(listener), listener.station_index);
        // The station is not offered yet; the next call looks again.
        if (!listener.station) return;
        std::printf("runner: recording station %u of the offer, \"%s\" (id %08x)\n", listener.station_index,
                    listener.station->name.c_str(), listener.station->id);
        std::fflush(stdout);
    }
    std::vector<std::int16_t> buffer(2 * std::size_t{READ_FRAMES});
    for (;;) {
        // The position is passed by address and carries over to the next read and the next call.
        const std::uint64_t frames = listener.read(listener.station->id, buffer.data(), READ_FRAMES, &listener.position);
        // The read moves the position past what it copied; where it started
        // is therefore known even when it did not start where asked.
        add_heard(listener, listener.position - frames, buffer.data(), frames);
        // A read that does not fill the buffer has caught up with the present.
        if (frames < READ_FRAMES) return;
    }
}

std::string wav_file_bytes(const std::vector<std::int16_t>& samples) {
    const std::uint32_t data_bytes = static_cast<std::uint32_t>(samples.size() * 2);
    std::string out;
    out.reserve(44 + data_bytes);
    out += "RIFF";
    // The RIFF size leaves out its own 8 leading bytes: 44 header bytes less 8 is 36, plus the
    // data.
    put_u32(out, 36 + data_bytes);
    out += "WAVEfmt ";
    put_u32(out, 16);
    put_u16(out, 1); // PCM
    put_u16(out, 2);
    put_u32(out, SAMPLE_RATE);
    // Bytes per second: 48000 frames of 2 channels with 2 bytes each, 192000.
    put_u32(out, SAMPLE_RATE * 4);
    put_u16(out, 4);
    put_u16(out, 16);
    out += "data";
    put_u32(out, data_bytes);
    for (const std::int16_t sample : samples) put_u16(out, static_cast<std::uint16_t>(sample));
    return out;
}

bool finish_recording(const StationListener& listener, const std::string& wav_file) {
    if (!listener.station) {
        std::printf("runner: the offer never listed station %u: nothing recorded\n", listener.station_index);
        return false;
    }
    const std::uint64_t frames = listener.samples.size() / 2;
    if (listener.breaks == 0)
        std::printf("runner: recorded %llu frames from clock frame %llu, contiguous\n",
                    static_cast<unsigned long long>(frames),
                    static_cast<unsigned long long>(listener.first_frame.value_or(0)));
    else
        std::printf("runner: recorded %llu frames from clock frame %llu, not contiguous: %llu breaks, %llu frames "
                    "skipped\n",
                    static_cast<unsigned long long>(frames),
                    static_cast<unsigned long long>(listener.first_frame.value_or(0)),
                    static_cast<unsigned long long>(listener.breaks),
                    static_cast<unsigned long long>(listener.missing_frames));

    int peak = 0;
    std::uint64_t silent_frames = 0;
    for (std::size_t i = 0; i + 1 < listener.samples.size(); i += 2) {
        // Widened to int first, because the magnitude of -32768 does not fit in 16 bits.
        const int left = std::abs(int{listener.samples[i]});
        const int right = std::abs(int{listener.samples[i + 1]});
        peak = std::max({peak, left, right});
        if (left == 0 && right == 0) ++silent_frames;
    }
    // The file is written even when no frame was heard; the return value at the end still reports
    // that as false.
    const bool written = platform::write_whole_file(path_from_utf8(wav_file), wav_file_bytes(listener.samples));
    if (!written) {
        std::printf("runner: cannot write %s: %s\n", wav_file.c_str(), platform::last_error_text().c_str());
        return false;
    }
    std::printf("runner: wrote %s: %.2f s at 48000 Hz, 16-bit stereo, peak %d (%.1f dBFS), %llu silent frames\n",
                wav_file.c_str(), static_cast<double>(frames) / SAMPLE_RATE, peak,
                peak > 0 ? 20.0 * std::log10(peak / 32768.0) : -INFINITY,
                static_cast<unsigned long long>(silent_frames));
    std::fflush(stdout);
    return frames > 0;
}

} // namespace palvohook
