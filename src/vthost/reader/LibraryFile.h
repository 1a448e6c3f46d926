// A plug-in library read from its file, without loading it: which kind of
// file it is, its registration resource's bytes, its exports and imports.
// This is what `vthost info` prints first and what checks build on.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "vthost/reader/ByteView.h"
#include "vthost/reader/ExportedSymbol.h"

namespace vthost::reader {

// Where the host looks for the registration: a PE resource of type "PIPL",
// identifier 16000, language 1033; in an ELF library, a section of its own.
inline constexpr char16_t kPeResourceType[] = u"PIPL";
inline constexpr uint16_t kPeResourceId = 16000;
inline constexpr uint16_t kPeResourceLanguage = 1033;
inline constexpr char kElfSectionName[] = ".vt_pipl";

inline constexpr char kEntryPointExport[] = "FilterMain";
inline constexpr char kRegistrationExport[] = "PluginDataEntryFunction";

// Larger files are refused rather than read into memory.
inline constexpr uint64_t kMaxFileSize = uint64_t(512) << 20;

enum class LibraryFormat { Pe, Elf };

struct LibraryContents {
    LibraryFormat format = LibraryFormat::Elf;
    uint16_t machine = 0;
    bool sharedLibrary = false;          // a DLL, an ELF shared object
    std::string registrationLocation;    // where the registration was found, for people
    std::vector<uint8_t> registration;   // the registration resource's bytes
    std::vector<ExportedSymbol> exports;
    std::vector<std::string> imports;    // PE: imported DLLs; ELF: needed libraries
    std::string version;                 // PE: the version resource described; "" without one
};

// The whole file; FileUnreadable when missing, unreadable, not a regular
// file or larger than kMaxFileSize.
std::vector<uint8_t> readFile(const std::filesystem::path& path);

// NotALibrary, Unsupported, Malformed or NoRegistration on failure.
LibraryContents readLibrary(Bytes file);

// "PE32+ DLL" / "ELF64 shared object" and the like.
std::string describeFormat(const LibraryContents& contents);
std::string machineName(LibraryFormat format, uint16_t machine);
// Whether this process could load the library: its format and machine.
bool isNativeLibrary(const LibraryContents& contents);

// The exported names missing from the two entry points, in that order.
std::vector<std::string> missingEntryPoints(const std::vector<ExportedSymbol>& exports);
// Whether the exports are exactly the two entry points, both functions.
bool exportsExactlyEntryPoints(const std::vector<ExportedSymbol>& exports);

}  // namespace vthost::reader
