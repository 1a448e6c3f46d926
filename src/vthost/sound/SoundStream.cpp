/*
 * Lets libsndfile write to an output that only moves forward, by running it twice over the same
 * callbacks. The dry run in headerFor captures the header of the finished file; the real run keeps
 * writes inside the header in memory and passes later bytes on in order. Position carries each
 * run's state between the callbacks. close then compares the header libsndfile ended up with
 * against the one already sent.
 */
#include "vthost/sound/SoundStream.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "vthost/sound/AudioFileSndfile.h"

namespace vthost {

namespace {

using Position = SoundStream::Position;

// Keeps what is written inside the header; past it, bytes in order go to
// the stream, or nowhere in the dry run that makes the header.
sf_count_t writeBytes(const void* bytes, sf_count_t count, void* user)
{
    Position& p = *static_cast<Position*>(user);
    const char* from = static_cast<const char*>(bytes);
    const sf_count_t asked = count;
    // A write may straddle the header's end: with headerBytes 44, 10 bytes at 40 put 4 in the
    // header and leave 6 for the stream.
    if (p.at < p.headerBytes) {
        const int64_t end = std::min<int64_t>(p.at + count, p.headerBytes);
        if (int64_t(p.header.size()) < end) p.header.resize(std::size_t(end));
        std::memcpy(p.header.data() + p.at, from, std::size_t(end - p.at));
        from += end - p.at;
        count -= end - p.at;
        p.at = end;
    }
    if (count > 0 && p.out != nullptr) {
        // Bytes already sent cannot be replaced, so the position must be exactly where the last
        // send stopped.
        if (p.at != p.headerBytes + p.sent) {
            if (p.problem.empty()) p.problem = "libsndfile wrote out of order, at byte " + std::to_string(p.at);
            return 0;
        }
        std::string why;
        if (p.unsent != nullptr && !p.out->write(*p.unsent, why)) {
            if (p.problem.empty()) p.problem = why;
            return 0;
        }
        // Cleared only once the header is out, so it goes exactly once.
        p.unsent = nullptr;
        if (!p.out->write(std::string_view(from, std::size_t(count)), why)) {
            if (p.problem.empty()) p.problem = why;
            return 0;
        }
        p.sent += count;
    }
    p.at += count;
    p.end = std::max(p.end, p.at);
    // The full count, since count has lost the part kept in the header.
    return asked;
}

sf_count_t length(void* user) { return static_cast<Position*>(user)->end; }

sf_count_t seek(sf_count_t offset, int whence, void* user)
{
    Position& p = *static_cast<Position*>(user);
    // Moves only the position, never the output, which lets libsndfile return to rewrite its
    // header.
    p.at = whence == SEEK_SET ? offset : whence == SEEK_CUR ? p.at + offset : length(user) + offset;
    return p.at;
}

sf_count_t readNothing(void*, sf_count_t, void*) { return 0; }

sf_count_t tell(void* user) { return static_cast<Position*>(user)->at; }

SF_VIRTUAL_IO kStreamIo{length, seek, readNothing, writeBytes, tell};

SNDFILE* openStream(SF_INFO& sf, Position& p, const std::function<void(SNDFILE*)>& configure)
{
    SNDFILE* file = sf_open_virtual(&kStreamIo, SFM_WRITE, &sf, &p);
    // Applied before any frame and in both runs, so that both headers come from the same settings.
    if (file != nullptr) configure(file);
    return file;
}

// The header of a file of frames frames: made by a run that writes only its
// last frame, whose bytes go nowhere.
std::string headerFor(SF_INFO sf, int64_t frames, const std::function<void(SNDFILE*)>& configure, int64_t& bytes,
                      std::string& why)
{
    Position dry;
    dry.headerBytes = INT64_MAX;  // until the header is written
    SNDFILE* file = openStream(sf, dry, configure);
    if (file == nullptr) {
        why = sndfileError(nullptr);
        return "";
    }
    // Opening and configuring have written just the header, so the position is its length.
    bytes = dry.at;
    dry.headerBytes = bytes;
    // For 48000 frames, seeking to 47999 and writing one frame gives the header its full length
    // without the rest.
    if (frames > 0) {
        const std::vector<double> last(std::size_t(sf.channels), 0.0);
        if (sf_seek(file, frames - 1, SEEK_SET) != frames - 1 || sf_writef_double(file, last.data(), 1) != 1)
            why = "cannot make the header: " + sndfileError(file);
    }
    // Closing completes the header, so it must come before the copy is taken.
    sf_close(file);
    return dry.header.substr(0, std::size_t(bytes));
}

}  // namespace

SoundStream::SoundStream(OutputFile& out, SF_INFO sf, int64_t frames, const std::function<void(SNDFILE*)>& configure)
{
    std::string why;
    int64_t headerBytes = 0;
    sentHeader_ = headerFor(sf, frames, configure, headerBytes, why);
    if (why.empty()) {
        position_.out = &out;
        position_.headerBytes = headerBytes;
        file_ = openStream(sf, position_, configure);
        if (file_ == nullptr)
            why = sndfileError(nullptr);
        else if (position_.at != headerBytes)
            why = "its header came out " + std::to_string(position_.at) + " bytes long, not " +
                  std::to_string(headerBytes);
    }
    // Sent before the first frame; the file's own first write stays in the header's place.
    position_.unsent = &sentHeader_;
    // The destructor does not run when a constructor throws, so the file is closed here.
    if (!why.empty()) {
        if (file_ != nullptr) sf_close(file_);
        file_ = nullptr;
        fail(AudioFileError::Kind::Unwritable, out.path(), why);
    }
}

SoundStream::~SoundStream()
{
    // Closing can still call the callbacks, so out must outlive this object.
    if (file_ != nullptr) sf_close(file_);
}

std::string SoundStream::close()
{
    // Closed before the checks below, since this may write remaining bytes and the final header.
    const int closed = sf_close(file_);
    file_ = nullptr;
    std::string why;
    // With no byte past the header, writeBytes never sent it, so an empty file's header goes out
    // here.
    if (position_.problem.empty() && position_.unsent != nullptr && !position_.out->write(*position_.unsent, why))
        position_.problem = why;
    position_.unsent = nullptr;
    // Reported ahead of libsndfile's code because it names the first failure.
    if (!position_.problem.empty()) return position_.problem;
    if (closed != 0) return sf_error_number(closed);
    if (position_.header.substr(0, std::size_t(position_.headerBytes)) != sentHeader_)
        return "the frames written are not those its header, sent first, promised";
    return "";
}

}  // namespace vthost
