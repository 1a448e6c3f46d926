/*
 * Walks the modules that dl_iterate_phdr reports, to list their address spans or to swap function
 * pointers in their import slots. For a patch, patchOne finds a module's relocation tables through
 * its dynamic section, and patchRelocations goes through them, saves what a slot held and writes
 * the replacement. Patching carries the callbacks and pointers to the ImportPatch's own vectors
 * through the C callback's void pointer. Those vectors let the destructor undo the work, so
 * patched modules must stay loaded until then.
 */
#include <elf.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include "vthost/validate/harness/ImportSlots.h"

namespace vthost::validate {

namespace {

#if defined(__x86_64__)
constexpr uint32_t kJumpSlot = R_X86_64_JUMP_SLOT;
constexpr uint32_t kGlobalData = R_X86_64_GLOB_DAT;
#elif defined(__aarch64__)
constexpr uint32_t kJumpSlot = R_AARCH64_JUMP_SLOT;
constexpr uint32_t kGlobalData = R_AARCH64_GLOB_DAT;
#endif

using Span = std::pair<uintptr_t, uintptr_t>;

// The relocation-read-only ranges made writable while slots change.
class Writable {
public:
    explicit Writable(const std::vector<Span>& spans) : spans_(spans)
    {
        for (const Span& s : spans_) ::mprotect(reinterpret_cast<void*>(s.first), s.second - s.first, PROT_READ | PROT_WRITE);
    }
    ~Writable()
    {
        for (const Span& s : spans_) ::mprotect(reinterpret_cast<void*>(s.first), s.second - s.first, PROT_READ);
    }
    Writable(const Writable&) = delete;
    Writable& operator=(const Writable&) = delete;

private:
    // A reference, not a copy: the vector must outlive this object and keep its ranges unchanged,
    // or other pages than those opened are closed again.
    const std::vector<Span>& spans_;
};

struct Patching {
    ImportPatch::Replacement replacementOf;
    ImportPatch::ModuleFilter patchModule;
    std::vector<std::pair<void**, void*>>* saved;
    std::vector<Span>* readOnly;
};

// An entry gives a slot's offset from the module's base and a symbol index, which leads through
// the symbol table to a name in the string table.
void patchRelocations(uintptr_t base, const ElfW(Rela)* relocations, std::size_t bytes, const ElfW(Sym)* symbols,
                      const char* names, Patching& p)
{
    for (std::size_t i = 0; i < bytes / sizeof(ElfW(Rela)); ++i) {
        const ElfW(Rela)& r = relocations[i];
        const uint32_t type = uint32_t(ELF64_R_TYPE(r.r_info));
        // Just the two types used for import slots are looked at; words relocated in other ways
        // keep their value.
        if (type != kJumpSlot && type != kGlobalData) continue;
        const std::size_t symbol = std::size_t(ELF64_R_SYM(r.r_info));
        // Index 0 is ELF's undefined symbol, which has no name to look up.
        if (symbol == 0) continue;
        void** slot = reinterpret_cast<void**>(base + r.r_offset);
        void* replacement = p.replacementOf(names + symbols[symbol].st_name, *slot);
        if (replacement == nullptr) continue;
        p.saved->push_back({slot, *slot});
        *slot = replacement;
    }
}

// Returning 0 lets dl_iterate_phdr go on to the next module, also when this one is skipped;
// another value would end the walk.
int patchOne(dl_phdr_info* info, std::size_t, void* data)
{
    Patching& p = *static_cast<Patching*>(data);
    const std::string path = info->dlpi_name != nullptr ? info->dlpi_name : "";
    if (!p.patchModule(path)) return 0;
    const uintptr_t base = info->dlpi_addr;
    const ElfW(Dyn)* dynamic = nullptr;
    const uintptr_t page = uintptr_t(::sysconf(_SC_PAGESIZE));
    std::vector<Span> readOnly;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& h = info->dlpi_phdr[i];
        if (h.p_type == PT_DYNAMIC) dynamic = reinterpret_cast<const ElfW(Dyn)*>(base + h.p_vaddr);
        if (h.p_type == PT_GNU_RELRO) {
            // The pages the dynamic linker made read-only: the range's last
            // part page stays writable.
            const uintptr_t start = (base + h.p_vaddr) & ~(page - 1);
            // With 4 KiB pages, a range at 0x3d80 of 0x1300 bytes becomes 0x3000 to 0x5000; one
            // that rounds to nothing is dropped.
            const uintptr_t end = (base + h.p_vaddr + h.p_memsz) & ~(page - 1);
            if (end > start) readOnly.push_back({start, end});
        }
    }
    if (dynamic == nullptr) return 0;
    // The dynamic linker has made these addresses absolute, but for some
    // modules it leaves them relative to the base.
    const auto at = [base](ElfW(Addr) a) { return a < base ? base + a : a; };
    const ElfW(Sym)* symbols = nullptr;
    const char* names = nullptr;
    const ElfW(Rela)* plt = nullptr;
    const ElfW(Rela)* other = nullptr;
    std::size_t pltBytes = 0, otherBytes = 0;
    bool pltIsRela = true;
    // The tags come in no fixed order, so addresses and sizes are gathered first and used after
    // the loop.
    for (const ElfW(Dyn)* d = dynamic; d->d_tag != DT_NULL; ++d) {
        switch (d->d_tag) {
        case DT_SYMTAB: symbols = reinterpret_cast<const ElfW(Sym)*>(at(d->d_un.d_ptr)); break;
        case DT_STRTAB: names = reinterpret_cast<const char*>(at(d->d_un.d_ptr)); break;
        case DT_JMPREL: plt = reinterpret_cast<const ElfW(Rela)*>(at(d->d_un.d_ptr)); break;
        case DT_PLTRELSZ: pltBytes = std::size_t(d->d_un.d_val); break;
        // Entries without an addend have another size and layout, so a PLT table of that kind is
        // left alone.
        case DT_PLTREL: pltIsRela = d->d_un.d_val == DT_RELA; break;
        case DT_RELA: other = reinterpret_cast<const ElfW(Rela)*>(at(d->d_un.d_ptr)); break;
        case DT_RELASZ: otherBytes = std::size_t(d->d_un.d_val); break;
        default: break;
        }
    }
    if (symbols == nullptr || names == nullptr) return 0;
    const Writable writable(readOnly);
    if (plt != nullptr && pltIsRela) patchRelocations(base, plt, pltBytes, symbols, names, p);
    if (other != nullptr) patchRelocations(base, other, otherBytes, symbols, names, p);
    // Kept for the destructor, which has to open the same pages again.
    for (const Span& s : readOnly) p.readOnly->push_back(s);
    return 0;
}

int addModule(dl_phdr_info* info, std::size_t, void* data)
{
    LoadedModule m;
    m.path = info->dlpi_name != nullptr ? info->dlpi_name : "";
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& h = info->dlpi_phdr[i];
        if (h.p_type != PT_LOAD) continue;
        const uintptr_t start = info->dlpi_addr + h.p_vaddr;
        // An end of 0 means no segment seen yet. Segments at 0x1000 to 0x1500 and 0x3000 to 0x3800
        // give one span, 0x1000 to 0x3800, gap included.
        if (m.end == 0 || start < m.start) m.start = start;
        if (start + h.p_memsz > m.end) m.end = start + h.p_memsz;
    }
    if (m.end != 0) static_cast<std::vector<LoadedModule>*>(data)->push_back(std::move(m));
    return 0;
}

}  // namespace

std::vector<LoadedModule> loadedModules()
{
    std::vector<LoadedModule> modules;
    dl_iterate_phdr(addModule, &modules);
    return modules;
}

ImportPatch::ImportPatch(Replacement replacementOf, ModuleFilter patchModule)
{
#if defined(__x86_64__) || defined(__aarch64__)
    Patching p{replacementOf, patchModule, &saved_, &readOnly_};
    dl_iterate_phdr(patchOne, &p);
    if (saved_.empty()) problem_ = "no module imports any of the watched functions";
#else
    (void)replacementOf;
    (void)patchModule;
    problem_ = "the import slots of this processor's modules are not known to the watch";
#endif
}

ImportPatch::~ImportPatch()
{
    const Writable writable(readOnly_);
    // Backwards, so that a slot saved twice, should both tables list it, ends with the value it
    // held first.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) *it->first = it->second;
}

}  // namespace vthost::validate
