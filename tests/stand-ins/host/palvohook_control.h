#ifndef PALVOHOOK_CONTROL_H
#define PALVOHOOK_CONTROL_H
/* How tests drive the stand-in script host and read what the plug-in did
 * with it. Plain C with the platform's normal calling convention, so a test
 * can link the library or load it and look each function up by name.
 *
 * Texts are NUL-terminated UTF-8. A function that hands out a text copies it
 * into the caller's buffer (truncated to capacity - 1 bytes, always
 * terminated when capacity > 0) and returns the text's full length, or -1
 * when there is no such item.
 */
#include <stddef.h>
#include <stdint.h>

#ifndef PALVOHOOK_CONTROL_API
#ifdef __cplusplus
#define PALVOHOOK_CONTROL_API extern "C"
#else
#define PALVOHOOK_CONTROL_API extern
#endif
#endif

/* ---- everything at once ------------------------------------------------- */
/* Clears every record (log, notifications, draw calls, input blocks,
 * textures, native calls, key handler calls, which keys are down) and
 * restores the settings: game base 0, 60 frames per second, no failing
 * textures, no native functions, unregister bound 2000 ms, no pass hook, log file from
 * PALVOHOOK_LOG_FILE. The plug-in's registrations (script, key handlers)
 * are left alone. */
PALVOHOOK_CONTROL_API void palvohook_reset(void);

/* ---- game ----------------------------------------------------------------- */
PALVOHOOK_CONTROL_API void palvohook_set_game_base(uint64_t base);

/* ---- frames ----------------------------------------------------------------- */
/* Frames per second of the free-running ticker; 0 stops it, so frames come
 * only from palvohook_step_frames. */
PALVOHOOK_CONTROL_API void palvohook_set_frame_rate(uint32_t per_second);
/* Stops the ticker and runs `count` frames one by one; after each, waits up
 * to timeout_ms until every script thread has finished its pass of it (is
 * back in scriptWait) or its main has returned. 1 when every wait succeeded
 * (or no main was running), 0 on a timeout. */
PALVOHOOK_CONTROL_API int palvohook_step_frames(uint32_t count, uint32_t timeout_ms);
PALVOHOOK_CONTROL_API uint64_t palvohook_frame(void);

/* ---- script threads ---------------------------------------------------------- */
/* One script per module, each main on a thread of its own. The state is that
 * of the module whose registration was accepted last; the call counts are of
 * all modules. */
typedef struct PalvohookScriptState {
    int registered;           /* scriptRegister accepted, scriptUnregister not yet called */
    int main_running;         /* main has been entered and has not returned */
    int main_returned;        /* its latest main has returned */
    int unregister_timed_out; /* its latest scriptUnregister gave up waiting */
    uint32_t register_calls;  /* scriptRegister calls, rejected ones included */
    uint32_t unregister_calls;
    uint64_t passes;          /* passes its latest main has finished (one per frame) */
} PalvohookScriptState;
PALVOHOOK_CONTROL_API void palvohook_script_state(PalvohookScriptState* out);
/* The same for the script of one module. 1, or 0 when that module never had
 * a registration accepted (the fields of its own script are then 0). */
PALVOHOOK_CONTROL_API int palvohook_module_script_state(const void* module, PalvohookScriptState* out);
/* Bound of scriptUnregister's wait for main to return (default 2000 ms). */
PALVOHOOK_CONTROL_API void palvohook_set_unregister_timeout(uint32_t ms);
/* Called on a script thread each time its scriptWait returns, right before
 * its main goes on with its pass. NULL removes it; so does palvohook_reset. */
typedef void (*PalvohookPassHook)(void* user);
PALVOHOOK_CONTROL_API void palvohook_set_pass_hook(PalvohookPassHook hook, void* user);

/* ---- keys ------------------------------------------------------------------------ */
/* Queues one event with the seven arguments the handlers receive. 1 queued,
 * 0 when the key thread could not be started. */
PALVOHOOK_CONTROL_API int palvohook_key_event(uint32_t vk, uint16_t repeats, uint8_t scan, int32_t extended,
                                              int32_t with_alt, int32_t was_down, int32_t is_up);
/* A press or release as a keyboard sends it: the host tracks which keys are
 * down, so a second press without release has was-down set, with-alt follows
 * the Alt keys, extended is set for the navigation keys. */
PALVOHOOK_CONTROL_API int palvohook_key_down(uint32_t vk);
PALVOHOOK_CONTROL_API int palvohook_key_up(uint32_t vk);
/* 1 once every queued event has been delivered (no handler call running),
 * 0 after timeout_ms. */
PALVOHOOK_CONTROL_API int palvohook_wait_keys_delivered(uint32_t timeout_ms);
PALVOHOOK_CONTROL_API size_t palvohook_key_handler_count(void);
/* Handler calls made since the last reset. */
PALVOHOOK_CONTROL_API uint64_t palvohook_key_calls(void);

/* ---- log and notifications -------------------------------------------------------- */
PALVOHOOK_CONTROL_API size_t palvohook_log_count(void);
PALVOHOOK_CONTROL_API int palvohook_log_line(size_t index, char* buffer, size_t capacity);
/* Lines that contained PALVOHOOK_LOG_DELAY's text; the first of them is held,
 * and counted as its hold starts. */
PALVOHOOK_CONTROL_API size_t palvohook_held_log_lines(void);
/* Every later log line is also appended to this file, flushed at once.
 * NULL or "" stops. 1 when the file could be opened for appending. */
PALVOHOOK_CONTROL_API int palvohook_set_log_file(const char* path);
PALVOHOOK_CONTROL_API size_t palvohook_notification_count(void);
PALVOHOOK_CONTROL_API int palvohook_notification(size_t index, char* buffer, size_t capacity);

/* ---- drawing and input blocking, per frame ----------------------------------------- */
enum { PALVOHOOK_CURRENT_FRAME = 0, PALVOHOOK_COMPLETED_FRAME = 1 };
enum { PALVOHOOK_DRAW_RECT = 1, PALVOHOOK_DRAW_TEXT = 2, PALVOHOOK_DRAW_IMAGE = 3 };
typedef struct PalvohookDraw {
    int kind;
    float x, y, width, height; /* text: width and height 0 */
    uint32_t colour;           /* rect and text */
    float size;                /* text */
    int32_t alignment;         /* text */
    int32_t texture;           /* image */
    float alpha;               /* image */
} PalvohookDraw;
/* `frame`: PALVOHOOK_CURRENT_FRAME or PALVOHOOK_COMPLETED_FRAME (the one
 * right before the current). */
PALVOHOOK_CONTROL_API size_t palvohook_draw_count(int frame);
PALVOHOOK_CONTROL_API int palvohook_draw_call(int frame, size_t index, PalvohookDraw* out); /* 1 or 0 */
PALVOHOOK_CONTROL_API int palvohook_draw_text(int frame, size_t index, char* buffer, size_t capacity);
PALVOHOOK_CONTROL_API size_t palvohook_block_count(int frame);
/* The argument of the index-th blockGameInput call, or -1. */
PALVOHOOK_CONTROL_API int64_t palvohook_block_value(int frame, size_t index);

/* The frame's draw calls painted as a PNG of width by height pixels (the
 * client size the plug-in saw): rectangles and images blended over a
 * stand-in scene, texts with the TrueType font file `font`, images from the
 * files their textures were created from. Written to a temporary file, then
 * renamed onto `path`. 1 written, 0 when the font or the file failed. */
PALVOHOOK_CONTROL_API int palvohook_frame_png(int frame, const char* path, uint32_t width, uint32_t height,
                                              const char* font);

/* ---- textures ---------------------------------------------------------------------- */
/* Ids count 0, 1, 2... over the distinct paths; the same path again gives
 * its id again. A failing path gives -1 and takes no id. */
PALVOHOOK_CONTROL_API void palvohook_texture_fail(const char* path);
PALVOHOOK_CONTROL_API int32_t palvohook_texture_id(const char* path); /* -1: never created */
PALVOHOOK_CONTROL_API int palvohook_texture_path(int32_t id, char* buffer, size_t capacity);
/* Every createTexture call in order, failed ones included. */
PALVOHOOK_CONTROL_API size_t palvohook_texture_call_count(void);
PALVOHOOK_CONTROL_API int palvohook_texture_call(size_t index, char* buffer, size_t capacity, int32_t* result);

/* ---- game script functions -------------------------------------------------------------- */
/* Answers nativeCall for one hash: gets the pushed arguments, returns the
 * result words or NULL. The words must stay valid until the next nativeCall. */
typedef uint64_t* (*PalvohookNative)(uint64_t hash, const uint64_t* args, size_t count, void* user);
/* NULL `function` removes the hash. A hash without a function answers NULL. */
PALVOHOOK_CONTROL_API void palvohook_set_native(uint64_t hash, PalvohookNative function, void* user);
PALVOHOOK_CONTROL_API size_t palvohook_native_call_count(void);
/* Hash and arguments of the index-th nativeCall: the argument count (which
 * may exceed capacity; that many are copied at most) or -1. */
PALVOHOOK_CONTROL_API int palvohook_native_call(size_t index, uint64_t* hash, uint64_t* args, size_t capacity);

#endif
