// Crash reports on Windows: the child unwinds the crashed thread itself from
// the exception's context (the unwind tables every x64 module carries) and
// names each frame by its module and the nearest export before it; the
// parent shows the lines as they came.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "vthost/child/ChildChannel.h"
#include "vthost/child/CommandHistory.h"
#include "vthost/child/CrashReport.h"

namespace vthost {

namespace {

constexpr int kMaxFrames = 32;
char g_lines[kMaxFrames * 160];

// The name of the export of module nearest at or before rva, null for none.
const char* nearestExport(HMODULE module, DWORD rva, DWORD& exportRva)
{
    const auto* base = reinterpret_cast<const unsigned char*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    if (dos->e_magic != IMAGE_DOS_SIGNATURE) return nullptr;
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    if (nt->Signature != IMAGE_NT_SIGNATURE) return nullptr;
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    if (dir.VirtualAddress == 0 || dir.Size == 0) return nullptr;
    const auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + dir.VirtualAddress);
    const auto* functions = reinterpret_cast<const DWORD*>(base + exports->AddressOfFunctions);
    const auto* names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
    const auto* ordinals = reinterpret_cast<const WORD*>(base + exports->AddressOfNameOrdinals);
    const char* best = nullptr;
    for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
        const DWORD f = functions[ordinals[i]];
        if (f <= rva && (best == nullptr || f > exportRva)) {
            best = reinterpret_cast<const char*>(base + names[i]);
            exportRva = f;
        }
    }
    return best;
}

std::size_t describeFrame(int index, DWORD64 pc, char* out, std::size_t room)
{
    HMODULE module = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCSTR>(pc), &module)) {
        const int n = std::snprintf(out, room, "#%d 0x%llx (no module)\n", index, static_cast<unsigned long long>(pc));
        return n > 0 ? std::size_t(n) : 0;
    }
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(module, path, MAX_PATH);
    const char* file = path;
    for (DWORD i = 0; i < length; ++i)
        if (path[i] == '\\' || path[i] == '/') file = path + i + 1;
    if (length == 0) file = "?";
    const DWORD rva = DWORD(pc - reinterpret_cast<DWORD64>(module));
    DWORD exportRva = 0;
    const char* name = nearestExport(module, rva, exportRva);
    const int n = name != nullptr
                      ? std::snprintf(out, room, "#%d %s+0x%lx (%s+0x%lx)\n", index, name,
                                      static_cast<unsigned long>(rva - exportRva), file, static_cast<unsigned long>(rva))
                      : std::snprintf(out, room, "#%d %s+0x%lx\n", index, file, static_cast<unsigned long>(rva));
    return n > 0 ? std::min<std::size_t>(std::size_t(n), room) : 0;
}

}  // namespace

void prepareCrashReport() {}

void reportCrash(void* context)
{
    CONTEXT c;
    if (context != nullptr)
        c = *static_cast<EXCEPTION_POINTERS*>(context)->ContextRecord;
    else
        RtlCaptureContext(&c);
    std::size_t used = 0;
    for (int i = 0; i < kMaxFrames && c.Rip != 0; ++i) {
        used += describeFrame(i, c.Rip, g_lines + used, sizeof g_lines - used);
        DWORD64 imageBase = 0;
        PRUNTIME_FUNCTION function = RtlLookupFunctionEntry(c.Rip, &imageBase, nullptr);
        if (function == nullptr) {
            // A leaf function: its return address is on top of the stack.
            c.Rip = *reinterpret_cast<DWORD64*>(c.Rsp);
            c.Rsp += 8;
        } else {
            void* handlerData = nullptr;
            DWORD64 establisher = 0;
            RtlVirtualUnwind(UNW_FLAG_NHANDLER, imageBase, c.Rip, function, &c, &handlerData, &establisher, nullptr);
        }
    }
    childchannel::writeRecordFromCrash(childchannel::kFramesRecord, g_lines, used);
    reportCommandHistory();
}

std::vector<std::string> crashFrames(const ChildEnd& end)
{
    std::vector<std::string> lines;
    std::istringstream in(end.frames);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

}  // namespace vthost
