// Crash reports on Windows: the child unwinds the crashed thread itself from
// the exception's context (the unwind tables every x64 module carries) and
// names each frame by its module and offset, and by its function where that
// is an export; the parent shows the lines as they came.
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

// The name of module's export at rva exactly, null for none.
const char* exportAt(HMODULE module, DWORD rva)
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
    for (DWORD i = 0; i < exports->NumberOfNames; ++i)
        if (ordinals[i] < exports->NumberOfFunctions && functions[ordinals[i]] == rva)
            return reinterpret_cast<const char*>(base + names[i]);
    return nullptr;
}

// "FilterMain+0x2b (plugin.vtx+0x13eb)" where the frame's function (by its
// unwind entry, whose start is functionStart) is an export; else
// "plugin.vtx+0x13eb".
std::size_t describeFrame(DWORD64 pc, DWORD64 functionStart, char* out, std::size_t room)
{
    if (room == 0) return 0;
    HMODULE module = nullptr;
    int n = 0;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCSTR>(pc), &module)) {
        n = std::snprintf(out, room, "0x%llx (no module)", static_cast<unsigned long long>(pc));
    } else {
        char path[MAX_PATH];
        const DWORD length = GetModuleFileNameA(module, path, MAX_PATH);
        const char* file = length == 0 ? "?" : path;
        for (DWORD i = 0; i < length; ++i)
            if (path[i] == '\\' || path[i] == '/') file = path + i + 1;
        const DWORD64 base = reinterpret_cast<DWORD64>(module);
        const unsigned long rva = static_cast<unsigned long>(pc - base);
        const char* name = functionStart >= base ? exportAt(module, DWORD(functionStart - base)) : nullptr;
        n = name != nullptr ? std::snprintf(out, room, "%s+0x%lx (%s+0x%lx)", name,
                                            static_cast<unsigned long>(pc - functionStart), file, rva)
                            : std::snprintf(out, room, "%s+0x%lx", file, rva);
    }
    return n > 0 ? std::min<std::size_t>(std::size_t(n), room - 1) : 0;
}

// One crash report line: "#3 " and the frame, then a newline.
std::size_t describeLine(int index, DWORD64 pc, DWORD64 functionStart, char* out, std::size_t room)
{
    if (room < 2) return 0;
    const int n = std::snprintf(out, room - 1, "#%d ", index);
    std::size_t used = n > 0 ? std::min<std::size_t>(std::size_t(n), room - 2) : 0;
    used += describeFrame(pc, functionStart, out + used, room - 1 - used);
    out[used++] = '\n';
    return used;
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
        DWORD64 imageBase = 0;
        PRUNTIME_FUNCTION function = RtlLookupFunctionEntry(c.Rip, &imageBase, nullptr);
        used += describeLine(i, c.Rip, function != nullptr ? imageBase + function->BeginAddress : 0, g_lines + used,
                             sizeof g_lines - used);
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

std::vector<std::string> nameReturnAddresses(const std::vector<uintptr_t>& addresses)
{
    std::vector<std::string> names;
    for (uintptr_t address : addresses) {
        // A return address is looked up one byte back, inside its call.
        DWORD64 imageBase = 0;
        PRUNTIME_FUNCTION function = RtlLookupFunctionEntry(DWORD64(address - 1), &imageBase, nullptr);
        char text[200];
        const std::size_t n =
            describeFrame(address, function != nullptr ? imageBase + function->BeginAddress : 0, text, sizeof text);
        names.emplace_back(text, n);
    }
    return names;
}

}  // namespace vthost
