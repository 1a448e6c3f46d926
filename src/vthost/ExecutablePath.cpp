/*
 * Asks the operating system for the running program's own path and takes its directory, so that
 * the default plug-in is looked for there whatever the current directory is.
 */
#include "vthost/ExecutablePath.h"

#include <system_error>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace vthost {

std::filesystem::path executableDirectory()
{
#if defined(_WIN32)
    wchar_t buffer[32768];
    const DWORD n = GetModuleFileNameW(nullptr, buffer, DWORD(sizeof buffer / sizeof buffer[0]));
    // A result that fills the buffer may be cut short, so it counts as unknown, like 0.
    if (n == 0 || n >= sizeof buffer / sizeof buffer[0]) return {};
    return std::filesystem::path(std::wstring(buffer, n)).parent_path();
#else
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : self.parent_path();
#endif
}

std::filesystem::path defaultPluginPath()
{
#if defined(_WIN32)
    const char* name = "Tonvane.vtx";
#else
    const char* name = "Tonvane.so";
#endif
    const auto dir = executableDirectory();
    return dir.empty() ? std::filesystem::path(name) : dir / name;
}

}  // namespace vthost
