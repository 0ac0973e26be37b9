/* palvoradio: the C interface a co-op component calls.
 *
 * Every function may be called from any thread, concurrently, in any order,
 * from the moment the library is loaded. Integers are little-endian; frames
 * are stereo frames of 48000 Hz, so a buffer of n frames holds 2 * n int16_t
 * values, left and right interleaved.
 *
 * The buffer rule of palvoradio_list, palvoradio_missing, palvoradio_part and
 * palvoradio_wanted: the result is always the full size (or count) of what was
 * produced; it is copied to dst only when dst is not NULL and it fits in cap
 * (bytes for list and part, elements for missing and wanted). Each call
 * produces its result anew, so compare the result with cap after every call.
 */
#ifndef PALVORADIO_H
#define PALVORADIO_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The plug-in's own build defines PALVORADIO_EXPORTS and exports these
 * functions; every other includer, a co-op component, imports them. */
#if defined(_WIN32)
#if defined(PALVORADIO_EXPORTS)
#define PALVORADIO_API __declspec(dllexport)
#else
#define PALVORADIO_API __declspec(dllimport)
#endif
#else
#define PALVORADIO_API __attribute__((visibility("default")))
#endif

/* The version of this interface: 2. */
PALVORADIO_API uint32_t palvoradio_version(void);
/* A counter that moves whenever this player's offer may have changed. */
PALVORADIO_API uint32_t palvoradio_changes(void);
/* This player's offer of stations (at most 30816 bytes; 16 while sharing is off). */
PALVORADIO_API uint32_t palvoradio_list(uint8_t *dst, uint32_t cap);
/* Joins the peer's offer: the number of its records, or 0 (also for an
 * accepted offer without records). A refused offer changes nothing. */
PALVORADIO_API uint64_t palvoradio_join(const uint8_t *offer, uint32_t len, const char *peer_name);
/* Ends the peer session and takes every co-op station off. */
PALVORADIO_API void palvoradio_leave(void);
/* The hashes of the peer's parts still missing, ascending. */
PALVORADIO_API uint32_t palvoradio_missing(uint64_t *dst, uint32_t cap);
/* The bytes of this player's part with the hash, or 0 when there is none. */
PALVORADIO_API uint32_t palvoradio_part(uint64_t hash, uint8_t *dst, uint32_t cap);
/* Takes a part fetched from the peer: 1 taken, 0 refused. */
PALVORADIO_API uint32_t palvoradio_add_part(uint64_t hash, const uint8_t *data, uint32_t len);
/* The ids of the co-op stations listened to now. */
PALVORADIO_API uint32_t palvoradio_wanted(uint32_t *dst, uint32_t cap);
/* Appends the peer's live audio to a co-op station: frames, or 0 when refused. */
PALVORADIO_API uint32_t palvoradio_feed(uint32_t station, const int16_t *samples, uint32_t frames);
/* Copies an own station's audio from the clock frame *pos (0: the live point)
 * up to now, and moves *pos past it: the frames copied. */
PALVORADIO_API uint64_t palvoradio_read(uint32_t station, int16_t *dst, uint32_t frames, uint64_t *pos);

#ifdef __cplusplus
}
#endif

#endif
