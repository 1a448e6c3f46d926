/*
 * Turns a library file into one LibraryContents record, whichever of the two formats it has.
 * readFile fetches the bytes, readLibrary picks a reader by signature, and readPe or readElf
 * copies the findings out, so the record does not depend on the caller's buffer. The registration
 * is looked up before exports and imports are decoded, so its absence is reported ahead of any
 * damage in those tables. The remaining functions judge or describe a filled record and never go
 * back to the file.
 */
#include "vthost/reader/LibraryFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

#include "vthost/reader/ElfImage.h"
#include "vthost/reader/PeImage.h"
#include "vthost/reader/VersionResource.h"

namespace vthost::reader {

std::vector<uint8_t> readFile(const std::filesystem::path& path)
{
    const std::string name = path.string();
    // The error_code overloads let failures of these queries reach the caller as ReadError, with
    // the path in the text.
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    // A missing file leaves ec clear on some systems and sets it on others; any
    // other error (a loop of links, a directory without access) says itself.
    if (ec && ec != std::errc::no_such_file_or_directory)
        throw ReadError(ErrorKind::FileUnreadable, name + ": " + ec.message());
    if (ec || !std::filesystem::exists(status))
        throw ReadError(ErrorKind::FileUnreadable, name + ": no such file");
    if (!std::filesystem::is_regular_file(status))
        throw ReadError(ErrorKind::FileUnreadable, name + ": not a regular file");
    const uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec) throw ReadError(ErrorKind::FileUnreadable, name + ": " + ec.message());
    // Checked before the buffer is allocated; a file of exactly kMaxFileSize still passes.
    if (size > kMaxFileSize)
        throw ReadError(ErrorKind::FileUnreadable, name + ": " + std::to_string(size) + " bytes is too large");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ReadError(ErrorKind::FileUnreadable, name + ": cannot open (" + std::strerror(errno) + ")");
    std::vector<uint8_t> bytes(static_cast<std::size_t>(size));
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    // A file that shrank after its size was taken is caught here; one that grew is read only up to
    // the earlier size.
    if (in.gcount() != std::streamsize(bytes.size()))
        throw ReadError(ErrorKind::FileUnreadable, name + ": read fewer bytes than its size");
    return bytes;
}

namespace {

LibraryContents readPe(Bytes file)
{
    const PeImage image(file);
    LibraryContents c;
    c.format = LibraryFormat::Pe;
    c.machine = image.machine();
    c.sharedLibrary = image.isDll();
    // A missing registration is not caught here, unlike the missing version below: it fails the
    // whole read.
    const Bytes r = image.findResource(std::u16string(kPeResourceType), kPeResourceId, kPeResourceLanguage);
    c.registration.assign(r.begin(), r.end());
    c.registrationLocation = "resource \"PIPL\" " + std::to_string(kPeResourceId) + ", language " +
                             std::to_string(kPeResourceLanguage);
    c.exports = image.exports();
    c.imports = image.importedLibraries();
    // The version is optional. NoRegistration from this lookup only means that the resource is
    // absent, and version stays empty; any other kind of ReadError still fails the read.
    try {
        const Bytes v = image.findResource(kVersionResourceType, kVersionResourceId, kPeResourceLanguage);
        c.version = describeVersionResource(decodeVersionResource(v));
    } catch (const ReadError& e) {
        if (e.kind() != ErrorKind::NoRegistration) throw;  // an image without one says nothing
    }
    return c;
}

LibraryContents readElf(Bytes file)
{
    const ElfImage image(file);
    LibraryContents c;
    c.format = LibraryFormat::Elf;
    c.machine = image.machine();
    c.sharedLibrary = image.type() == ElfImage::kTypeShared;
    const ElfSection* section = image.findSection(kElfSectionName);
    if (section == nullptr)
        throw ReadError(ErrorKind::NoRegistration, std::string("no section \"") + kElfSectionName + "\"");
    const Bytes r = image.sectionBytes(*section);
    c.registration.assign(r.begin(), r.end());
    c.registrationLocation = std::string("section \"") + kElfSectionName + "\"";
    c.exports = image.exports();
    c.imports = image.neededLibraries();
    return c;
}

}  // namespace

LibraryContents readLibrary(Bytes file)
{
    // The signatures differ in their first byte, so the order of the tests does not matter. Once
    // one matches, that reader's error stands and the other is not tried.
    if (PeImage::looksLikePe(file)) return readPe(file);
    if (ElfImage::looksLikeElf(file)) return readElf(file);
    throw ReadError(ErrorKind::NotALibrary, "not a library (neither PE nor ELF)");
}

std::string machineName(LibraryFormat format, uint16_t machine)
{
    // PE and ELF number machines separately, so the format must match as well: 62 is x86-64 only
    // in ELF. Other values are shown in hex, 183 as "machine 0xb7".
    if (format == LibraryFormat::Pe && machine == PeImage::kMachineAmd64) return "x86-64";
    if (format == LibraryFormat::Elf && machine == ElfImage::kMachineX86_64) return "x86-64";
    return "machine " + ByteView::hex(machine);
}

std::string describeFormat(const LibraryContents& c)
{
    const std::string machine = machineName(c.format, c.machine);
    if (c.format == LibraryFormat::Pe) return std::string("PE32+ ") + (c.sharedLibrary ? "DLL" : "executable") + ", " + machine;
    return std::string("ELF64 ") + (c.sharedLibrary ? "shared object" : "file (not a shared object)") + ", " + machine;
}

bool isNativeLibrary(const LibraryContents& c)
{
#if defined(_WIN32) && defined(__x86_64__)
    // The platform this program is built for decides, so the same DLL is native to a Windows build
    // and foreign to a Linux one.
    return c.format == LibraryFormat::Pe && c.machine == PeImage::kMachineAmd64 && c.sharedLibrary;
#elif defined(__linux__) && defined(__x86_64__)
    return c.format == LibraryFormat::Elf && c.machine == ElfImage::kMachineX86_64 && c.sharedLibrary;
#else
    (void)c;
    return false;
#endif
}

std::vector<std::string> missingEntryPoints(const std::vector<ExportedSymbol>& exports)
{
    std::vector<std::string> missing;
    for (const char* name : {kEntryPointExport, kRegistrationExport}) {
        // Only names are compared; an entry point exported as data counts as present here.
        const bool found = std::any_of(exports.begin(), exports.end(),
                                       [&](const ExportedSymbol& s) { return s.name == name; });
        if (!found) missing.emplace_back(name);
    }
    return missing;
}

bool exportsExactlyEntryPoints(const std::vector<ExportedSymbol>& exports)
{
    // With two exports and neither name missing, there is no room for a third name, a duplicate or
    // an export by ordinal only. FilterMain listed twice has the right size but fails the second
    // test.
    if (exports.size() != 2 || !missingEntryPoints(exports).empty()) return false;
    return std::all_of(exports.begin(), exports.end(),
                       [](const ExportedSymbol& s) { return s.kind == SymbolKind::Function; });
}

}  // namespace vthost::reader
