/*
 * Writes an output to a temporary file beside its target and renames it into place on commit. The
 * constructor resolves and checks the target and opens the file, unnamed if possible and hidden
 * otherwise; write appends bytes, and commit syncs, names, closes and renames. Until the rename
 * succeeds, discard can undo everything, and the destructor calls it. For "-" the bytes go
 * straight out, and commit and discard do nothing.
 */
#include "vthost/output/OutputFile.h"

#include <cerrno>
#include <system_error>

#include "vthost/output/EarlyEnd.h"
#include "vthost/output/OutputFilePlatform.h"

namespace vthost {

std::string binaryOutputRefused(const std::filesystem::path& out)
{
    return out == "-" && platform::standardOutputIsTerminal() ? "the standard output is a terminal; send it to a file or a pipe"
                                                              : "";
}

std::string shownPath(const std::filesystem::path& path)
{
    // The text comes as char8_t, which std::string does not take directly, so it is copied byte by
    // byte.
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// No destructor runs for a constructor that throws, so each failure here comes while no descriptor
// is held.
OutputFile::OutputFile(const std::filesystem::path& path) : shown_(path), target_(path)
{
    if (path == "-") {
        standardOutput_ = true;
        fd_ = platform::standardOutput();
        return;
    }
    std::error_code ec;
    // Through a link to the file it names, as writing the link would.
    if (std::filesystem::is_symlink(path, ec)) {
        // Renaming onto the link would replace the link and leave the file it names unchanged, so
        // target_ must be the resolved name.
        const std::filesystem::path named = std::filesystem::canonical(path, ec);
        if (!ec) target_ = named;
    }
    const std::filesystem::file_status status = std::filesystem::status(target_, ec);
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
        fail("exists and is no regular file");
    std::string refused;
    const unsigned mode = platform::outputMode(target_, refused);
    // Renaming would replace a file its owner made read-only; writing it would not.
    if (!refused.empty()) fail(refused);

    std::filesystem::path directory = target_.parent_path();
    if (directory.empty()) directory = ".";
    // Any failure here, not only a missing feature, leads to the hidden file below.
    fd_ = outputFileCalls().openUnnamed(platform::callPath(directory).c_str(), mode);
    if (fd_ < 0) {
        fd_ = platform::createHidden(directory, target_.filename().string(), temporary_);
        if (fd_ < 0) {
            // Building the message may change errno, so it is saved first.
            const int error = errno;
            fail("cannot create a file in " + shownPath(directory) + ": " + platform::errnoText(error));
        }
        removeOnEarlyEnd(temporary_);
    }
    // Creation alone does not settle the permissions: the umask cuts the mode given to open, and
    // mkostemp takes none.
    platform::setMode(fd_, mode);
}

OutputFile::~OutputFile() { discard(); }

void OutputFile::fail(const std::string& why) { throw OutputFileError(shownPath(shown_) + ": " + why); }

void OutputFile::discard()
{
    // After a commit the file belongs to the user, and the standard output was never ours to
    // close.
    if (standardOutput_ || committed_) return;
    if (fd_ >= 0) outputFileCalls().close(fd_);
    fd_ = -1;
    if (!temporary_.empty()) {
        platform::removeFile(temporary_);
        temporary_.clear();
        forgetOnEarlyEnd();
    }
}

bool OutputFile::write(std::string_view bytes, std::string& why)
{
    while (!bytes.empty()) {
        // With no descriptor the comma expression sets EBADF and yields -1, so the error path
        // below handles it.
        const long put = fd_ < 0 ? (errno = EBADF, -1) : outputFileCalls().write(fd_, bytes.data(), bytes.size());
        if (put < 0 && errno == EINTR) continue;
        // A write of zero bytes sets no errno and would loop for ever, so it counts as EIO.
        if (put <= 0) {
            why = (standardOutput_ ? std::string("the standard output") : shownPath(shown_)) + ": " +
                  platform::errnoText(put < 0 ? errno : EIO);
            return false;
        }
        // A write may take only part: if 4 of 10 bytes went out, the next turn offers the other 6.
        bytes.remove_prefix(std::size_t(put));
    }
    return true;
}

void OutputFile::commit()
{
    if (standardOutput_ || committed_) return;
    const OutputFileCalls& calls = outputFileCalls();
    // discard closes and removes, which may change errno, so the cause is saved before it.
    auto failed = [&] {
        const int error = errno;
        discard();
        fail(platform::errnoText(error));
    };
    if (calls.sync(fd_) != 0) failed();
    // An unnamed file is named only now, hidden, and only for as long as it takes to rename it.
    if (temporary_.empty()) {
        std::filesystem::path hidden = platform::hiddenName(target_.parent_path(), target_.filename().string());
        int linked = calls.link(fd_, platform::callPath(hidden).c_str());
        // Only a name already taken is worth another draw; with the first attempt that makes nine
        // at most.
        for (int tries = 0; linked != 0 && errno == EEXIST && tries < 8; ++tries) {
            hidden = platform::hiddenName(target_.parent_path(), target_.filename().string());
            linked = calls.link(fd_, platform::callPath(hidden).c_str());
        }
        if (linked != 0) failed();
        temporary_ = hidden;
        removeOnEarlyEnd(temporary_);
    }
    const int fd = fd_;
    // Cleared before the close, so that discard does not close the same descriptor again if this
    // one fails.
    fd_ = -1;
    if (calls.close(fd) != 0) failed();
    if (calls.rename(platform::callPath(temporary_).c_str(), platform::callPath(target_).c_str()) != 0) failed();
    temporary_.clear();
    forgetOnEarlyEnd();
    // Set before the folder is synced: if that fails, commit throws but the renamed file stays.
    committed_ = true;
    std::filesystem::path directory = target_.parent_path();
    if (directory.empty()) directory = ".";
    if (calls.syncDirectory(platform::callPath(directory).c_str()) != 0) {
        const int error = errno;
        fail("written, but its folder could not be synced, so the new name may not outlast a crash: " +
             platform::errnoText(error));
    }
}

void writeOutputFile(const std::filesystem::path& path, std::string_view bytes)
{
    OutputFile file(path);
    std::string why;
    // The throw destroys file, whose discard removes what was written.
    if (!file.write(bytes, why)) throw OutputFileError(why);
    file.commit();
}

bool writeOutputFile(const std::filesystem::path& path, std::string_view bytes, std::string& error)
{
    // Only OutputFileError becomes a false return; other exceptions, such as a failed allocation,
    // pass through.
    try {
        writeOutputFile(path, bytes);
        return true;
    } catch (const OutputFileError& e) {
        error = e.what();
        return false;
    }
}

}  // namespace vthost
