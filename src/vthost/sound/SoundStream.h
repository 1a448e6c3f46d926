// A sound file written to a stream that cannot seek back (a pipe, the
// standard output): its length is known before the first frame, so its
// header goes first, as it will read once every frame is written, and each
// frame follows as soon as it is written. The header waits for the first
// frame (or the close of a file of none): a run that fails before it
// leaves the stream empty. libsndfile writes through virtual
// I/O; the header it writes on closing must be the one sent.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <functional>
#include <string>

#include "vthost/output/OutputFile.h"

namespace vthost {

class SoundStream {
public:
    // A file of sf's format holding frames frames, written to out; configure
    // makes the settings that shape its header (speaker positions, an
    // encoder's quality), which must not depend on the samples (no PEAK
    // chunk). Throws AudioFileError (Unwritable).
    SoundStream(OutputFile& out, SF_INFO sf, int64_t frames, const std::function<void(SNDFILE*)>& configure);
    ~SoundStream();
    SoundStream(const SoundStream&) = delete;
    SoundStream& operator=(const SoundStream&) = delete;

    SNDFILE* file() const { return file_; }
    // Closes the file: "" when the stream holds what its header says, else why.
    std::string close();

    // What libsndfile's virtual I/O calls, for the callbacks.
    struct Position {
        OutputFile* out = nullptr;
        int64_t at = 0;          // where libsndfile is
        int64_t headerBytes = 0; // the header sent first
        int64_t sent = 0;        // bytes sent after it
        int64_t end = 0;         // the file's length so far
        std::string header;      // the bytes libsndfile writes inside the header
        const std::string* unsent = nullptr;  // the header to send before the first byte after it
        std::string problem;     // the first failure
    };

private:
    Position position_;
    std::string sentHeader_;
    SNDFILE* file_ = nullptr;
};

}  // namespace vthost
