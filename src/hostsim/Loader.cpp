/*
 * Loads the plug-in library at run time and finds its two entry points, with the Windows and POSIX
 * calls hidden behind openLibrary, findSymbol and closeLibrary. PluginLibrary::open either ends
 * with the library and both functions set, or leaves them null with an error code and a text
 * saying why. The object owns the library: moving passes it on, and close or the destructor
 * unloads it.
 */
#include "hostsim/Loader.h"

#include <system_error>
#include <utility>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace hostsim {

namespace {

#if defined(_WIN32)
constexpr char kPluginFileName[] = "Tonvane.vtx";
#else
constexpr char kPluginFileName[] = "Tonvane.so";
#endif

// u8string yields char8_t text, so the bytes are copied into a plain string, which then holds
// UTF-8 on every platform.
std::string displayPath(const std::filesystem::path& path)
{
    std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

#if defined(_WIN32)
std::string systemMessage(DWORD code)
{
    char* buffer = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address through the
    // pointer argument, hence the cast; LocalFree must release it.
    DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                      FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, code, 0, reinterpret_cast<char*>(&buffer), 0, nullptr);
    std::string text = length != 0 ? std::string(buffer, length) : "error " + std::to_string(code);
    LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    return text;
}

void* openLibrary(const std::filesystem::path& path, std::string& why)
{
    HMODULE module = LoadLibraryW(path.c_str());
    // The error code is read at once, before another system call can replace it.
    if (module == nullptr) why = systemMessage(GetLastError());
    return reinterpret_cast<void*>(module);
}

void* findSymbol(void* library, const char* name)
{
    // A FARPROC converts to any function type; void (*)() keeps the cast quiet.
    auto proc = reinterpret_cast<void (*)()>(GetProcAddress(static_cast<HMODULE>(library), name));
    return reinterpret_cast<void*>(proc);
}

void closeLibrary(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }
#else
void* openLibrary(const std::filesystem::path& path, std::string& why)
{
    // RTLD_NOW resolves every symbol here, so a library with an undefined function fails to open
    // instead of failing at its first call. RTLD_LOCAL keeps its symbols out of libraries loaded
    // later.
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* text = dlerror();
        // dlerror may return null, which must not be assigned to a string.
        why = text != nullptr ? text : "dlopen failed";
    }
    return library;
}

void* findSymbol(void* library, const char* name) { return dlsym(library, name); }

void closeLibrary(void* library) { dlclose(library); }
#endif

}  // namespace

const char* loadErrorName(LoadError error)
{
    switch (error) {
    case LoadError::None: return "none";
    case LoadError::FileMissing: return "file missing";
    case LoadError::NotLoadable: return "not a loadable library";
    case LoadError::MissingExport: return "missing export";
    }
    return "?";
}

std::filesystem::path executableDirectory()
{
#if defined(_WIN32)
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
        if (length == 0) return std::filesystem::current_path();
        // A truncated path reports a length equal to the buffer size, so only a smaller length is
        // a complete path. Otherwise the buffer doubles, from 260 to 520 characters and so on, and
        // the call is repeated.
        if (length < buffer.size()) {
            buffer.resize(length);
            break;
        }
        buffer.resize(buffer.size() * 2);
    }
    return std::filesystem::path(buffer).parent_path();
#else
    std::error_code ec;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    // Falls back to the current directory where the link can't be read, for example without /proc.
    return ec ? std::filesystem::current_path() : self.parent_path();
#endif
}

std::filesystem::path defaultPluginPath() { return executableDirectory() / kPluginFileName; }

PluginLibrary::~PluginLibrary() { close(); }

// The assignment begins with close(), so library_ must already be null from its default
// initialiser.
PluginLibrary::PluginLibrary(PluginLibrary&& other) noexcept { *this = std::move(other); }

PluginLibrary& PluginLibrary::operator=(PluginLibrary&& other) noexcept
{
    // Without this test, self-assignment would unload the library it is meant to keep.
    if (this != &other) {
        close();
        // The source is left null, so its destructor doesn't unload the library a second time.
        library_ = std::exchange(other.library_, nullptr);
        filterMain_ = std::exchange(other.filterMain_, nullptr);
        dataEntry_ = std::exchange(other.dataEntry_, nullptr);
        error_ = other.error_;
        errorText_ = std::move(other.errorText_);
        missing_ = std::move(other.missing_);
    }
    return *this;
}

LoadError PluginLibrary::open(const std::filesystem::path& path)
{
    // The previous library goes first, even if the new one then fails to open, so function
    // pointers taken from it are no longer valid.
    close();
    missing_.clear();
    errorText_.clear();
    std::error_code ec;
    // The error_code overload doesn't throw; a path that can't be examined is reported as missing
    // too.
    if (!std::filesystem::exists(path, ec)) {
        error_ = LoadError::FileMissing;
        errorText_ = "file missing: " + displayPath(path);
        return error_;
    }
    std::string why;
    void* library = openLibrary(path, why);
    if (library == nullptr) {
        error_ = LoadError::NotLoadable;
        errorText_ = "not a loadable library: " + displayPath(path) + ": " + why;
        return error_;
    }
    void* main = findSymbol(library, "FilterMain");
    void* entry = findSymbol(library, "PluginDataEntryFunction");
    // Both names are checked before giving up, so one error text can list both missing exports.
    if (main == nullptr) missing_.push_back("FilterMain");
    if (entry == nullptr) missing_.push_back("PluginDataEntryFunction");
    if (!missing_.empty()) {
        // library_ is not set yet, so close() would not unload this one later.
        closeLibrary(library);
        error_ = LoadError::MissingExport;
        errorText_ = "missing export " + missing_[0] + (missing_.size() > 1 ? " and " + missing_[1] : "") +
                     " in " + displayPath(path);
        return error_;
    }
    library_ = library;
    filterMain_ = reinterpret_cast<FilterMainFn>(main);
    dataEntry_ = reinterpret_cast<PluginDataEntryFn>(entry);
    error_ = LoadError::None;
    return error_;
}

// May be called repeatedly. The error code and texts stay, so they can still be read afterwards.
void PluginLibrary::close()
{
    if (library_ != nullptr) closeLibrary(library_);
    library_ = nullptr;
    filterMain_ = nullptr;
    dataEntry_ = nullptr;
}

}  // namespace hostsim
