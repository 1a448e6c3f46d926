// Opening a sound file for reading, once (a pipe cannot be opened twice):
// the libsndfile handle and what vthost can hold of the file. A stream (the
// standard input, a FIFO) is read as it comes where libsndfile can, else
// read whole into a temporary file first.
#pragma once

#include <sndfile.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "vthost/sound/AudioFile.h"
#include "vthost/sound/StreamTee.h"

namespace vthost {

// An open libsndfile handle, closed when the scope ends.
class SoundFile {
public:
    SoundFile(const std::filesystem::path& path, int mode, SF_INFO& info)
        : file_(sf_open(path.string().c_str(), mode, &info))
    {
    }
    // Takes fd over: it is closed with the file, or at once when it cannot be opened.
    SoundFile(int fd, int mode, SF_INFO& info) : file_(fd >= 0 ? sf_open_fd(fd, mode, &info, SF_TRUE) : nullptr) {}
    ~SoundFile() { close(); }
    SoundFile(const SoundFile&) = delete;
    SoundFile& operator=(const SoundFile&) = delete;

    SNDFILE* get() const { return file_; }
    // sf_close's result; 0 when already closed.
    int close()
    {
        const int result = file_ != nullptr ? sf_close(file_) : 0;
        file_ = nullptr;
        return result;
    }

private:
    SNDFILE* file_;
};

// An input as opened: the libsndfile handle and, for a stream read as it
// comes, the tee under it and the FIFO it was opened from; closed in that order.
struct OpenedSound {
    int fifo = -1;
    std::unique_ptr<StreamTee> tee;
    std::unique_ptr<SoundFile> file;
    OpenedSound() = default;
    OpenedSound(const OpenedSound&) = delete;
    OpenedSound& operator=(const OpenedSound&) = delete;
    ~OpenedSound()
    {
        file.reset();
        tee.reset();
        if (fifo >= 0) ::close(fifo);
    }
};

// Opens path and checks what vthost can hold of it; sf is libsndfile's
// account of it. Throws AudioFileError.
AudioFileInfo openForReading(const std::filesystem::path& path, SF_INFO& sf, OpenedSound& sound);

}  // namespace vthost
