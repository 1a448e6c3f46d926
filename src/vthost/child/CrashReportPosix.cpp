// Crash reports on POSIX: the child sends the raw return addresses of the
// crashed thread and its /proc/self/maps; the parent, which runs none of
// the plug-in's code, maps each address to its module and asks addr2line
// for the function.
#include <execinfo.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>

#include "vthost/child/ChildChannel.h"
#include "vthost/child/CommandHistory.h"
#include "vthost/child/CrashReport.h"

namespace vthost {

namespace {

constexpr int kMaxFrames = 32;
// A process's maps: a few hundred lines, more under a sanitizer.
char g_maps[1 << 18];

uintptr_t interruptedAt(void* context)
{
#if defined(__x86_64__)
    if (context != nullptr) return uintptr_t(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    if (context != nullptr) return uintptr_t(static_cast<ucontext_t*>(context)->uc_mcontext.pc);
#else
    (void)context;
#endif
    return 0;
}

struct Mapping {
    uintptr_t start, end;
    std::string path;
};

std::vector<Mapping> readMaps(const std::string& text)
{
    std::vector<Mapping> maps;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        unsigned long long start = 0, end = 0;
        int pathAt = 0;
        if (std::sscanf(line.c_str(), "%llx-%llx %*s %*s %*s %*s %n", &start, &end, &pathAt) < 2) continue;
        maps.push_back({uintptr_t(start), uintptr_t(end), pathAt > 0 ? line.substr(std::size_t(pathAt)) : ""});
    }
    return maps;
}

// A function's name without its parameter list, which for templates runs
// to hundreds of characters: "ns::f(int, T const&) const" reads "ns::f".
std::string shortName(std::string name)
{
    if (name.size() > 6 && name.compare(name.size() - 6, 6, " const") == 0) name.resize(name.size() - 6);
    if (name.empty() || name.back() != ')') return name;
    int depth = 0;
    for (std::size_t i = name.size(); i-- > 0;) {
        if (name[i] == ')') ++depth;
        if (name[i] == '(' && --depth == 0) return i == 0 ? name : name.substr(0, i);
    }
    return name;
}

// addr2line's function names for addresses of one module, "??" where it has none.
std::vector<std::string> functionsOf(const std::string& module, const std::vector<uintptr_t>& addresses)
{
    std::vector<std::string> args = {"addr2line", "-f", "-C", "-e", module};
    for (uintptr_t a : addresses) {
        char text[24];
        std::snprintf(text, sizeof text, "0x%" PRIxPTR, a);
        args.push_back(text);
    }
    std::vector<std::string> names(addresses.size(), "??");
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return names;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], 1);
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) ::dup2(null, 2);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    std::string out;
    char buffer[4096];
    for (ssize_t n; pid > 0 && (n = ::read(fds[0], buffer, sizeof buffer)) != 0;) {
        if (n > 0) out.append(buffer, std::size_t(n));
        else if (errno != EINTR) break;
    }
    ::close(fds[0]);
    int status = 0;
    if (pid > 0) ::waitpid(pid, &status, 0);
    // Two lines per address: the function, then file:line.
    std::istringstream in(out);
    std::string function, place;
    for (std::size_t i = 0; i < names.size() && std::getline(in, function) && std::getline(in, place); ++i)
        names[i] = shortName(function);
    return names;
}

}  // namespace

void prepareCrashReport()
{
    // The first backtrace loads the unwinder, which allocates.
    void* frames[2];
    backtrace(frames, 2);
}

void reportCrash(void* context)
{
    static void* frames[kMaxFrames];
    const int count = backtrace(frames, kMaxFrames);
    // The handler's own frames come before the interrupted one.
    const uintptr_t at = interruptedAt(context);
    int first = 0;
    for (int i = 0; i < count; ++i)
        if (uintptr_t(frames[i]) == at) {
            first = i;
            break;
        }
    childchannel::writeRecordFromCrash(childchannel::kFramesRecord, frames + first,
                                       std::size_t(count - first) * sizeof(void*));
    std::size_t size = 0;
    const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        for (ssize_t n; size < sizeof g_maps && (n = ::read(fd, g_maps + size, sizeof g_maps - size)) != 0;) {
            if (n > 0) size += std::size_t(n);
            else if (errno != EINTR) break;
        }
        ::close(fd);
    }
    childchannel::writeRecordFromCrash(childchannel::kModulesRecord, g_maps, size);
    reportCommandHistory();
}

namespace {

// Each address's module and offset, with its function where the module
// names it: "(anonymous namespace)::f (broken.so+0x1d3c)". A return
// address is looked up one byte back, inside its call; exactFirst: the
// first address is where the crash was, looked up as it is.
std::vector<std::string> nameFrames(const std::vector<uintptr_t>& frames, const std::string& mapsText, bool exactFirst)
{
    const std::vector<Mapping> maps = readMaps(mapsText);
    // Each frame's module and its offset from the module's first mapping.
    struct Frame {
        std::string module;
        uintptr_t offset = 0;
        std::size_t lookup = 0;  // index among its module's addresses
    };
    std::vector<Frame> placed(frames.size());
    std::map<std::string, std::vector<uintptr_t>> lookups;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        uintptr_t base = 0;
        for (const Mapping& m : maps)
            if (frames[i] >= m.start && frames[i] < m.end) placed[i].module = m.path;
        if (placed[i].module.empty() || placed[i].module[0] != '/') continue;
        for (const Mapping& m : maps)
            if (m.path == placed[i].module && (base == 0 || m.start < base)) base = m.start;
        placed[i].offset = frames[i] - base;
        std::vector<uintptr_t>& list = lookups[placed[i].module];
        placed[i].lookup = list.size();
        list.push_back(i == 0 && exactFirst ? placed[i].offset : placed[i].offset - 1);
    }
    std::map<std::string, std::vector<std::string>> names;
    for (const auto& [module, addresses] : lookups) names[module] = functionsOf(module, addresses);
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const Frame& f = placed[i];
        char text[64];
        if (f.module.empty() || f.module[0] != '/') {
            std::snprintf(text, sizeof text, "0x%" PRIxPTR " (%s)", frames[i],
                          f.module.empty() ? "no module" : f.module.c_str());
            lines.push_back(text);
            continue;
        }
        const std::string file = std::filesystem::path(f.module).filename().string();
        std::snprintf(text, sizeof text, "+0x%" PRIxPTR, f.offset);
        const std::string& function = names[f.module][f.lookup];
        lines.push_back(function == "??" ? file + text : function + " (" + file + text + ")");
    }
    return lines;
}

}  // namespace

std::vector<std::string> crashFrames(const ChildEnd& end)
{
    std::vector<uintptr_t> frames(end.frames.size() / sizeof(uintptr_t));
    if (!frames.empty()) std::memcpy(frames.data(), end.frames.data(), frames.size() * sizeof(uintptr_t));
    std::vector<std::string> lines = nameFrames(frames, end.modules, true);
    for (std::size_t i = 0; i < lines.size(); ++i) lines[i] = "#" + std::to_string(i) + " " + lines[i];
    return lines;
}

std::vector<std::string> nameReturnAddresses(const std::vector<uintptr_t>& addresses)
{
    std::string maps;
    if (FILE* file = std::fopen("/proc/self/maps", "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) != 0;) maps.append(buffer, n);
        std::fclose(file);
    }
    return nameFrames(addresses, maps, false);
}

}  // namespace vthost
