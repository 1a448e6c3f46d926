/*
 * Supplies the Windows calls behind OutputFile. openUnnamed fails, so each file starts under a
 * hidden name from createHidden and commit goes straight to the rename. Paths cross the call table
 * as UTF-8 and become wide again before a system call; failures are reported through errno, as
 * OutputFile expects.
 */
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <random>
#include <system_error>

#include "vthost/output/OutputFile.h"
#include "vthost/output/OutputFilePlatform.h"

namespace vthost {

namespace {

// Undoes callPath. Going through char8_t marks the bytes as UTF-8; a plain char string would be
// read in the process's code page.
std::filesystem::path fromCallPath(const char* path)
{
    const std::string text = path;
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

// Windows has no file without a name: every output takes a hidden one.
int openUnnamed(const char*, unsigned)
{
    errno = ENOTSUP;
    return -1;
}

long writeBytes(int fd, const void* bytes, std::size_t size)
{
    // The count is an unsigned int and the result a signed one, so a call takes at most 0x40000000
    // bytes, which fits both. OutputFile::write loops for the rest: three times that size needs at
    // least three calls.
    return long(_write(fd, bytes, unsigned(size > 0x40000000u ? 0x40000000u : size)));
}

int linkUnnamed(int, const char*)
{
    errno = ENOTSUP;
    return -1;
}

int renameOnto(const char* from, const char* to)
{
    // Without the replace flag the move would fail whenever the target exists.
    if (MoveFileExW(fromCallPath(from).c_str(), fromCallPath(to).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0)
        return 0;
    // MoveFileExW does not set errno, so its error is translated for commit's message.
    errno = GetLastError() == ERROR_ACCESS_DENIED ? EACCES : EIO;
    return -1;
}

// MOVEFILE_WRITE_THROUGH has the new name on disk when the rename returns.
int syncDirectory(const char*) { return 0; }

std::string suffix()
{
    static std::mt19937_64 generator{std::random_device{}()};
    // One case only, since Windows file names ordinarily ignore case.
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string text(6, 'x');
    for (char& c : text) c = kLetters[generator() % (sizeof kLetters - 1)];
    return text;
}

}  // namespace

OutputFileCalls& outputFileCalls()
{
    static OutputFileCalls calls{openUnnamed, writeBytes, _commit, _close, linkUnnamed, renameOnto, syncDirectory};
    return calls;
}

namespace platform {

std::string errnoText(int error) { return std::error_code(error, std::generic_category()).message(); }

unsigned outputMode(const std::filesystem::path& target, std::string& refused)
{
    const DWORD attributes = GetFileAttributesW(target.c_str());
    // A missing target yields INVALID_FILE_ATTRIBUTES, which has every bit set, so it is ruled out
    // before the read-only bit is tested.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0)
        refused = errnoText(EACCES);
    return _S_IREAD | _S_IWRITE;
}

int createHidden(const std::filesystem::path& directory, const std::string& base, std::filesystem::path& name)
{
    for (int tries = 0; tries < 16; ++tries) {
        const std::filesystem::path candidate = hiddenName(directory, base);
        // _O_EXCL makes an existing name fail with EEXIST, which draws another, up to 16 times;
        // other errors end the search. _O_BINARY keeps line feeds from being written as CR LF.
        const int fd = _wopen(candidate.c_str(), _O_CREAT | _O_EXCL | _O_RDWR | _O_BINARY | _O_NOINHERIT,
                              _S_IREAD | _S_IWRITE);
        if (fd >= 0) {
            name = candidate;
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    return -1;
}

std::filesystem::path hiddenName(const std::filesystem::path& directory, const std::string& base)
{
    return (directory.empty() ? std::filesystem::path(".") : directory) / ("." + base + ".vthost-" + suffix());
}

void setMode(int, unsigned) {}

bool standardOutputIsTerminal() { return _isatty(1) != 0; }

int standardOutput()
{
    // In text mode the runtime would turn each line feed into CR LF and garble binary output.
    _setmode(1, _O_BINARY);
    return 1;
}

std::string callPath(const std::filesystem::path& path) { return shownPath(path); }

bool removeFile(const std::filesystem::path& path)
{
    std::error_code ec;
    return std::filesystem::remove(path, ec);
}

}  // namespace platform

}  // namespace vthost
