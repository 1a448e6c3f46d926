#include "vthost/sound/AudioFileOpen.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <climits>
#include <string>
#include <system_error>
#include <vector>

#include "vthost/sound/AudioFileHeader.h"
#include "vthost/sound/AudioFileSndfile.h"
#include "vthost/sound/FileStreams.h"

namespace vthost {

namespace {

// The frames an MPEG file decodes to, counted by decoding it: without a
// gapless header libsndfile only estimates them from the bitrate. -1 when
// it cannot be read through and back to its start.
int64_t decodedFrames(SNDFILE* file, int channels)
{
    std::vector<float> block(std::size_t(kBlockFrames) * std::size_t(channels));
    int64_t frames = 0;
    for (sf_count_t got; (got = sf_readf_float(file, block.data(), kBlockFrames)) > 0;) frames += got;
    return sf_seek(file, 0, SEEK_SET) == 0 ? frames : -1;
}

// How long a FIFO may stay without a writer before the read gives up.
constexpr int kFifoWaitSeconds = 10;

// Why a stream libsndfile opened as it comes must be read whole before its
// first frame, "" when it need not: WAV and AIFF of plain integer or float
// samples are read from a pipe as from a file, once the header gives the
// length. (libsndfile reads RF64, W64 and CAF from a pipe wrongly, and
// FLAC, Ogg and MPEG not at all.)
std::string readWholeBecause(SNDFILE* file, const SF_INFO& sf)
{
    if (file == nullptr) return "libsndfile cannot open it as it comes";
    const int major = sf.format & SF_FORMAT_TYPEMASK;
    const int minor = sf.format & SF_FORMAT_SUBMASK;
    if (major != SF_FORMAT_WAV && major != SF_FORMAT_WAVEX && major != SF_FORMAT_AIFF)
        return "libsndfile reads " + inputContainerName(major) + " only from a file it can seek in";
    if (minor != SF_FORMAT_PCM_S8 && minor != SF_FORMAT_PCM_U8 && minor != SF_FORMAT_PCM_16 &&
        minor != SF_FORMAT_PCM_24 && minor != SF_FORMAT_PCM_32 && minor != SF_FORMAT_FLOAT &&
        minor != SF_FORMAT_DOUBLE)
        return "libsndfile reads \"" + formatName(minor) + "\" only from a file it can seek in";
    if (sf.frames == 0) return "its header claims no frames";
    // libsndfile logs the data chunk's size as the header gives it.
    char text[8192] = {};
    sf_command(file, SFC_GET_LOG_INFO, text, sizeof text - 1);
    const std::string log = text;
    if (major != SF_FORMAT_AIFF && log.find("\ndata : 4294967295\n") != std::string::npos)
        return "its header gives no length (data size 0xFFFFFFFF)";
    return "";
}

// Opens the stream fd (the standard input, a FIFO) as it comes when that
// can be done, else reads it whole into a temporary file first and says why
// in a note.
void openStream(int fd, const std::filesystem::path& path, SF_INFO& sf, OpenedSound& sound,
                std::vector<std::string>& notes)
{
    try {
        sound.tee = std::make_unique<StreamTee>(fd);
    } catch (const std::system_error& e) {
        fail(AudioFileError::Kind::Unreadable, path, e.code().message());
    }
    sound.file = std::make_unique<SoundFile>(sound.tee->readEnd(), SFM_READ, sf);
    const std::string because = readWholeBecause(sound.file->get(), sf);
    if (because.empty()) {
        sound.tee->stopKeeping();
        return;
    }
    sound.file.reset();
    std::string why;
    const int whole = sound.tee->spoolWhole(why);
    if (whole < 0) fail(AudioFileError::Kind::Unreadable, path, why + "; read whole first: " + because);
    sound.tee.reset();
    sf = SF_INFO{};
    sound.file = std::make_unique<SoundFile>(whole, SFM_READ, sf);
    notes.push_back("read whole into the temporary folder first: " + because);
}

}  // namespace

AudioFileInfo openForReading(const std::filesystem::path& path, SF_INFO& sf, OpenedSound& sound)
{
    sf = SF_INFO{};
    std::vector<std::string> notes;
    if (path == "-") {
        if (isatty(STDIN_FILENO) != 0)
            fail(AudioFileError::Kind::Unreadable, path, "the standard input is a terminal; pipe a sound file into it");
        struct stat status {};
        // A file given as the standard input is read as a file, from its start.
        if (fstat(STDIN_FILENO, &status) == 0 && S_ISREG(status.st_mode) && lseek(STDIN_FILENO, 0, SEEK_CUR) == 0)
            sound.file = std::make_unique<SoundFile>(fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0), SFM_READ, sf);
        else
            openStream(STDIN_FILENO, path, sf, sound, notes);
    } else {
        std::error_code ec;
        const std::filesystem::file_status status = std::filesystem::status(path, ec);
        if (ec && ec != std::errc::no_such_file_or_directory)
            fail(AudioFileError::Kind::Unreadable, path, ec.message());
        if (!std::filesystem::exists(status)) fail(AudioFileError::Kind::Unreadable, path, "no such file");
        if (std::filesystem::is_directory(status))
            fail(AudioFileError::Kind::Unreadable, path, "a directory, not a sound file");
        if (std::filesystem::is_fifo(status) || std::filesystem::is_socket(status)) {
            std::string why;
            sound.fifo = openFifo(path, kFifoWaitSeconds, why);
            if (sound.fifo < 0) fail(AudioFileError::Kind::Unreadable, path, why);
            openStream(sound.fifo, path, sf, sound, notes);
        } else {
            sound.file = std::make_unique<SoundFile>(path, SFM_READ, sf);
        }
    }
    SoundFile* const file = sound.file.get();
    if (file->get() == nullptr) fail(AudioFileError::Kind::Unreadable, path, sndfileError(nullptr));

    const int major = sf.format & SF_FORMAT_TYPEMASK;
    const int minor = sf.format & SF_FORMAT_SUBMASK;
    if (sf.channels < 1 || sf.channels > INT16_MAX)
        fail(AudioFileError::Kind::Unsupported, path, std::to_string(sf.channels) + " channels");
    if (sf.samplerate < 1) fail(AudioFileError::Kind::Unsupported, path, "sample rate " + std::to_string(sf.samplerate));
    // The host counts sample frames in signed 32 bits.
    if (sf.frames < 0 || sf.frames > INT32_MAX)
        fail(AudioFileError::Kind::Unsupported, path,
             std::to_string(sf.frames) + " frames, more than the host's 32-bit sample positions reach");

    AudioFileInfo info;
    info.container = inputContainerName(major);
    info.encoding = formatName(minor);
    info.ownType = ownTypeOf(minor);
    info.narrowing = narrowingOf(minor);
    info.lossy = isLossyEncoding(minor);
    info.channels = sf.channels;
    info.sampleRate = sf.samplerate;
    info.frames = sf.frames;
    info.notes = std::move(notes);
    if (info.lossy) info.notes.push_back("lossy " + info.encoding + ": decoded to 32-bit float samples");
    if (major == SF_FORMAT_MPEG) {
        info.frames = decodedFrames(file->get(), sf.channels);
        if (info.frames < 0) fail(AudioFileError::Kind::Unreadable, path, "cannot seek back to its start");
        // With a gapless header libsndfile removes the encoder's delay and padding, and knows the length.
        if (info.frames != sf.frames)
            info.notes.push_back("no gapless header: libsndfile estimated " + std::to_string(sf.frames) +
                                 " frames, " + std::to_string(info.frames) +
                                 " decode, the encoder's delay at the start and its padding at the end included");
    }
    const HeaderClaims claims = headerClaims(file->get(), sf);
    info.claimedFrames = claims.claimedFrames;
    info.unclaimedBytes = claims.unclaimedBytes;
    info.unclaimedFrames = claims.unclaimedFrames;
    info.channelMap.resize(std::size_t(sf.channels));
    if (sf_command(file->get(), SFC_GET_CHANNEL_MAP_INFO, info.channelMap.data(),
                   int(info.channelMap.size() * sizeof(int))) != SF_TRUE)
        info.channelMap.clear();
    return info;
}


AudioFileInfo probeAudioFile(const std::filesystem::path& path)
{
    SF_INFO sf;
    OpenedSound sound;
    return openForReading(path, sf, sound);
}

}  // namespace vthost
