// The windows back end: the real Windows calls.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
#include <tlhelp32.h>

#include "../text.h"
#include "native.h"

namespace platform {
namespace {

// A value outside the enumerators gets no access.
DWORD native_protection(Protection p) {
    switch (p) {
    case Protection::none: return PAGE_NOACCESS;
    case Protection::read: return PAGE_READONLY;
    case Protection::read_write: return PAGE_READWRITE;
    case Protection::read_execute: return PAGE_EXECUTE_READ;
    case Protection::read_write_execute: return PAGE_EXECUTE_READWRITE;
    }
    return PAGE_NOACCESS;
}

// Narrows the Windows constants to the five values of Protection. Copy-on-write counts as writable
// and execute-only as readable, so going back through native_protection may give a different
// constant from the one that was read.
Protection protection_of(DWORD p) {
    // The low byte holds the basic protection and the bits above it are modifiers such as
    // PAGE_GUARD: 0x104 is taken as 0x04, PAGE_READWRITE.
    switch (p & 0xFF) {
    case PAGE_READONLY: return Protection::read;
    case PAGE_READWRITE:
    case PAGE_WRITECOPY: return Protection::read_write;
    case PAGE_EXECUTE:
    case PAGE_EXECUTE_READ: return Protection::read_execute;
    case PAGE_EXECUTE_READWRITE:
    case PAGE_EXECUTE_WRITECOPY: return Protection::read_write_execute;
    default: return Protection::none;
    }
}

// Takes the code as a parameter so that callers fetch GetLastError right after the failing call.
// Codes not listed end up as other.
FileError error_of(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH: return FileError::not_found;
    case ERROR_ACCESS_DENIED: return FileError::access_denied;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return FileError::sharing_violation;
    default: return FileError::other;
    }
}

HANDLE handle_of(const ReadFile& file) {
    return static_cast<HANDLE>(file.handle);
}

} // namespace

// ---- modules -----------------------------------------------------------------

std::optional<ModuleHandle> loaded_module(std::string_view name) {
    const std::u16string wide = utf8_to_utf16(name);
    // wchar_t has 16 bits on Windows, so UTF-16 text can be handed over as it is. The call does
    // not raise the module's count, so the handle must not go to free_library.
    HMODULE module = ::GetModuleHandleW(reinterpret_cast<const wchar_t*>(wide.c_str()));
    if (module == nullptr) return std::nullopt;
    return reinterpret_cast<ModuleHandle>(module);
}

// Gives null both for a null module and for a name the module does not export.
void* module_export(ModuleHandle module, const char* name) {
    if (module == nullptr) return nullptr;
    return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(module), name));
}

std::u16string module_file_name(ModuleHandle module, std::size_t capacity) {
    if (module == nullptr || capacity == 0) return {};
    std::u16string buffer(capacity, u'\0');
    // Returns the length without the NUL, the full capacity when the path was cut, and 0 on
    // failure, which leaves an empty string after the resize.
    const DWORD n = ::GetModuleFileNameW(static_cast<HMODULE>(module), reinterpret_cast<wchar_t*>(buffer.data()),
                                         static_cast<DWORD>(capacity));
    buffer.resize(n);
    return buffer;
}

// Finds the module whose image holds the address. The count stays unchanged, so the handle is
// valid only as long as something else keeps the module loaded.
std::optional<ModuleHandle> module_of_address(const void* address) {
    HMODULE module = nullptr;
    if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              static_cast<LPCWSTR>(address), &module))
        return std::nullopt;
    return reinterpret_cast<ModuleHandle>(module);
}

// A pinned module stays loaded until the process ends, however often FreeLibrary is called. There
// is no way to undo this.
bool pin_module(const void* address) {
    HMODULE module = nullptr;
    return ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                static_cast<LPCWSTR>(address), &module) != 0;
}

// True means the module is pinned and its threads may go on running. False means the pin failed
// and this call waited, without a time limit, until threads_ended returned true.
bool keep_module_for_threads(const void* address, const std::function<bool()>& threads_ended) {
    if (pin_module(address)) return true;
    while (!threads_ended()) ::Sleep(10);
    return false;
}

// Each success takes one reference, given back with free_library. The library's DllMain runs
// inside this call.
std::optional<ModuleHandle> load_library(const std::filesystem::path& path) {
    HMODULE module = ::LoadLibraryW(path.c_str());
    if (module == nullptr) return std::nullopt;
    return reinterpret_cast<ModuleHandle>(module);
}

void free_library(ModuleHandle module) {
    if (module != nullptr) ::FreeLibrary(static_cast<HMODULE>(module));
}

// ---- process -------------------------------------------------------------------

std::uint32_t current_process_id() {
    return ::GetCurrentProcessId();
}

// Unlike the posix version this lets DLLs run their detach code, after the other threads have been
// ended.
void end_process(int status) {
    ::ExitProcess(static_cast<UINT>(status));
}

std::uint32_t thread_count() {
    // A thread snapshot covers the whole system whatever process id is passed, hence the
    // comparison with the owner below.
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    const DWORD self = ::GetCurrentProcessId();
    std::uint32_t count = 0;
    THREADENTRY32 entry{};
    // Thread32First fails if the size is not filled in.
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Thread32First(snapshot, &entry); more; more = ::Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == self) ++count;
    ::CloseHandle(snapshot);
    return count;
}

// Asks for the size first and then for the value. For "abc" the first call gives 4, with the NUL,
// and the second gives 3, without it. An empty value gives 1 and then 0, so it stays distinct from
// an unset variable.
std::optional<std::string> get_env(std::string_view name) {
    const std::u16string wide = utf8_to_utf16(name);
    const auto* wname = reinterpret_cast<const wchar_t*>(wide.c_str());
    const DWORD needed = ::GetEnvironmentVariableW(wname, nullptr, 0);
    if (needed == 0) return std::nullopt;
    std::u16string value(needed, u'\0');
    const DWORD n = ::GetEnvironmentVariableW(wname, reinterpret_cast<wchar_t*>(value.data()), needed);
    // Another thread may have set a longer value between the two calls; then the buffer was too
    // small and its content is of no use.
    if (n >= needed) return std::nullopt;
    value.resize(n);
    std::string text = utf16_to_utf8(value);
    // Unpaired surrogates do not survive the round trip (they turn into U+FFFD).
    if (utf8_to_utf16(text) != value) return std::nullopt;
    return text;
}

bool set_env(std::string_view name, std::string_view value) {
    const std::u16string wname = utf8_to_utf16(name);
    const std::u16string wvalue = utf8_to_utf16(value);
    return ::SetEnvironmentVariableW(reinterpret_cast<const wchar_t*>(wname.c_str()),
                                     reinterpret_cast<const wchar_t*>(wvalue.c_str())) != 0;
}

// A null value removes the variable. One that was not there counts as removed, which matches
// unsetenv.
bool unset_env(std::string_view name) {
    const std::u16string wname = utf8_to_utf16(name);
    return ::SetEnvironmentVariableW(reinterpret_cast<const wchar_t*>(wname.c_str()), nullptr) != 0 ||
           ::GetLastError() == ERROR_ENVVAR_NOT_FOUND;
}

// ---- clocks --------------------------------------------------------------------

WallTime native::wall_clock() {
    FILETIME ft{};
    ::GetSystemTimePreciseAsFileTime(&ft);
    // The two halves are joined by shifting, since a FILETIME is only aligned for 32-bit access
    // and should not be read through a 64-bit pointer.
    const std::uint64_t ticks = (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    // FILETIME counts 100 ns from 1601; 1970 lies 11644473600 s later.
    const std::int64_t since_1601 = static_cast<std::int64_t>(ticks / 10000000ULL);
    // The rest after whole seconds counts 100 ns units: 116444736010000005 ticks give 1 s after
    // 1970 and 5 * 100 = 500 ns.
    return WallTime{since_1601 - 11644473600LL, static_cast<std::uint32_t>((ticks % 10000000ULL) * 100)};
}

std::uint64_t native::monotonic_nanos() {
    // The frequency is fixed while the system runs, so asking once is enough.
    static const std::uint64_t frequency = [] {
        LARGE_INTEGER f{};
        ::QueryPerformanceFrequency(&f);
        return static_cast<std::uint64_t>(f.QuadPart);
    }();
    LARGE_INTEGER counter{};
    ::QueryPerformanceCounter(&counter);
    const std::uint64_t ticks = static_cast<std::uint64_t>(counter.QuadPart);
    // Whole seconds and the rest are scaled apart, because ticks * 1000000000 would overflow 64
    // bits after about half an hour at 10 MHz. At that rate 25000003 ticks give 2000000000 +
    // 500000300 ns.
    return ticks / frequency * 1000000000ULL + ticks % frequency * 1000000000ULL / frequency;
}

// ---- files ---------------------------------------------------------------------

namespace {

// The information of what the path leads to, links followed (opening a path
// follows links; asking for its attributes does not).
std::optional<BY_HANDLE_FILE_INFORMATION> followed_information(const std::filesystem::path& path) {
    // Asks only for attributes and shares everything, so a file that others hold open can still be
    // queried. Without FILE_FLAG_BACKUP_SEMANTICS a folder could not be opened at all.
    HANDLE handle = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION information{};
    const bool ok = ::GetFileInformationByHandle(handle, &information) != 0;
    ::CloseHandle(handle);
    if (!ok) return std::nullopt;
    return information;
}

std::uint64_t join(DWORD high, DWORD low) {
    return (static_cast<std::uint64_t>(high) << 32) | low;
}

} // namespace

// Most paths need just the one attribute query, which opens no handle here. Only a reparse point,
// such as a link, is opened to find its target.
std::optional<FileInfo> file_info(const std::filesystem::path& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
    FileInfo info;
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        const auto target = followed_information(path);
        // A link whose target is gone counts as missing, as it does with stat.
        if (!target) return std::nullopt;
        info.size = join(target->nFileSizeHigh, target->nFileSizeLow);
        info.modified = join(target->ftLastWriteTime.dwHighDateTime, target->ftLastWriteTime.dwLowDateTime);
        info.is_directory = (target->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        return info;
    }
    info.size = join(data.nFileSizeHigh, data.nFileSizeLow);
    // The time is already in 100 ns units since 1601 and is passed on as it is; the posix back end
    // converts to this form.
    info.modified = join(data.ftLastWriteTime.dwHighDateTime, data.ftLastWriteTime.dwLowDateTime);
    info.is_directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    return info;
}

// Succeeds even for a folder that does not exist; that shows only when file_info_in finds nothing.
// The -1 stands for no handle, so close_folder has nothing to do.
std::optional<OpenFolder> open_folder(const std::filesystem::path& folder) {
    // Nothing is held open: the files are asked about by their full paths.
    return OpenFolder{folder, -1};
}

void close_folder(OpenFolder&) {}

// Builds the full path on each call, so if the folder is renamed meanwhile the lookups follow the
// path, not the folder.
std::optional<FileInfo> file_info_in(const OpenFolder& folder, std::string_view name) {
    const std::u16string wide = utf8_to_utf16(name);
    return file_info(folder.path / std::wstring(wide.begin(), wide.end()));
}

std::optional<ReadFile> open_read(const std::filesystem::path& path, FileError* error) {
    // Sharing everything lets others write, rename or delete the file while it is open here. A
    // folder fails with access denied, since the flag needed to open one is not given.
    HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        if (error != nullptr) *error = error_of(::GetLastError());
        // CreateFileW reports failure as INVALID_HANDLE_VALUE, not null. Returning here keeps that
        // value out of ReadFile, where only null is tested for.
        return std::nullopt;
    }
    if (error != nullptr) *error = FileError::none;
    return ReadFile{handle};
}

std::int64_t read_some(ReadFile& file, void* buffer, std::size_t size) {
    if (file.handle == nullptr) return -1;
    DWORD n = 0;
    // ReadFile takes a 32-bit size, so one call reads at most 1 GiB. Callers have to expect fewer
    // bytes than they asked for and loop until 0, the end of the file.
    const DWORD want = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    if (!::ReadFile(handle_of(file), buffer, want, &n, nullptr)) return -1;
    return n;
}

bool seek_to(ReadFile& file, std::uint64_t offset) {
    LARGE_INTEGER to{};
    // An offset beyond the signed range becomes negative, and SetFilePointerEx refuses it.
    to.QuadPart = static_cast<LONGLONG>(offset);
    return file.handle != nullptr && ::SetFilePointerEx(handle_of(file), to, nullptr, FILE_BEGIN) != 0;
}

std::optional<std::uint64_t> file_size(ReadFile& file) {
    LARGE_INTEGER size{};
    if (file.handle == nullptr || !::GetFileSizeEx(handle_of(file), &size)) return std::nullopt;
    return static_cast<std::uint64_t>(size.QuadPart);
}

void close_file(ReadFile& file) {
    if (file.handle != nullptr) ::CloseHandle(handle_of(file));
    // A null handle marks the file as closed, so closing again does nothing.
    file.handle = nullptr;
}

// Returns the whole content or an error with no bytes. It reads until read_some gives 0 instead of
// trusting a size asked for beforehand, so a file that grows meanwhile is read on.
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
            // Has to come before close_file, whose CloseHandle may replace the last error.
            result.error = error_of(::GetLastError());
            break;
        }
        if (n == 0) break;
        result.bytes.append(buffer, static_cast<std::size_t>(n));
    }
    close_file(*file);
    return result;
}

// CREATE_ALWAYS empties an existing file at once, so a failed write leaves it cut short. While it
// is open others may read it but not write or delete it.
bool write_whole_file(const std::filesystem::path& path, std::string_view bytes) {
    HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    std::size_t done = 0;
    bool ok = true;
    while (done < bytes.size()) {
        const std::size_t left = bytes.size() - done;
        const DWORD want = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
        DWORD n = 0;
        // A write that succeeds with 0 bytes would repeat for ever, so it counts as a failure.
        if (!::WriteFile(handle, bytes.data() + done, want, &n, nullptr) || n == 0) {
            ok = false;
            break;
        }
        done += n;
    }
    // Saved before CloseHandle, so that last_error_text can describe the write that failed.
    const DWORD write_error = ::GetLastError();
    const bool closed = ::CloseHandle(handle) != 0;
    if (!ok) ::SetLastError(write_error); // the failed write's error, not the close's
    return closed && ok;
}

// Without MOVEFILE_COPY_ALLOWED a move of a file to another volume fails instead of turning into a
// copy.
bool rename_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
    return ::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

std::string last_error_text() {
    // Fetched first, because the calls below may change it. For the same reason the caller has to
    // ask right after the failure.
    const DWORD error = ::GetLastError();
    wchar_t* buffer = nullptr;
    // The system allocates the text and stores its address in `buffer`, hence the cast of a
    // pointer to the pointer; LocalFree gives it back. Ignoring inserts matters because messages
    // with placeholders such as %1 would otherwise ask for arguments that are not passed.
    const DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                         FORMAT_MESSAGE_IGNORE_INSERTS,
                                     nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::u16string text(reinterpret_cast<const char16_t*>(buffer), buffer != nullptr ? n : 0);
    if (buffer != nullptr) ::LocalFree(buffer);
    while (!text.empty() && (text.back() == u'\r' || text.back() == u'\n' || text.back() == u' ')) text.pop_back();
    // Codes without a system message still give something to show, such as "error 12345".
    if (text.empty()) return "error " + std::to_string(error);
    return utf16_to_utf8(text);
}

bool create_directories(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::create_directories(path, error);
    // An existing folder is a success too, though create_directories returns false for it, so the
    // folder itself is checked.
    return std::filesystem::is_directory(path, error);
}

std::uint32_t drive_mask() {
    // Bit 0 stands for drive A, bit 1 for B and so on: C and D alone give 0x0C.
    return ::GetLogicalDrives();
}

// ---- folders -------------------------------------------------------------------

std::optional<std::vector<FolderEntry>> list_folder(const std::filesystem::path& folder) {
    std::wstring pattern = folder.native();
    // back() below must not be called on an empty string, and a bare "*" would list the current
    // folder.
    if (pattern.empty()) return std::nullopt;
    // "C:\data" becomes "C:\data\*". A second separator is not added, so "C:\" becomes "C:\*".
    if (pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW data{};
    // The basic level leaves out the short 8.3 names, which are not used here, and the large fetch
    // asks for bigger batches; both save time in big folders.
    HANDLE find = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                     FIND_FIRST_EX_LARGE_FETCH);
    std::vector<FolderEntry> entries;
    if (find == INVALID_HANDLE_VALUE) {
        // The root of a drive without entries has no "." either: an empty folder.
        const DWORD error = ::GetLastError();
        // Runs after the error was saved, as this call sets its own on failure.
        const DWORD attributes = ::GetFileAttributesW(folder.c_str());
        if (error == ERROR_FILE_NOT_FOUND && attributes != INVALID_FILE_ATTRIBUTES &&
            (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            return entries;
        return std::nullopt;
    }
    do {
        const std::wstring_view name = data.cFileName;
        // The search returns these two like any entry; a caller that descends into folders would
        // otherwise loop.
        if (name == L"." || name == L"..") continue;
        const bool reparse = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        // dwReserved0 holds the reparse tag; 0x20000000 marks a name surrogate (link, junction).
        const bool link = reparse && (data.dwReserved0 & 0x20000000) != 0;
        // A junction or a link to a folder carries both marks, so a walk that must not leave the
        // tree has to test for the link first.
        entries.push_back(FolderEntry{std::wstring(name),
                                      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0, link});
    } while (::FindNextFileW(find, &data)); // no more files, or a failure: the listing ends
    ::FindClose(find);
    return entries;
}

// The volume's serial number and the file index name the folder, whichever path or link leads to
// it. A path that leads to a file gives nullopt.
std::optional<FolderIdentity> folder_identity(const std::filesystem::path& path) {
    const auto information = followed_information(path);
    if (!information || (information->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return std::nullopt;
    return FolderIdentity{information->dwVolumeSerialNumber,
                          join(information->nFileIndexHigh, information->nFileIndexLow)};
}

// ---- own-process memory --------------------------------------------------------

namespace {
// How many bytes from `address` on lie in committed, accessible pages. Wine
// reads reserved and no-access pages of the own process as zeros, where
// Windows fails the access; asking first keeps both alike.
std::size_t accessible_bytes(std::uint64_t address, std::size_t size) {
    std::size_t covered = 0;
    // Each query covers a run of pages with equal attributes, so the loop jumps from region to
    // region. For address 0x10F00 and size 0x200 with a region from 0x10000 to 0x11000, the first
    // turn covers 0x100 bytes and the second asks about 0x11000.
    while (covered < size) {
        MEMORY_BASIC_INFORMATION info{};
        if (::VirtualQuery(reinterpret_cast<LPCVOID>(address + covered), &info, sizeof info) == 0) break;
        // Touching a guard page raises an exception and removes the guard, so such pages end the
        // range just like reserved or free ones.
        if (info.State != MEM_COMMIT || (info.Protect & (PAGE_NOACCESS | PAGE_GUARD)) != 0 || info.Protect == 0) break;
        covered = reinterpret_cast<std::uint64_t>(info.BaseAddress) + info.RegionSize - address;
    }
    // The last region usually reaches past the range, so the count is cut to what was asked for.
    return covered < size ? covered : size;
}
} // namespace

std::size_t native::read_memory(std::uint64_t address, void* buffer, std::size_t size) {
    // Only the leading part that can be accessed is read: with 0x100 of 0x200 bytes accessible the
    // result is 0x100. Callers must check the count before they use the rest of the buffer.
    const std::size_t accessible = accessible_bytes(address, size);
    if (accessible == 0) return 0;
    SIZE_T n = 0;
    if (!::ReadProcessMemory(::GetCurrentProcess(), reinterpret_cast<LPCVOID>(address), buffer, accessible, &n)) return 0;
    return n;
}

std::size_t write_memory(std::uint64_t address, const void* buffer, std::size_t size) {
    // Unlike a read, a write is refused as a whole if any part of the range is inaccessible, so no
    // half-written change is left. Read-only pages pass this check; WriteProcessMemory deals with
    // them.
    if (accessible_bytes(address, size) != size) return 0;
    SIZE_T n = 0;
    if (!::WriteProcessMemory(::GetCurrentProcess(), reinterpret_cast<LPVOID>(address), buffer, size, &n)) return 0;
    return n;
}

// Reserves and commits in one step, so the block is usable at once; 0 means failure. With a near
// address it tries 64 KiB steps outwards, first above and then below: from 0x12345678 it goes to
// 0x12350000, then 0x12330000.
std::uint64_t allocate(std::size_t size, Protection protection, std::uint64_t near_address) {
    const DWORD prot = native_protection(protection);
    if (near_address == 0) {
        return reinterpret_cast<std::uint64_t>(::VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, prot));
    }
    constexpr std::uint64_t step = 0x10000;
    constexpr std::uint64_t reach = 0x7FF00000;
    // VirtualAlloc rounds a reservation's address down to 64 KiB, so stepping from a rounded
    // origin keeps each hint exactly what it asks for.
    const std::uint64_t origin = near_address & ~(step - 1);
    for (std::uint64_t distance = step; distance < reach; distance += step) {
        for (int side = 0; side < 2; ++side) {
            // Below address 0 the subtraction would wrap to a huge address.
            if (side == 1 && origin < distance) continue;
            const std::uint64_t hint = side == 0 ? origin + distance : origin - distance;
            void* block = ::VirtualAlloc(reinterpret_cast<void*>(hint), size, MEM_RESERVE | MEM_COMMIT, prot);
            if (block != nullptr) return reinterpret_cast<std::uint64_t>(block);
        }
    }
    return 0;
}

// Only claims the addresses: touching them faults until commit has given them memory. If the
// preferred place is taken the block lands elsewhere, so the caller has to compare the result.
std::uint64_t reserve(std::size_t size, std::uint64_t preferred_address) {
    void* block = ::VirtualAlloc(reinterpret_cast<void*>(preferred_address), size, MEM_RESERVE, PAGE_NOACCESS);
    if (block == nullptr && preferred_address != 0)
        block = ::VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_NOACCESS);
    return reinterpret_cast<std::uint64_t>(block);
}

// The range must lie in a block from reserve or the call fails. VirtualAlloc itself widens it to
// whole pages, and newly committed pages read as zeros.
bool commit(std::uint64_t address, std::size_t size, Protection protection) {
    return ::VirtualAlloc(reinterpret_cast<void*>(address), size, MEM_COMMIT, native_protection(protection)) != nullptr;
}

bool native::protect(std::uint64_t address, std::size_t size, Protection protection, Protection* old) {
    // VirtualProtect fails without a place for the old protection, so a local takes it even when
    // the caller passes no `old`. It describes the first page of the range only.
    DWORD previous = 0;
    if (!::VirtualProtect(reinterpret_cast<void*>(address), size, native_protection(protection), &previous))
        return false;
    if (old != nullptr) *old = protection_of(previous);
    return true;
}

// Needed after code bytes have been changed, so that the processor does not run stale
// instructions.
void flush_instruction_cache(std::uint64_t address, std::size_t size) {
    ::FlushInstructionCache(::GetCurrentProcess(), reinterpret_cast<LPCVOID>(address), size);
}

// ---- desktop and keyboard --------------------------------------------------------

void set_simulated_desktop(const SimulatedDesktop&) {}

// The desktop is real here: set_simulated_desktop has no effect, and this gives the defaults, not
// the actual state.
SimulatedDesktop simulated_desktop() {
    return SimulatedDesktop{};
}

ForegroundWindow foreground_window() {
    HWND window = ::GetForegroundWindow();
    // No window has the focus at times, for instance while it passes from one to another.
    if (window == nullptr) return ForegroundWindow{};
    DWORD process = 0;
    const DWORD thread = ::GetWindowThreadProcessId(window, &process);
    return ForegroundWindow{reinterpret_cast<std::uint64_t>(window), process, thread};
}

std::optional<ClientSize> client_size(std::uint64_t window) {
    RECT rect{};
    if (window == 0 || !::GetClientRect(reinterpret_cast<HWND>(window), &rect)) return std::nullopt;
    // Client coordinates start at 0,0, so the differences are the width and height in pixels. A
    // window that has been closed meanwhile makes GetClientRect fail and gives nullopt.
    return ClientSize{rect.right - rect.left, rect.bottom - rect.top};
}

bool show_game_window(ClientSize client) {
    if (client.width <= 0 || client.height <= 0) return false;
    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = ::DefWindowProcW;
    window_class.hInstance = instance;
    window_class.lpszClassName = L"palvo game";
    ::RegisterClassW(&window_class); // fails harmlessly when registered before
    // A popup has no frame: its client area is the whole window.
    HWND window = ::CreateWindowExW(0, window_class.lpszClassName, L"game", WS_POPUP, 0, 0, client.width,
                                    client.height, nullptr, nullptr, instance, nullptr);
    if (window == nullptr) return false;
    ::ShowWindow(window, SW_SHOW);
    ::SetForegroundWindow(window);
    // Windows may refuse to hand over the foreground, so the outcome is checked instead of
    // assumed.
    return ::GetForegroundWindow() == window;
}

std::int16_t key_state(std::uint32_t vk) {
    // The high bit tells that the key is down, the low bit that a lock key is on. The state
    // belongs to the calling thread and changes as it takes messages from its queue, so another
    // thread may see something else.
    return ::GetKeyState(static_cast<int>(vk));
}

// The layout is set per thread, so the id should be that of the window's thread, as
// foreground_window reports it; 0 asks for the calling thread.
std::uint64_t keyboard_layout(std::uint32_t thread_id) {
    return reinterpret_cast<std::uint64_t>(::GetKeyboardLayout(thread_id));
}

std::uint32_t map_virtual_key(std::uint32_t vk) {
    // Mode 0 turns a virtual key into a scan code and does not tell left from right keys; 0 means
    // there is none.
    return ::MapVirtualKeyW(vk, 0);
}

// The result may be negative for a dead key, 0 for no character, or above 1 when several units are
// written, so callers must not take it for a plain length. The text need not end in a NUL.
std::int32_t to_unicode(std::uint32_t vk, std::uint32_t scan, const std::uint8_t (&state)[256], char16_t* buffer,
                        std::int32_t capacity, std::uint32_t flags, std::uint64_t layout) {
    return ::ToUnicodeEx(vk, scan, state, reinterpret_cast<wchar_t*>(buffer), capacity, flags,
                         reinterpret_cast<HKL>(layout));
}

} // namespace platform
