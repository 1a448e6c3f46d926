// The loaded modules of this process and their import slots (ELF: the
// global offset table entries the dynamic linker fills with the addresses of
// functions other modules define; PE: the import address table), so that
// calls a module makes to another can be redirected to a wrapper and put
// back afterwards (ImportSlotsElf.cpp, ImportSlotsPe.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vthost::validate {

// One loaded module: the addresses its image spans, and its path ("" for
// the executable).
struct LoadedModule {
    uintptr_t start = 0;
    uintptr_t end = 0;
    std::string path;
};
std::vector<LoadedModule> loadedModules();

// While one lives, every import slot of the modules that patchModule
// accepts, for a symbol replacementOf gives a function for, holds that
// function; the destructor puts back what the slots held. replacementOf
// is told what the slot holds (ELF: perhaps the lazy binder's stub).
class ImportPatch {
public:
    using Replacement = void* (*)(const char* symbol, void* current);
    using ModuleFilter = bool (*)(const std::string& path);
    ImportPatch(Replacement replacementOf, ModuleFilter patchModule);
    ~ImportPatch();
    ImportPatch(const ImportPatch&) = delete;
    ImportPatch& operator=(const ImportPatch&) = delete;

    // The slots redirected.
    std::size_t slots() const { return saved_.size(); }
    // Why none could be, "" when that is not the case.
    const std::string& problem() const { return problem_; }

private:
    std::vector<std::pair<void**, void*>> saved_;
    // ELF: page ranges of relocation-read-only memory the slots lie in.
    std::vector<std::pair<uintptr_t, uintptr_t>> readOnly_;
    std::string problem_;
};

}  // namespace vthost::validate
