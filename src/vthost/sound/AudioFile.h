// Sound files for the verbs that render, read and written through
// libsndfile, a range of frames at a time or as a whole hostsim layer, in
// one of the three sample types the effect filters.
//
// Reading takes every container and encoding libsndfile decodes, known by
// its content, and converts the samples into the type asked for, through
// doubles in libsndfile's scale (an n-bit integer divided by 2^(n-1)):
// float32 as is, int16 and int8 rounded to nearest and clamped. Integer
// files of 8 or 16 bits and float files therefore read back exactly as their
// own type, and 24-bit integers exactly as float32, their own type; 32-bit
// integers and doubles are taken as float32 too, rounded; a lossy file
// (Vorbis, Opus, MP3) is decoded to float32, its own type. Writing, in the container the output's extension names, keeps the
// type: 32-bit float, 16-bit PCM, or 8-bit PCM (signed where the container
// allows, else unsigned with the same values), unless the container is
// lossy, through an OutputFile, so a failed write never leaves a partial
// file nor touches an existing one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "hostsim/RenderDriver.h"
#include "hostsim/SampleType.h"

namespace vthost {

using hostsim::SampleType;

// The containers vthost writes; Vorbis, Opus and MP3 are lossy.
enum class Container { Wav, Rf64, W64, Aiff, Caf, Flac, Vorbis, Opus, Mp3 };

const char* containerName(Container container);
bool isLossy(Container container);
// By the file name's extension (.wav, .rf64, .w64, .aif, .aiff, .caf, .flac,
// .ogg, .oga, .opus, .mp3; any case); "-", the standard output, is WAV.
std::optional<Container> containerForPath(const std::filesystem::path& path);
// "-" and the extensions containerForPath knows, for messages and help.
extern const char* const kWrittenExtensions;

class AudioFileError : public std::runtime_error {
public:
    enum class Kind {
        Unreadable,   // missing, unreadable, or no sound file libsndfile knows
        Unsupported,  // a sound file, but not one vthost reads or can write as asked
        Unwritable,   // the output cannot be created or written
    };
    AudioFileError(Kind kind, const std::string& what) : std::runtime_error(what), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

struct AudioFileInfo {
    std::string container;       // "WAV", "Ogg", "MP3", ..., else libsndfile's name of the file type
    std::string encoding;        // libsndfile's name of the sample encoding: "Signed 16 bit PCM"
    std::optional<SampleType> ownType;  // the type the file's samples are taken as by default, if any
    std::string narrowing;       // how taking them as ownType loses precision, one line; "" if it does not
    bool lossy = false;          // Vorbis, Opus or MP3, decoded to float32
    int channels = 0;
    int sampleRate = 0;          // as the decoder reports it (Opus: 48000)
    int64_t frames = 0;           // the frames the file holds, as the decoder gives them
    int64_t claimedFrames = 0;    // the frames its header claims when it holds fewer, else 0
    // Bytes after a data chunk whose header claims none (a recorder that
    // never patched its header), else 0.
    int64_t unclaimedBytes = 0;
    int64_t unclaimedFrames = 0;  // the whole frames those bytes hold
    std::vector<int> channelMap;  // libsndfile's SF_CHANNEL_MAP_* per channel, when the file names them
    // How the samples are decoded, one line each, where it matters: a lossy
    // input, an MP3 whose length libsndfile only estimated.
    std::vector<std::string> notes;
};

// What a file holds, without reading its samples. Throws AudioFileError.
AudioFileInfo probeAudioFile(const std::filesystem::path& path);

// A sound file read as one sample type, any range of frames at a time: the
// render's input, read as the effect asks for it.
class AudioFileReader : public hostsim::LayerReader {
public:
    // Opens the file once (a pipe cannot be opened twice) and reads what it
    // holds; its samples are read as its own type. The standard input ("-")
    // and a FIFO are read as they come where libsndfile can read them so
    // (WAV, AIFF), else whole into a temporary file first (a note says why).
    // Throws AudioFileError.
    explicit AudioFileReader(const std::filesystem::path& path);
    ~AudioFileReader() override;
    // Reads the samples as type, or as the file's own type when type is
    // nullopt (Unsupported if it has none of the three). Throws AudioFileError.
    void readAs(std::optional<SampleType> type);
    // Says, before the first read, that no read will go back before the
    // end of an earlier one: a stream read as it comes then keeps no copy of
    // the frames it passed (by default it keeps them in a temporary file).
    void readForwardOnly();

    const AudioFileInfo& info() const { return info_; }
    SampleType type() const { return type_; }
    SoundDesc sound() const override;
    int32_t frames() const override { return int32_t(info_.frames); }
    // why names the file and how many frames were read.
    bool read(int32_t start, int32_t count, unsigned char* to, std::string& why) override;

private:
    // Frames read ahead for reads shorter than this.
    static constexpr int32_t kReadAheadFrames = 16384;
    bool readFile(int32_t start, int32_t count, unsigned char* to, std::string& why);
    bool readStream(int32_t start, int32_t count, unsigned char* to, std::string& why);
    // Converts count frames from the file's position on into to, the position moved past them.
    bool decode(int32_t count, unsigned char* to, std::string& why);

    struct Handle;
    std::filesystem::path path_;
    std::unique_ptr<Handle> file_;
    AudioFileInfo info_;
    SampleType type_ = SampleType::Float32;
    int64_t position_ = 0;  // the file's read position in frames
    std::vector<double> doubles_;
    std::vector<short> shorts_;
    std::vector<unsigned char> ahead_;  // frames [aheadStart_, aheadStart_ + aheadFrames_) as type_
    int64_t aheadStart_ = 0;
    int64_t aheadFrames_ = 0;
};

// The file's samples as type, or as its own type when type is nullopt
// (Unsupported if it has none of the three). Throws AudioFileError.
hostsim::LayerAudio readAudioFile(const std::filesystem::path& path, std::optional<SampleType> type);

// What is to be written: the samples, their number and the input's speakers.
struct OutputRequest {
    SampleType type = SampleType::Float32;
    int channels = 0;
    int sampleRate = 0;
    int64_t frames = 0;  // decides whether a WAV must be RF64, or an AIFF is refused
    std::vector<int> channelMap;  // the input's speaker positions (SF_CHANNEL_MAP_*), or none
    std::optional<double> encoderQuality;  // a lossy encoder's quality, 0 ... 1; none: libsndfile's default
};

// How samples of a type are written into a container.
struct OutputEncoding {
    Container container;
    int sndfileFormat = 0;  // libsndfile's major | minor format
    std::string encoding;   // libsndfile's name of the encoding
    std::string note;       // why the encoding differs from the type's own, or ""
    // Speaker positions to keep (libsndfile's SF_CHANNEL_MAP_*), one per
    // channel, or none; a WAV that has them is written WAVE_FORMAT_EXTENSIBLE.
    std::vector<int> channelMap;
    std::optional<double> encoderQuality;  // set on a lossy encoder
};

// The encoding for the request written to path (by its extension): the
// container libsndfile can hold it in, speaker positions where it keeps
// them (a note where it cannot). Throws AudioFileError (Unsupported) for an
// unknown extension, a type, rate or channel count the container cannot
// hold (32-bit float in FLAC, Opus at 44100 Hz), or an AIFF past its 32-bit
// sizes, before anything is written.
OutputEncoding outputEncodingFor(const std::filesystem::path& path, const OutputRequest& request);
// The same for a file without speaker positions, of unknown length.
OutputEncoding outputEncodingFor(const std::filesystem::path& path, SampleType type, int channels, int sampleRate);

// The container a file of dataBytes bytes of samples in asked is written as:
// asked, while its sizes hold them; a WAV past 32-bit sizes as RF64; an
// AIFF past them not at all (nullopt). Lossy and 64-bit containers hold any.
std::optional<Container> containerForSize(Container asked, uint64_t dataBytes);

// Frames written in order into path's OutputFile, which commit() gives
// path's name ("-": the standard output, streamed when the frame count is
// known); destroyed uncommitted, it leaves nothing.
class AudioFileWriter : public hostsim::OutputWriter {
public:
    // Creates the output: whether path can be written is known before
    // anything is rendered. frames, when known (0 or more), is the count
    // that will be written: to the standard output the header then goes
    // first and each write as it comes, else the whole file once committed.
    // Throws AudioFileError (Unwritable).
    AudioFileWriter(const std::filesystem::path& path, const OutputEncoding& encoding, SampleType type, int channels,
                    int sampleRate, int64_t frames = -1);
    ~AudioFileWriter() override;
    AudioFileWriter(const AudioFileWriter&) = delete;
    AudioFileWriter& operator=(const AudioFileWriter&) = delete;

    // Frames [start, start + count) in the type's samples; start must be
    // where the previous write ended.
    bool write(int32_t start, int32_t count, const unsigned char* frames, std::string& why) override;
    int64_t framesWritten() const { return written_ + pendingFrames_; }
    // Closes the file and commits it to path. Throws AudioFileError (Unwritable).
    void commit();

private:
    // Writes shorter than this are gathered into blocks of it.
    static constexpr int32_t kWriteBlockFrames = 16384;
    bool flush(std::string& why);
    bool writeFile(int32_t count, const unsigned char* frames, std::string& why);

    struct Handle;
    void discard();

    std::filesystem::path path_;
    std::unique_ptr<Handle> file_;
    SampleType type_;
    int channels_;
    int64_t written_ = 0;  // frames handed to libsndfile
    std::vector<short> shorts_;
    std::vector<unsigned char> pending_;  // frames gathered, not yet handed on
    int32_t pendingFrames_ = 0;
};

// Writes the layer's frames; on failure nothing is left at path and an
// existing file there is untouched. Throws AudioFileError.
void writeAudioFile(const std::filesystem::path& path, const OutputEncoding& encoding,
                    const hostsim::LayerAudio& layer);

}  // namespace vthost
