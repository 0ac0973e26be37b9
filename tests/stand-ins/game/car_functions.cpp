// Game functions 22 to 29: the player's car, its body and its radio, and the
// three script functions the host calls by hash.
#include "functions.h"
#include "game_memory.h"
#include "game_objects.h"
#include "game_world.h"
#include "world.h"

namespace standin_game {
namespace behaviour {
namespace {

// These tags are stored at 0xC of a request, which lets the applying function tell which builder
// filled the buffer.
constexpr std::uint32_t TUNE_REQUEST = 1;  // built by game function 25
constexpr std::uint32_t RADIO_REQUEST = 2; // built by game function 28

// A copy of the request fields that the two applying functions look at. The bytes first and second
// count only in the radio form: build_tune_request leaves them unwritten, so a tune request may
// hold anything there.
struct Request {
    std::uint64_t station = 0;
    std::uint32_t kind = 0;
    std::uint32_t form = 0;
    std::uint64_t size = 0;
    std::uint8_t first = 0;
    std::uint8_t second = 0;
};

// Asks for 64 readable bytes although the last field read is at 0x19, because both builders demand
// the same 64 before they write. A buffer that a builder skipped for that reason therefore comes
// back as nullopt here.
std::optional<Request> read_request(std::uint64_t buffer) {
    if (!readable(buffer, 64)) return std::nullopt;
    Request r;
    r.station = load<std::uint64_t>(buffer);
    r.kind = load<std::uint32_t>(buffer + 8);
    r.form = load<std::uint32_t>(buffer + 0xC);
    r.size = load<std::uint64_t>(buffer + 0x10);
    r.first = load<std::uint8_t>(buffer + 0x18);
    r.second = load<std::uint8_t>(buffer + 0x19);
    return r;
}

// Gives the first mismatch found, or an empty string when the request is acceptable. The test for
// a missing request must stay first, since the later ones dereference it. The flag bytes are
// compared only when form is RADIO_REQUEST, where they must be 0 and 1.
std::string request_fault(const std::optional<Request>& r, std::uint32_t form) {
    if (!r) return "the request cannot be read";
    if (r->form != form) return "the request was not built by the matching function";
    if (r->kind != TUNE_KIND) return "the request has kind " + hex(r->kind);
    if (r->size != 8) return "the request has size " + std::to_string(r->size);
    if (form == RADIO_REQUEST && (r->first != 0 || r->second != 1)) return "the request has the wrong flags";
    return {};
}

} // namespace

// The car value is passed by address and is two 64-bit words long; both must match CAR_WORDS
// before the body is given out.
std::uint64_t PALVO_CALL car_body(std::uint64_t car_value) {
    if (probed(22, {word(car_value)})) return 0;
    World* w = world();
    if (w == nullptr) return 0;
    // Both words are loaded before the mutex is taken; a failed load is recorded under it, because
    // the problem list is shared between threads.
    const auto c0 = checked_load<std::uint64_t>(car_value);
    const auto c1 = checked_load<std::uint64_t>(car_value + 8);
    std::lock_guard guard(w->mutex);
    if (!c0 || !c1) {
        w->problems.push_back("game function 22: the car value cannot be read");
        return 0;
    }
    // Another car's value, a player on foot or a car without a body is an ordinary answer of 0,
    // and no problem is recorded for it.
    if (*c0 != CAR_WORDS[0] || *c1 != CAR_WORDS[1] || !w->car.in_car || !w->car.has_body) return 0;
    return w->body;
}

// On success writes the audio controller at output and a 32-bit 1 at output + 8, which is 12 of
// the 16 bytes it checks. A false result leaves output untouched. The controller written here is
// what apply_tune_request later expects to find in its own output argument.
std::uint64_t PALVO_CALL body_audio(std::uint64_t body, std::uint64_t output) {
    if (probed(23, {word(body), word(output)})) return 0;
    World* w = world();
    if (w == nullptr) return byte_result(false);
    std::lock_guard guard(w->mutex);
    if (body != w->body || !readable(output, 16)) {
        w->problems.push_back("game function 23: " + hex(body) + " is not the car's body");
        return byte_result(false);
    }
    if (!w->car.first_tuning_path) return byte_result(false);
    store<std::uint64_t>(output, w->audio_controller);
    store<std::uint32_t>(output + 8, 1);
    return byte_result(true);
}

// The number stored here is the one request_fault demands, so a caller has to carry it from value
// into the kind argument of a request builder.
void PALVO_CALL fill_tune_kind(std::uint64_t value, std::uint64_t size, std::uint8_t flag) {
    if (probed(24, {word(value), word(size), word(flag)})) return;
    if (world() == nullptr) return;
    if (!readable(value, 4) || size != 8 || flag != 1) {
        report_problem("game function 24: called with " + hex(value) + ", " + std::to_string(size) + ", " +
                       std::to_string(flag));
        return;
    }
    store<std::uint32_t>(value, TUNE_KIND);
}

// Returns buffer even when nothing could be written to it, and reports no problem then; the
// failure shows up in apply_tune_request, when read_request finds no request. The arguments are
// stored unchecked for the same reason: they are judged when the request is applied.
std::uint64_t PALVO_CALL build_tune_request(std::uint64_t buffer, std::uint64_t station, std::uint32_t kind,
                                            std::uint64_t size) {
    if (probed(25, {word(buffer), word(station), word(kind), word(size)})) return 0;
    if (world() == nullptr || !readable(buffer, 64)) return buffer;
    store<std::uint64_t>(buffer, station);
    store<std::uint32_t>(buffer + 8, kind);
    store<std::uint32_t>(buffer + 0xC, TUNE_REQUEST);
    store<std::uint64_t>(buffer + 0x10, size);
    return buffer;
}

// Checks the results of the two earlier steps together: output must hold the controller from
// body_audio, and buffer a request from build_tune_request. The station itself is not compared
// with anything here but handed to request_tune.
void PALVO_CALL apply_tune_request(std::uint64_t output, std::uint64_t buffer) {
    if (probed(26, {word(output), word(buffer)})) return;
    World* w = world();
    if (w == nullptr) return;
    const auto controller = checked_load<std::uint64_t>(output);
    const auto request = read_request(buffer);
    std::string why = request_fault(request, TUNE_REQUEST);
    // Replaces a fault found in the request, so when both are wrong only the output is reported.
    if (!controller || *controller != w->audio_controller) why = "the output does not name the car's audio";
    if (!why.empty()) {
        report_problem("game function 26: " + why);
        return;
    }
    // The request holds a value here, because a missing one gave a fault text and returned above.
    request_tune(*w, request->station, "game function 26");
}

// Body 0 gives 0 silently, as does the right body in a car without a radio; only a nonzero body
// other than the car's is recorded as a problem.
std::uint64_t PALVO_CALL car_radio(std::uint64_t body) {
    if (probed(27, {word(body)})) return 0;
    World* w = world();
    if (w == nullptr || body == 0) return 0;
    std::lock_guard guard(w->mutex);
    if (body != w->body) {
        w->problems.push_back("game function 27: " + hex(body) + " is not the car's body");
        return 0;
    }
    return w->car.has_radio ? w->radio : 0;
}

// Works like build_tune_request, with another tag and two flag bytes at 0x18 and 0x19. Wrong flags
// are stored as given and refused only by apply_radio_request.
std::uint64_t PALVO_CALL build_radio_request(std::uint64_t buffer, std::uint64_t station, std::uint32_t kind,
                                             std::uint64_t size, std::uint8_t first, std::uint8_t second) {
    if (probed(28, {word(buffer), word(station), word(kind), word(size), word(first), word(second)})) return 0;
    if (world() == nullptr || !readable(buffer, 64)) return buffer;
    store<std::uint64_t>(buffer, station);
    store<std::uint32_t>(buffer + 8, kind);
    store<std::uint32_t>(buffer + 0xC, RADIO_REQUEST);
    store<std::uint64_t>(buffer + 0x10, size);
    store<std::uint8_t>(buffer + 0x18, first);
    store<std::uint8_t>(buffer + 0x19, second);
    return buffer;
}

void PALVO_CALL apply_radio_request(std::uint64_t radio, std::uint64_t buffer, std::uint64_t flags) {
    if (probed(29, {word(radio), word(buffer), word(flags)})) return;
    World* w = world();
    if (w == nullptr) return;
    const auto request = read_request(buffer);
    std::string why = request_fault(request, RADIO_REQUEST);
    // The last check that fails decides the text: nonzero flags hide a wrong radio, which hides a
    // fault in the request.
    if (radio != w->radio) why = hex(radio) + " is not the car's radio";
    if (flags != 0) why = "called with flags " + hex(flags);
    if (!why.empty()) {
        report_problem("game function 29: " + why);
        return;
    }
    request_tune(*w, request->station, "game function 29");
}

} // namespace behaviour

// Picks the answer by hash and returns a pointer into the World, so the words last only until the
// next call clears them. A null pointer means there is no game, the hash is unknown, or the
// function is the radio one, which has no result.
std::uint64_t* answer_native(std::uint64_t hash, const std::uint64_t* args, std::size_t count, void*) {
    World* w = world();
    if (w == nullptr) return nullptr;
    std::lock_guard guard(w->mutex);
    w->native_result = {};
    // An index at or past count gives all ones instead of reading beyond args.
    const auto arg = [&](std::size_t i) { return i < count ? args[i] : ~std::uint64_t{0}; };
    if (hash == SCRIPT_PLAYER) {
        if (count != 0) w->problems.push_back("the player script function got arguments");
        w->native_result[0] = PLAYER_WORDS[0];
        w->native_result[1] = PLAYER_WORDS[1];
        return w->native_result.data();
    }
    if (hash == SCRIPT_PLAYER_CAR) {
        // Wrong arguments and a player on foot both leave the cleared words in place, so the
        // caller gets a car value of zeros rather than a null pointer.
        if (count != 3 || arg(0) != PLAYER_WORDS[0] || arg(1) != PLAYER_WORDS[1] || arg(2) != 0) {
            w->problems.push_back("the player's car script function got other arguments");
        } else if (w->car.in_car) {
            w->native_result[0] = CAR_WORDS[0];
            w->native_result[1] = CAR_WORDS[1];
        }
        return w->native_result.data();
    }
    // Correct arguments outside a car change nothing and are not recorded as a problem. The flag
    // set here is cleared again by set_car when the player leaves the car.
    if (hash == SCRIPT_CAR_RADIO_ON) {
        if (count != 3 || arg(0) != CAR_WORDS[0] || arg(1) != CAR_WORDS[1] || arg(2) != 1)
            w->problems.push_back("the car radio script function got other arguments");
        else if (w->car.in_car)
            w->car_radio_enabled = true;
        return nullptr;
    }
    return nullptr;
}

} // namespace standin_game
