// Writes the image files the command-line tests run vthost on: a PE and an
// ELF plug-in image made byte by byte (they carry the registration and
// export the two entry points, but hold no code), one with a damaged
// registration, one cut short, and ELF images whose registration a host
// refuses: empty, of format version 2, of kind 'XXXX', naming an entry
// point the library does not export.
#include <algorithm>
#include <cstdio>
#include <string>

#include "ExpectedResource.h"
#include "SyntheticImages.h"

namespace {

bool write(const std::string& path, const vthost::testing::Buffer& bytes)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        std::perror(path.c_str());
        return false;
    }
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv)
{
    using namespace vthost::testing;
    if (argc != 2) {
        std::fprintf(stderr, "usage: vthost_write_images DIR\n");
        return 2;
    }
    const std::string dir = std::string(argv[1]) + "/";

    PeRecipe pe;
    pe.resource = expectedResource();
    const Buffer peBytes = buildPe(pe).bytes;
    ElfRecipe elf;
    elf.registration = expectedResource();
    const Buffer elfBytes = buildElf(elf).bytes;

    Buffer damaged = expectedResource();
    put32(damaged, 6, 13);  // one property more than the bytes hold
    ElfRecipe damagedElf;
    damagedElf.registration = damaged;

    const Buffer cut(peBytes.begin(), peBytes.begin() + std::ptrdiff_t(peBytes.size() / 2));

    auto elfWith = [](Buffer registration) {
        ElfRecipe recipe;
        recipe.registration = std::move(registration);
        return buildElf(recipe).bytes;
    };
    Buffer version2 = expectedResource();
    put16(version2, 0, 2);
    Buffer kindXXXX = expectedResource();
    put32(kindXXXX, 10 + 16, 0x58585858);  // the first property's value: its kind
    Buffer misnamed = expectedResource();
    const std::string entry = "FilterMain";
    const auto at = std::search(misnamed.begin(), misnamed.end(), entry.begin(), entry.end());
    if (at == misnamed.end()) return 1;
    at[entry.size() - 1] = 'e';  // "FilterMaie"

    const bool ok = write(dir + "image-plugin.vtx", peBytes) && write(dir + "image-plugin.so", elfBytes) &&
                    write(dir + "image-damaged-resource.so", buildElf(damagedElf).bytes) &&
                    write(dir + "image-cut.vtx", cut) && write(dir + "image-empty-resource.so", elfWith({})) &&
                    write(dir + "image-version-2.so", elfWith(version2)) &&
                    write(dir + "image-kind-xxxx.so", elfWith(kindXXXX)) &&
                    write(dir + "image-entry-not-exported.so", elfWith(misnamed));
    return ok ? 0 : 1;
}
