/*
 * Lists the process's modules through the Windows process API and redirects their imports by
 * rewriting the import address tables in memory. The constructor hands each accepted module to
 * patchModule, which reads names from one thunk array, writes to the parallel one and saves the
 * old pointers. The destructor writes them back, so the patched modules must still be loaded then.
 */
#include <windows.h>
#include <psapi.h>

#include "vthost/validate/harness/ImportSlots.h"

namespace vthost::validate {

namespace {

std::string pathOf(HMODULE module)
{
    wchar_t wide[MAX_PATH];
    const DWORD length = GetModuleFileNameW(module, wide, MAX_PATH);
    if (length == 0) return "";
    // The first call measures, the second fills. Passing the length keeps the terminator out of
    // the count, so path gets exactly the UTF-8 bytes.
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide, int(length), nullptr, 0, nullptr, nullptr);
    std::string path(std::size_t(size > 0 ? size : 0), '\0');
    if (size > 0) WideCharToMultiByte(CP_UTF8, 0, wide, int(length), path.data(), size, nullptr, nullptr);
    return path;
}

std::vector<HMODULE> moduleHandles()
{
    std::vector<HMODULE> modules(256);
    DWORD needed = 0;
    for (;;) {
        if (!EnumProcessModules(GetCurrentProcess(), modules.data(), DWORD(modules.size() * sizeof(HMODULE)), &needed))
            return {};
        // needed is in bytes and covers all modules even when the buffer was short: with 8-byte
        // handles, 300 modules need 2400 against 2048, so the list grows to 300 and is asked for
        // again.
        if (needed <= modules.size() * sizeof(HMODULE)) break;
        modules.resize(needed / sizeof(HMODULE));
    }
    modules.resize(needed / sizeof(HMODULE));
    return modules;
}

// Points every slot of module's import address table whose import by name
// replacementOf gives a function for at that function.
void patchModule(HMODULE module, ImportPatch::Replacement replacementOf, std::vector<std::pair<void**, void*>>& saved)
{
    const auto* base = reinterpret_cast<const unsigned char*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    if (dos->e_magic != IMAGE_DOS_SIGNATURE) return;
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    if (nt->Signature != IMAGE_NT_SIGNATURE) return;
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (dir.VirtualAddress == 0 || dir.Size == 0) return;
    for (const auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); d->Name != 0;
         ++d) {
        // Without the separate name table the names are gone, as the loader has overwritten the
        // other array with addresses.
        if (d->OriginalFirstThunk == 0) continue;
        const auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + d->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(const_cast<unsigned char*>(base) + d->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            // An import by ordinal carries a number and no name to match.
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            void** slot = reinterpret_cast<void**>(&slots->u1.Function);
            void* replacement = replacementOf(reinterpret_cast<const char*>(byName->Name), *slot);
            if (replacement == nullptr) continue;
            DWORD was = 0;
            // A slot whose page cannot be made writable is neither changed nor saved.
            if (!VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &was)) continue;
            saved.push_back({slot, *slot});
            *slot = replacement;
            // Gives the page its former protection back; the call needs somewhere to write the old
            // one, hence was again.
            VirtualProtect(slot, sizeof *slot, was, &was);
        }
    }
}

}  // namespace

std::vector<LoadedModule> loadedModules()
{
    std::vector<LoadedModule> loaded;
    for (HMODULE module : moduleHandles()) {
        MODULEINFO info{};
        // A module that cannot be queried, perhaps unloaded since it was listed, is left out.
        if (!GetModuleInformation(GetCurrentProcess(), module, &info, sizeof info)) continue;
        const uintptr_t start = reinterpret_cast<uintptr_t>(info.lpBaseOfDll);
        loaded.push_back({start, start + info.SizeOfImage, module == GetModuleHandleW(nullptr) ? "" : pathOf(module)});
    }
    return loaded;
}

ImportPatch::ImportPatch(Replacement replacementOf, ModuleFilter patchThis)
{
    for (HMODULE module : moduleHandles())
        if (patchThis(module == GetModuleHandleW(nullptr) ? "" : pathOf(module))) patchModule(module, replacementOf, saved_);
    if (saved_.empty()) problem_ = "no module imports any of the watched functions";
}

ImportPatch::~ImportPatch()
{
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
        DWORD was = 0;
        if (!VirtualProtect(it->first, sizeof(void*), PAGE_READWRITE, &was)) continue;
        *it->first = it->second;
        VirtualProtect(it->first, sizeof(void*), was, &was);
    }
}

}  // namespace vthost::validate
