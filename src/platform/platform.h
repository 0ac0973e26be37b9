#pragma once
// The one layer between the plug-in and the operating system. Every Windows
// service the plug-in uses is one function here; `windows.cpp` makes the real
// calls, `posix.cpp` gives equivalents on Linux (with a simulated desktop that
// tests can set). Nothing outside this folder includes a system header or
// tests the platform.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

using ModuleHandle = void*;

// ---- modules -----------------------------------------------------------
// The handle of an already loaded module by its file name ("PalvoHook.dll"),
// without loading it. On Linux the name's ".dll" is looked up as ".so".
std::optional<ModuleHandle> loaded_module(std::string_view name);
// The address of an export, or null.
void* module_export(ModuleHandle module, const char* name);
// GetModuleFileNameW into a zero-filled buffer of `capacity` UTF-16 units:
// the units and the returned length (0 on failure).
std::u16string module_file_name(ModuleHandle module, std::size_t capacity);
// The module that holds `address` (used where the plug-in needs its own
// handle without a loader telling it).
std::optional<ModuleHandle> module_of_address(const void* address);
// Keeps the code of the module that holds `address` in memory while threads
// that run it outlive the start of its unload. Windows pins the module
// (GetModuleHandleExW with PIN and FROM_ADDRESS): it then stays loaded until
// the process ends, and this returns at once. A Linux library cannot be kept
// from inside its own unload (the loader unmaps it after its destructors
// whatever they do), so there, and on Windows when the pin fails, this waits
// until `threads_ended` gives true. True when the module was pinned.
bool keep_module_for_threads(const void* address, const std::function<bool()>& threads_ended);
// Keeps the module holding `address` loaded until the process ends, for a
// thread of someone else's that is inside its code at the unload. False where
// that cannot be done (a Linux library, from inside its own unload).
bool pin_module(const void* address);
// Loading and unloading a library file (stand-ins and tests only).
std::optional<ModuleHandle> load_library(const std::filesystem::path& path);
void free_library(ModuleHandle module);

// ---- process -------------------------------------------------------------
std::uint32_t current_process_id();
// Ends the process as a game that quits does: on Windows ExitProcess, which ends
// the other threads and then tells every DLL that the process is ending; Linux
// has no such notice, so there the process just ends (_exit).
[[noreturn]] void end_process(int status);
// Threads of the own process now (tests see what a component started).
std::uint32_t thread_count();
// UTF-8; none when the variable is not set or its value is not valid Unicode.
std::optional<std::string> get_env(std::string_view name);
bool set_env(std::string_view name, std::string_view value);    // UTF-8
bool unset_env(std::string_view name);

// ---- clocks ----------------------------------------------------------------
// Wall clock as the signed distance from 1970-01-01 00:00:00 UTC.
struct WallTime {
    std::int64_t seconds = 0;      // negative before 1970
    std::uint32_t nanoseconds = 0; // 0..999999999, added to seconds
};
WallTime wall_clock();
// Monotonic clock in nanoseconds from an arbitrary origin.
std::uint64_t monotonic_nanos();
// Tests replace the clocks; an empty function restores the real one.
void set_wall_clock_for_tests(std::function<WallTime()> clock);
void set_monotonic_clock_for_tests(std::function<std::uint64_t()> clock);

void sleep_ms(std::uint32_t ms);

// ---- threads -----------------------------------------------------------------
// Starts a detached thread; false when the system refused (no exception).
bool start_detached_thread(std::function<void()> body);

// ---- files -------------------------------------------------------------------
enum class FileError { none, not_found, access_denied, sharing_violation, other };

struct FileInfo {
    std::uint64_t size = 0;
    // Last write time in 100-nanosecond units since 1601-01-01 (FILETIME).
    std::uint64_t modified = 0;
    bool is_directory = false;
};
// Links are followed: the size and time are those of the link's target.
std::optional<FileInfo> file_info(const std::filesystem::path& path);

// A folder held open so that its files can be asked about by name, without
// the folder's path being resolved again for each of them.
struct OpenFolder {
    std::filesystem::path path;
    std::intptr_t handle = -1; // the folder's descriptor where the system has one
};
// None when the folder cannot be opened.
std::optional<OpenFolder> open_folder(const std::filesystem::path& folder);
void close_folder(OpenFolder& folder);
// file_info of the entry `name` (one name, UTF-8) of the open folder.
std::optional<FileInfo> file_info_in(const OpenFolder& folder, std::string_view name);

// A file opened for reading, sharing read, write and delete with others.
struct ReadFile {
    void* handle = nullptr;
};
std::optional<ReadFile> open_read(const std::filesystem::path& path, FileError* error = nullptr);
// Bytes read, 0 at the end, -1 on an error.
std::int64_t read_some(ReadFile& file, void* buffer, std::size_t size);
bool seek_to(ReadFile& file, std::uint64_t offset);
std::optional<std::uint64_t> file_size(ReadFile& file);
void close_file(ReadFile& file);

// The whole file; not_found when it does not exist.
struct FileBytes {
    std::string bytes;
    FileError error = FileError::none;
};
FileBytes read_whole_file(const std::filesystem::path& path);
// Creates or truncates the file and writes it whole, in place.
bool write_whole_file(const std::filesystem::path& path, std::string_view bytes);
// Moves `from` onto `to`, replacing an existing `to`.
bool rename_replace(const std::filesystem::path& from, const std::filesystem::path& to);
// The system's text (UTF-8) for the error of the last call of this layer that
// failed on this thread (errno / GetLastError), for log lines; call it right
// after write_whole_file or rename_replace returned false.
std::string last_error_text();
bool create_directories(const std::filesystem::path& path);

// ---- folders -----------------------------------------------------------------
struct FolderEntry {
    // The entry's own name, without its folder, as the system gives it (a
    // plain string: making a path of every name would cost a parse each).
    std::filesystem::path::string_type name;
    bool is_folder = false;     // the folder attribute (a directory)
    // A symbolic link, or a reparse point with the name-surrogate bit (a junction).
    bool is_link = false;
};
// One listing of a folder, without "." and "..", in the order the system gives.
// None when the listing cannot be started (missing, not a folder, not readable).
// An entry whose kind cannot be read is left out; the listing ends at the first
// failure of the system to give the next entry.
std::optional<std::vector<FolderEntry>> list_folder(const std::filesystem::path& folder);
// Which folder a path leads to, links followed: the volume and the folder's own
// number on it. None when the path does not lead to a folder.
struct FolderIdentity {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    friend bool operator==(const FolderIdentity&, const FolderIdentity&) = default;
};
std::optional<FolderIdentity> folder_identity(const std::filesystem::path& path);
// Bit n set: drive letter 'A' + n exists (GetLogicalDrives). 0 on Linux.
std::uint32_t drive_mask();

// ---- own-process memory ----------------------------------------------------
// ReadProcessMemory / WriteProcessMemory on the own process: the number of
// bytes transferred (a failed or short access transfers less than `size`).
std::size_t read_memory(std::uint64_t address, void* buffer, std::size_t size);
std::size_t write_memory(std::uint64_t address, const void* buffer, std::size_t size);
enum class Protection { none, read, read_write, read_execute, read_write_execute };
// Reserves and commits `size` bytes; near_address, when not 0, asks for a
// block within 2 GiB of it. 0 on failure.
std::uint64_t allocate(std::size_t size, Protection protection, std::uint64_t near_address = 0);
// Reserves address space without committing it (reads of it fail).
std::uint64_t reserve(std::size_t size, std::uint64_t preferred_address = 0);
bool commit(std::uint64_t address, std::size_t size, Protection protection);
// Changes protection; the previous protection of the first page in *old.
bool protect(std::uint64_t address, std::size_t size, Protection protection, Protection* old = nullptr);
void flush_instruction_cache(std::uint64_t address, std::size_t size);
// Tests make these calls fail at one address as Windows can fail them on a
// game's pages: a read that reaches `short_read_at` transfers only the bytes
// before it (a partial copy), and a protection change of a range that holds
// `refused_protection_at` fails. 0: no such failure. Every thread at once.
struct MemoryFailures {
    std::uint64_t short_read_at = 0;
    std::uint64_t refused_protection_at = 0;
};
void set_memory_failures_for_tests(const MemoryFailures& failures);

// ---- desktop and keyboard ----------------------------------------------------
struct ForegroundWindow {
    std::uint64_t window = 0;     // 0: no foreground window
    std::uint32_t process_id = 0;
    std::uint32_t thread_id = 0;
};
ForegroundWindow foreground_window();
struct ClientSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
};
// Client rectangle of a window; none when it cannot be had.
std::optional<ClientSize> client_size(std::uint64_t window);
// Stand-ins only: puts a window of this process in front with this client
// size, as a game's own window is. Windows makes a real one (wine needs a
// display for it). The posix back end sets its simulated desktop and leaves
// the size in CLIENT_SIZE_VARIABLE ("1280x1024"), which the back end of every
// library loaded afterwards (the plug-in's own copy) starts its desktop with.
inline constexpr const char* CLIENT_SIZE_VARIABLE = "PALVO_SIMULATED_CLIENT";
bool show_game_window(ClientSize client);
// GetKeyState: bit 0x8000 down, bit 0x0001 toggled (lock keys).
std::int16_t key_state(std::uint32_t vk);
// Keyboard layout (HKL) of a thread.
std::uint64_t keyboard_layout(std::uint32_t thread_id);
// MapVirtualKeyW(vk, 0).
std::uint32_t map_virtual_key(std::uint32_t vk);
// ToUnicodeEx with a 256-byte key state; the call's result (negative for a
// dead key) and the units written.
std::int32_t to_unicode(std::uint32_t vk, std::uint32_t scan, const std::uint8_t (&state)[256],
                        char16_t* buffer, std::int32_t capacity, std::uint32_t flags, std::uint64_t layout);

// The simulated desktop of the posix back end; ignored on Windows.
struct SimulatedDesktop {
    ForegroundWindow foreground{1, 0, 1}; // process 0 means "this process"
    ClientSize client{1920, 1080};
    bool caps_lock = false;
    std::uint32_t drives = 0;
};
void set_simulated_desktop(const SimulatedDesktop& desktop);
SimulatedDesktop simulated_desktop();

} // namespace platform
