// The posix back end: Linux equivalents of the Windows services, for the
// native build and its tests. The desktop (foreground window, client size,
// Caps Lock, drives) is simulated and set by tests; the keyboard is a US layout.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>

#include "../text.h"
#include "native.h"

namespace platform {
namespace {

// Used as a mask in pages_accessible and commit, which works only because it is a power of two:
// 0x1234 & ~(PAGE - 1) gives 0x1000.
constexpr std::uint64_t PAGE = 4096;

// Swaps a ".dll" ending for ".so", so callers can use the same module names on both systems. The
// ending is compared in lower case, so "Foo.DLL" becomes "Foo.so"; a name with any other ending,
// or one shorter than four characters, is passed on unchanged.
std::string shared_object_name(std::string_view name) {
    std::string result(name);
    const std::string_view dll = ".dll";
    if (result.size() >= dll.size()) {
        std::string tail = result.substr(result.size() - dll.size());
        // tolower is undefined for negative values, so each char goes through unsigned char first;
        // bytes of a UTF-8 name may be negative.
        for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (tail == dll) result.replace(result.size() - dll.size(), dll.size(), ".so");
    }
    return result;
}

// Opened on the first call and kept for the life of the process. A failed open is kept as well:
// the -1 is returned to each later caller, and write_memory then writes nothing.
int self_memory() {
    static const int fd = ::open("/proc/self/mem", O_RDWR | O_CLOEXEC);
    return fd;
}

int native_protection(Protection p) {
    switch (p) {
    case Protection::none: return PROT_NONE;
    case Protection::read: return PROT_READ;
    case Protection::read_write: return PROT_READ | PROT_WRITE;
    case Protection::read_execute: return PROT_READ | PROT_EXEC;
    case Protection::read_write_execute: return PROT_READ | PROT_WRITE | PROT_EXEC;
    }
    // Reached only by a value outside the enumerators; it gets no access at all.
    return PROT_NONE;
}

// The protection of the page at `address` as /proc/self/maps lists it.
std::optional<Protection> page_protection(std::uint64_t address) {
    // The file is read afresh on each call, because mprotect and mmap change the listing at any
    // time. nullopt means that no mapping holds the address.
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        unsigned long long from = 0;
        unsigned long long to = 0;
        // Four permission letters such as "rw-p" and the closing NUL; the %4s below keeps sscanf
        // inside these five bytes.
        char perms[5] = {};
        if (std::sscanf(line.c_str(), "%llx-%llx %4s", &from, &to, perms) != 3) continue;
        // The end of a mapping is exclusive: in 1000-2000 the last address that matches is 0x1fff.
        if (address < from || address >= to) continue;
        const bool r = perms[0] == 'r';
        const bool w = perms[1] == 'w';
        const bool x = perms[2] == 'x';
        // The enumeration has no write-only or execute-only value, so such pages are reported with
        // read added: "--xp" gives read_execute and "-w-p" gives read_write.
        if (x) return w ? Protection::read_write_execute : Protection::read_execute;
        if (w) return Protection::read_write;
        return r ? Protection::read : Protection::none;
    }
    return std::nullopt;
}

// The client size a stand-in game process put in front before it loaded
// this library (show_game_window), else the default.
SimulatedDesktop initial_desktop() {
    SimulatedDesktop desktop;
    const char* client = std::getenv(CLIENT_SIZE_VARIABLE);
    int width = 0;
    int height = 0;
    char end = 0;
    // The trailing %c has to find nothing. "1920x1080" converts two values and is taken,
    // "1920x1080p" converts three and is refused, and so are zero or negative sizes; the default
    // client size then stays.
    if (client != nullptr && std::sscanf(client, "%dx%d%c", &width, &height, &end) == 2 && width > 0 && height > 0)
        desktop.client = ClientSize{width, height};
    return desktop;
}

// Read first under the lock, not at the library's start: the loader's entry
// may start threads (the host's script thread) before this file's
// initialisers have run, so nothing here may need a dynamic initialiser.
std::mutex DESKTOP_LOCK;
// Empty until the first use. It is read and written only through desktop_locked, which fills it
// from the environment once; later changes to the variable do not reach it.
std::optional<SimulatedDesktop> DESKTOP_STATE;

// DESKTOP_LOCK held.
SimulatedDesktop& desktop_locked() {
    // The reference points into the shared state, so it must not be used after the lock is
    // released. Readers take desktop_copy instead.
    if (!DESKTOP_STATE) DESKTOP_STATE = initial_desktop();
    return *DESKTOP_STATE;
}

// Takes the lock itself, and std::mutex is not recursive: calling this with DESKTOP_LOCK held
// would deadlock. The copy is complete before the guard lets go.
SimulatedDesktop desktop_copy() {
    std::lock_guard guard(DESKTOP_LOCK);
    return desktop_locked();
}

// Callers must pass errno as it was right after the failing call, since a later call may overwrite
// it.
FileError error_of(int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR: return FileError::not_found;
    case EACCES:
    case EPERM: return FileError::access_denied;
    default: return FileError::other;
    }
}

} // namespace

// ---- modules -----------------------------------------------------------------

std::optional<ModuleHandle> loaded_module(std::string_view name) {
    // The name goes to dlopen as it is, so the loader's own rules for matching names apply.
    const std::string so = shared_object_name(name);
    // NOLOAD makes this a pure query: a library that is not loaded yet gives null and is not
    // brought in.
    void* handle = ::dlopen(so.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) return std::nullopt;
    ::dlclose(handle); // NOLOAD raised the count; the module stays loaded
    // The caller holds no reference through this handle, so it must not pass it to free_library;
    // that would take away a count that belongs to someone else.
    return handle;
}

// A null handle has to be caught here: dlsym may read it as RTLD_DEFAULT and search all global
// symbols instead of failing.
void* module_export(ModuleHandle module, const char* name) {
    return module == nullptr ? nullptr : ::dlsym(module, name);
}

std::u16string module_file_name(ModuleHandle module, std::size_t capacity) {
    if (module == nullptr || capacity == 0) return {};
    link_map* map = nullptr;
    // The link map holds the path under which the loader opened the object. The main program's
    // entry has an empty name, hence the detour through /proc/self/exe below.
    if (::dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) return {};
    std::string name = map->l_name != nullptr ? map->l_name : "";
    if (name.empty()) { // the main program
        char buffer[4096];
        const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
        if (n <= 0) return {};
        // readlink writes no closing NUL, so the length has to come from its result.
        name.assign(buffer, static_cast<std::size_t>(n));
    }
    // The capacity counts UTF-16 units, so the path is converted before it is measured. A result
    // as long as the capacity tells the caller that the path may have been cut.
    std::u16string units = utf8_to_utf16(name);
    // GetModuleFileNameW truncates to the buffer and keeps room for the NUL.
    if (units.size() >= capacity) units.resize(capacity);
    return units;
}

// Goes from the address to the object's file name with dladdr, and from there to a handle with
// dlopen. As in loaded_module, the reference is given back at once and the caller does not own the
// handle.
std::optional<ModuleHandle> module_of_address(const void* address) {
    Dl_info info{};
    if (::dladdr(address, &info) == 0 || info.dli_fname == nullptr) return std::nullopt;
    void* handle = ::dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
    // The main program may not open under the name dladdr reports; a null name asks for the main
    // program's own handle.
    if (handle == nullptr) handle = ::dlopen(nullptr, RTLD_NOW);
    if (handle == nullptr) return std::nullopt;
    ::dlclose(handle);
    return handle;
}

// Reports that nothing was pinned, so a caller has to end its threads before the module goes away.
bool pin_module(const void*) {
    return false;
}

// Blocks until threads_ended returns true, asking every 10 ms, and has no time limit: a thread
// that never ends holds up the unload for good. The false result means the module is not pinned,
// but by then no thread needs its code.
bool keep_module_for_threads(const void*, const std::function<bool()>& threads_ended) {
    // dlopen with RTLD_NODELETE from a destructor does not stop the unmapping
    // that follows it: the unload is held up here instead.
    while (!threads_ended()) ::usleep(10000);
    return false;
}

// Each success takes one reference, which the caller gives back with free_library. RTLD_NOW
// resolves the symbols here, so a missing function makes the load fail instead of a later call;
// RTLD_LOCAL keeps the library's symbols out of the lookups of others.
std::optional<ModuleHandle> load_library(const std::filesystem::path& path) {
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return std::nullopt;
    return handle;
}

void free_library(ModuleHandle module) {
    if (module != nullptr) ::dlclose(module);
}

// ---- process -------------------------------------------------------------------

std::uint32_t current_process_id() {
    return static_cast<std::uint32_t>(::getpid());
}

// Ends the process without running atexit handlers or static destructors.
void end_process(int status) {
    // _exit does not write out stdio buffers, so pending output would be lost without this.
    std::fflush(nullptr);
    ::_exit(status);
}

// Each thread of the process has one entry under /proc/self/task. The calling thread is among
// them, so a result of 0 can only mean that the listing failed.
std::uint32_t thread_count() {
    std::error_code error;
    std::uint32_t count = 0;
    for (auto it = std::filesystem::directory_iterator("/proc/self/task", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error))
        ++count;
    return count;
}

// Tells an unset variable (nullopt) from an empty one (an empty string). A value that is not valid
// UTF-8 is treated as unset.
std::optional<std::string> get_env(std::string_view name) {
    // The view need not end in a NUL, so a string is made of it; it lives until the end of this
    // statement, which is as long as getenv needs it.
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    std::string text(value);
    // Invalid UTF-8 does not survive the round trip (it turns into U+FFFD).
    if (utf16_to_utf8(utf8_to_utf16(text)) != text) return std::nullopt;
    return text;
}

bool set_env(std::string_view name, std::string_view value) {
    // The 1 replaces a value that is already there; with 0 setenv would keep the old one and still
    // report success.
    return ::setenv(std::string(name).c_str(), std::string(value).c_str(), 1) == 0;
}

bool unset_env(std::string_view name) {
    // Removing a variable that is not set succeeds.
    return ::unsetenv(std::string(name).c_str()) == 0;
}

// ---- clocks --------------------------------------------------------------------

WallTime native::wall_clock() {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    // Seconds since 1970 and the nanoseconds within that second, the same form the Windows back
    // end builds from a FILETIME.
    return WallTime{static_cast<std::int64_t>(ts.tv_sec), static_cast<std::uint32_t>(ts.tv_nsec)};
}

// Only differences between two results mean anything: the starting point is up to the system, and
// setting the wall clock does not make it jump.
std::uint64_t native::monotonic_nanos() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000ULL + static_cast<std::uint64_t>(ts.tv_nsec);
}

// ---- files ---------------------------------------------------------------------

namespace {
// Brings a stat result into the units the Windows back end reports, so modification times have one
// form on both systems. A file changed 1 s and 250 ns after 1970 gives 11644473601 * 10000000 + 2
// ticks; the odd 50 ns are dropped.
FileInfo info_of(const struct stat& st) {
    FileInfo info;
    info.size = static_cast<std::uint64_t>(st.st_size);
    // FILETIME: 100 ns units since 1601; 11644473600 s lie between 1601 and 1970.
    const std::int64_t seconds = static_cast<std::int64_t>(st.st_mtim.tv_sec) + 11644473600LL;
    // A time before 1601 would turn into a huge number when cast to unsigned, so it is held at 0.
    info.modified = seconds < 0 ? 0
                                : static_cast<std::uint64_t>(seconds) * 10000000ULL +
                                      static_cast<std::uint64_t>(st.st_mtim.tv_nsec) / 100;
    info.is_directory = S_ISDIR(st.st_mode);
    return info;
}
} // namespace

// Follows symbolic links: a link is reported as what it leads to, and a broken one gives nullopt.
std::optional<FileInfo> file_info(const std::filesystem::path& path) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return info_of(st);
}

// Later lookups go through this descriptor, so they stay with the same folder even if it is
// renamed or its path comes to mean another one. The caller has to end with close_folder.
std::optional<OpenFolder> open_folder(const std::filesystem::path& folder) {
#ifdef O_PATH
    // Only to look up names in: no read permission needed, as for a path.
    const int fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
#else
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#endif
    if (fd < 0) return std::nullopt;
    return OpenFolder{folder, fd};
}

void close_folder(OpenFolder& folder) {
    // -1 marks a folder with no descriptor, so closing twice does nothing the second time and
    // cannot hit a descriptor that was reused meanwhile.
    if (folder.handle >= 0) ::close(static_cast<int>(folder.handle));
    folder.handle = -1;
}

// Looks the name up relative to the open folder, which saves building and walking the full path
// for each file. Links are followed, as in file_info.
std::optional<FileInfo> file_info_in(const OpenFolder& folder, std::string_view name) {
    // A name with a NUL could not name a file; the system would cut it short.
    if (name.find('\0') != std::string_view::npos) return std::nullopt;
    char small[256];
    std::string large;
    const char* text = small;
    // Names of up to 255 bytes fit the stack buffer with their NUL and need no allocation; longer
    // ones go to the string, which must live until fstatat has read the text.
    if (name.size() < sizeof small) {
        std::memcpy(small, name.data(), name.size());
        small[name.size()] = '\0';
    } else {
        large.assign(name);
        text = large.c_str();
    }
    struct stat st{};
    if (::fstatat(static_cast<int>(folder.handle), text, &st, 0) != 0) return std::nullopt;
    return info_of(st);
}

// On failure the reason goes to `error` if the caller gave one; on success it is set to none, so
// an old value does not linger.
std::optional<ReadFile> open_read(const std::filesystem::path& path, FileError* error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (error != nullptr) *error = error_of(errno);
        return std::nullopt;
    }
    struct stat st{};
    // Linux opens a folder for reading without complaint and fails only at the first read.
    // Refusing it here gives the access error that Windows gives for the same path.
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        if (error != nullptr) *error = FileError::access_denied;
        return std::nullopt;
    }
    if (error != nullptr) *error = FileError::none;
    // Descriptor 0 is valid, but a null handle means closed, so the number is stored one higher: 0
    // becomes 1 and 3 becomes 4. fd_of takes the one off again and must not be given a null
    // handle.
    return ReadFile{reinterpret_cast<void*>(static_cast<std::intptr_t>(fd) + 1)};
}

namespace {
int fd_of(const ReadFile& file) {
    return static_cast<int>(reinterpret_cast<std::intptr_t>(file.handle) - 1);
}
} // namespace

// Returns the bytes read, 0 at the end of the file and -1 on failure. Fewer bytes than asked are
// no error, so callers have to loop until 0, as read_whole_file does.
std::int64_t read_some(ReadFile& file, void* buffer, std::size_t size) {
    if (file.handle == nullptr) return -1;
    for (;;) {
        const ssize_t n = ::read(fd_of(file), buffer, size);
        // A signal arrived before anything was read; the read is simply repeated.
        if (n < 0 && errno == EINTR) continue;
        return n;
    }
}

bool seek_to(ReadFile& file, std::uint64_t offset) {
    // An offset beyond the signed 64-bit range turns negative in the cast, and lseek refuses it.
    return file.handle != nullptr && ::lseek(fd_of(file), static_cast<off_t>(offset), SEEK_SET) >= 0;
}

std::optional<std::uint64_t> file_size(ReadFile& file) {
    struct stat st{};
    if (file.handle == nullptr || ::fstat(fd_of(file), &st) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

// Clearing the handle makes a second close harmless and lets the other calls refuse the file.
void close_file(ReadFile& file) {
    if (file.handle != nullptr) ::close(fd_of(file));
    file.handle = nullptr;
}

// Gives the whole content or an error, not a part: what was read before a failure is thrown away.
// The size is not asked for beforehand, so files that report none, as in /proc, or that grow
// meanwhile are read to their end.
FileBytes read_whole_file(const std::filesystem::path& path) {
    FileBytes result;
    FileError error = FileError::none;
    auto file = open_read(path, &error);
    if (!file) {
        result.error = error;
        return result;
    }
    char buffer[65536];
    for (;;) {
        const std::int64_t n = read_some(*file, buffer, sizeof buffer);
        if (n < 0) {
            result.bytes.clear();
            // errno has to be read before close_file below, which may change it.
            result.error = error_of(errno);
            break;
        }
        if (n == 0) break;
        result.bytes.append(buffer, static_cast<std::size_t>(n));
    }
    close_file(*file);
    return result;
}

// Empties the file before writing, so a failure on the way leaves it truncated or half written. No
// bytes make an empty file and count as success.
bool write_whole_file(const std::filesystem::path& path, std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    std::size_t done = 0;
    bool ok = true;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A write that takes nothing counts as a failure, or the loop would never end.
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    const int write_error = errno;
    // Some file systems report a failed write only at the close, so its result counts too.
    const bool closed = ::close(fd) == 0;
    if (!ok) errno = write_error; // the failed write's error, not the close's
    return closed && ok;
}

bool rename_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
    // Replaces an existing target in one step: others see either the old file or the new one. It
    // fails across file systems, since rename does not copy.
    return ::rename(from.c_str(), to.c_str()) == 0;
}

// Describes the calling thread's errno, so it has to be called right after the failure and before
// anything else that may set it.
std::string last_error_text() {
    return std::strerror(errno);
}

bool create_directories(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::create_directories(path, error);
    // create_directories returns false for a folder that was there already, so its result is no
    // measure of success; what counts is that a folder exists at the end.
    return std::filesystem::is_directory(path, error);
}

std::uint32_t drive_mask() {
    return desktop_copy().drives;
}

// ---- folders -------------------------------------------------------------------

std::optional<std::vector<FolderEntry>> list_folder(const std::filesystem::path& folder) {
    DIR* const dir = ::opendir(folder.c_str());
    if (dir == nullptr) return std::nullopt;
    std::vector<FolderEntry> entries;
    // readdir gives null both at the end and on an error; either ends the listing.
    while (const dirent* const entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        unsigned char type = entry->d_type;
        if (type == DT_UNKNOWN) {
            // Some file systems leave the kind to a query of its own.
            struct stat st{};
            // NOFOLLOW keeps a link visible as a link, as d_type would. An entry that vanished
            // since it was read is left out.
            if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            type = S_ISLNK(st.st_mode) ? DT_LNK : S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
        }
        // A link to a folder is marked as a link but not as a folder here, whereas the Windows
        // back end sets both marks.
        entries.push_back(FolderEntry{std::string(name), type == DT_DIR, type == DT_LNK});
    }
    ::closedir(dir);
    return entries;
}

// Device and inode together name a folder whatever path leads to it. stat follows links, so a link
// and its target compare equal, which lets a walk notice that it has come back to the same place.
std::optional<FolderIdentity> folder_identity(const std::filesystem::path& path) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    return FolderIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// ---- own-process memory --------------------------------------------------------

// Like ReadProcessMemory, a read stops at memory that is reserved but not
// accessible; /proc/self/mem would read such pages as zeros, so reads go
// through process_vm_readv, which honours the protection.
namespace {
// The process's own id, asked once: the game's hooks read memory on every
// fill, and getpid is a system call of its own. A forked child asks again.
std::atomic<pid_t> OWN_PID{0};

pid_t own_pid() {
    // Relaxed order is enough: the number stands alone, and threads that race here store the same
    // value.
    pid_t pid = OWN_PID.load(std::memory_order_relaxed);
    if (pid != 0) return pid;
    // The handler must be registered before the id is cached. If registration fails, the id is
    // never stored and each call asks getpid, so a forked child cannot use its parent's id.
    static const bool forget_in_child = [] {
        return ::pthread_atfork(nullptr, nullptr, [] { OWN_PID.store(0, std::memory_order_relaxed); }) == 0;
    }();
    pid = ::getpid();
    if (forget_in_child) OWN_PID.store(pid, std::memory_order_relaxed);
    return pid;
}
} // namespace

namespace native {
// Returns the number of bytes copied, 0 when nothing could be read. A bad address gives a short
// count instead of a crash, so callers must compare the result with the size they asked for.
std::size_t read_memory(std::uint64_t address, void* buffer, std::size_t size) {
    if (size == 0) return 0;
    const iovec local{buffer, size};
    const iovec remote{reinterpret_cast<void*>(address), size};
    const ssize_t n = ::process_vm_readv(own_pid(), &local, 1, &remote, 1, 0);
    return n < 0 ? 0 : static_cast<std::size_t>(n);
}
} // namespace native

namespace {
// Every page of the range can be read (is mapped and not PROT_NONE).
bool pages_accessible(std::uint64_t address, std::size_t size) {
    // One byte per page is enough, since protection applies to whole pages. For address 0x1ff0 and
    // size 0x20 the probes are 0x1ff0 and 0x2000: the first is moved up so that nothing below the
    // range is touched.
    for (std::uint64_t page = address & ~(PAGE - 1); page < address + size; page += PAGE) {
        const std::uint64_t probe = page < address ? address : page;
        unsigned char byte = 0;
        const iovec local{&byte, 1};
        const iovec remote{reinterpret_cast<void*>(probe), 1};
        if (::process_vm_readv(own_pid(), &local, 1, &remote, 1, 0) != 1) return false;
    }
    return true;
}
} // namespace

std::size_t write_memory(std::uint64_t address, const void* buffer, std::size_t size) {
    if (size == 0) return 0;
    const int fd = self_memory();
    if (fd < 0) return 0;
    // Like WriteProcessMemory, writing through /proc/self/mem ignores read-only
    // protection; inaccessible pages fail as they do there.
    if (!pages_accessible(address, size)) return 0;
    const ssize_t n = ::pwrite(fd, buffer, size, static_cast<off_t>(address));
    return n < 0 ? 0 : static_cast<std::size_t>(n);
}

// Returns 0 on failure. With a near address it takes the first free spot at growing distance,
// trying above before below: for 0x12345678 the origin is 0x12340000 and the tries are 0x12350000,
// 0x12330000, 0x12360000 and so on.
std::uint64_t allocate(std::size_t size, Protection protection, std::uint64_t near_address) {
    const int prot = native_protection(protection);
    if (near_address == 0) {
        void* block = ::mmap(nullptr, size, prot, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        return block == MAP_FAILED ? 0 : reinterpret_cast<std::uint64_t>(block);
    }
    // Walk outwards from the address in 64 KiB steps, as Windows allocation granularity would.
    constexpr std::uint64_t step = 0x10000;
    // 1 MiB short of 2 GiB, so the distance from the origin to the start of the block fits a
    // signed 32-bit displacement.
    constexpr std::uint64_t reach = 0x7FF00000;
    const std::uint64_t origin = near_address & ~(step - 1);
    for (std::uint64_t distance = step; distance < reach; distance += step) {
        for (int side = 0; side < 2; ++side) {
            // The subtraction would wrap around below address 0.
            if (side == 1 && origin < distance) continue;
            const std::uint64_t hint = side == 0 ? origin + distance : origin - distance;
            void* block = ::mmap(reinterpret_cast<void*>(hint), size, prot,
                                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
            if (block != MAP_FAILED) {
                // Kernels that do not know MAP_FIXED_NOREPLACE treat the address as a mere hint
                // and may place the block elsewhere; such a block is given back and the search
                // goes on.
                if (reinterpret_cast<std::uint64_t>(block) == hint) return hint;
                ::munmap(block, size);
            }
        }
    }
    return 0;
}

// Sets addresses aside without access; commit makes them usable later. The preferred address is a
// wish: if it is taken, the block lands elsewhere, so the caller has to look at the result.
std::uint64_t reserve(std::size_t size, std::uint64_t preferred_address) {
    int flags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE;
    if (preferred_address != 0) flags |= MAP_FIXED_NOREPLACE;
    void* block = ::mmap(reinterpret_cast<void*>(preferred_address), size, PROT_NONE, flags, -1, 0);
    if (block == MAP_FAILED && preferred_address != 0)
        block = ::mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return block == MAP_FAILED ? 0 : reinterpret_cast<std::uint64_t>(block);
}

// mprotect wants a page-aligned start, so the range is widened to whole pages: address 0x1234 with
// size 0x10 changes 0x1000 to 0x2000. Neighbouring data on those pages gets the new protection
// too.
bool commit(std::uint64_t address, std::size_t size, Protection protection) {
    const std::uint64_t from = address & ~(PAGE - 1);
    const std::uint64_t to = (address + size + PAGE - 1) & ~(PAGE - 1);
    return ::mprotect(reinterpret_cast<void*>(from), to - from, native_protection(protection)) == 0;
}

// mprotect does not tell the former protection, so it is looked up first. `old` describes only the
// page at `address`, even when the range spans pages that differ.
bool native::protect(std::uint64_t address, std::size_t size, Protection protection, Protection* old) {
    const auto previous = page_protection(address);
    if (!previous) return false;
    if (old != nullptr) *old = *previous;
    return commit(address, size, protection);
}

void flush_instruction_cache(std::uint64_t address, std::size_t size) {
    // The builtin takes the start and the end of the range, not its length.
    __builtin___clear_cache(reinterpret_cast<char*>(address), reinterpret_cast<char*>(address + size));
}

// ---- desktop and keyboard --------------------------------------------------------

void set_simulated_desktop(const SimulatedDesktop& desktop) {
    std::lock_guard guard(DESKTOP_LOCK);
    // Replaces the whole state, including a client size that came from the environment.
    desktop_locked() = desktop;
}

SimulatedDesktop simulated_desktop() {
    return desktop_copy();
}

ForegroundWindow foreground_window() {
    ForegroundWindow window = desktop_copy().foreground;
    // A window without a process id counts as this process's own, so a test need not fill it in.
    if (window.window != 0 && window.process_id == 0) window.process_id = current_process_id();
    // Without a window the other fields are dropped, so a caller cannot see a process id that
    // belongs to nothing.
    if (window.window == 0) return ForegroundWindow{};
    return window;
}

// There is one simulated size, given for any window but 0.
std::optional<ClientSize> client_size(std::uint64_t window) {
    if (window == 0) return std::nullopt;
    return desktop_copy().client;
}

bool show_game_window(ClientSize client) {
    if (client.width <= 0 || client.height <= 0) return false;
    {
        std::lock_guard guard(DESKTOP_LOCK);
        // Puts the default foreground window back, in case a test had set another one or none.
        desktop_locked().foreground = SimulatedDesktop{}.foreground;
        desktop_locked().client = client;
    }
    // Written in the form initial_desktop parses, such as "1280x720". The variable carries the
    // size to a copy of this code that sets up its own state later.
    const std::string size = std::to_string(client.width) + "x" + std::to_string(client.height);
    return ::setenv(CLIENT_SIZE_VARIABLE, size.c_str(), 1) == 0;
}

std::int16_t key_state(std::uint32_t vk) {
    // Like GetKeyState, the low bit tells that a lock key is on. Caps Lock (0x14) is the only key
    // simulated; the others read as up.
    if (vk == 0x14) return desktop_copy().caps_lock ? 0x0001 : 0;
    return 0;
}

std::uint64_t keyboard_layout(std::uint32_t) {
    return 0x04090409; // en-US
}

namespace {

// Set-1 scan codes of the US layout for the keys that type text.
std::uint32_t us_scan_code(std::uint32_t vk) {
    static const char* const letters = "\x1e\x30\x2e\x20\x12\x21\x22\x23\x17\x24\x25\x26\x32\x31\x18\x19\x10\x13\x1f\x14\x16\x2f\x11\x2d\x15\x2c";
    if (vk >= 0x41 && vk <= 0x5A) return static_cast<unsigned char>(letters[vk - 0x41]);
    // The digits 1 to 9 lie in a row, so 0x31 gives 0x02 and 0x39 gives 0x0A. On the keyboard 0
    // follows 9, hence its own case with 0x0B.
    if (vk >= 0x31 && vk <= 0x39) return vk - 0x31 + 0x02;
    switch (vk) {
    case 0x30: return 0x0B;
    case 0x20: return 0x39;
    case 0x0D: return 0x1C;
    case 0x08: return 0x0E;
    case 0x09: return 0x0F;
    case 0x1B: return 0x01;
    case 0xBA: return 0x27;
    case 0xBB: return 0x0D;
    case 0xBC: return 0x33;
    case 0xBD: return 0x0C;
    case 0xBE: return 0x34;
    case 0xBF: return 0x35;
    case 0xC0: return 0x29;
    case 0xDB: return 0x1A;
    case 0xDC: return 0x2B;
    case 0xDD: return 0x1B;
    case 0xDE: return 0x28;
    case 0xE2: return 0x56;
    case 0x60: return 0x52;
    case 0x61: return 0x4F;
    case 0x62: return 0x50;
    case 0x63: return 0x51;
    case 0x64: return 0x4B;
    case 0x65: return 0x4C;
    case 0x66: return 0x4D;
    case 0x67: return 0x47;
    case 0x68: return 0x48;
    case 0x69: return 0x49;
    case 0x6A: return 0x37;
    case 0x6B: return 0x4E;
    case 0x6D: return 0x4A;
    case 0x6E: return 0x53;
    default: return 0;
    }
}

// The character a key types on the US layout, 0 for none.
char16_t us_character(std::uint32_t vk, bool shift, bool caps) {
    if (vk >= 0x41 && vk <= 0x5A) {
        // Shift undoes Caps Lock: either one alone gives a capital, both together a small letter.
        // Caps Lock affects no key but the letters.
        const bool upper = shift != caps;
        return static_cast<char16_t>((upper ? 'A' : 'a') + (vk - 0x41));
    }
    if (vk >= 0x30 && vk <= 0x39) {
        // Indexed by the digit, so it starts with what Shift+0 types: key 0x32 with Shift gives
        // '@'.
        static const char shifted[] = ")!@#$%^&*(";
        return static_cast<char16_t>(shift ? shifted[vk - 0x30] : '0' + (vk - 0x30));
    }
    if (vk >= 0x60 && vk <= 0x69) return static_cast<char16_t>('0' + (vk - 0x60));
    switch (vk) {
    case 0x20: return u' ';
    case 0x6A: return u'*';
    case 0x6B: return u'+';
    case 0x6D: return u'-';
    case 0x6E: return u'.';
    case 0x6F: return u'/';
    case 0xBA: return shift ? u':' : u';';
    case 0xBB: return shift ? u'+' : u'=';
    case 0xBC: return shift ? u'<' : u',';
    case 0xBD: return shift ? u'_' : u'-';
    case 0xBE: return shift ? u'>' : u'.';
    case 0xBF: return shift ? u'?' : u'/';
    case 0xC0: return shift ? u'~' : u'`';
    case 0xDB: return shift ? u'{' : u'[';
    case 0xDC: return shift ? u'|' : u'\\';
    case 0xDD: return shift ? u'}' : u']';
    case 0xDE: return shift ? u'"' : u'\'';
    case 0xE2: return shift ? u'|' : u'\\';
    default: return 0;
    }
}

} // namespace

std::uint32_t map_virtual_key(std::uint32_t vk) {
    return us_scan_code(vk);
}

// Follows ToUnicodeEx as far as this layout needs it: returns the number of characters written, 0
// or 1, and adds no NUL. The scan code, flags and layout are ignored.
std::int32_t to_unicode(std::uint32_t vk, std::uint32_t, const std::uint8_t (&state)[256], char16_t* buffer,
                        std::int32_t capacity, std::uint32_t, std::uint64_t) {
    const bool ctrl = (state[0x11] & 0x80) != 0;
    const bool alt = (state[0x12] & 0x80) != 0;
    if (ctrl || alt) return 0; // the US layout has no AltGr characters
    // In the state table the high bit means held down and the low bit switched on, so Shift is
    // tested with 0x80 and Caps Lock with 0x01.
    const char16_t c = us_character(vk, (state[0x10] & 0x80) != 0, (state[0x14] & 0x01) != 0);
    if (c == 0 || capacity < 1) return 0;
    buffer[0] = c;
    return 1;
}

} // namespace platform
