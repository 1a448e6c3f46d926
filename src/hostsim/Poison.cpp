/*
 * Builds per-sample poison patterns, fills memory with them and counts how many samples still hold
 * them. poisonSample chooses the pattern, Poison keeps it for block work, and the free functions
 * wrap these for single calls. FloatPoison moves the float pattern past values the render has
 * read, and GuardedBuffer surrounds the frames with poison to reveal writes outside them.
 * Comparisons work on bytes or integer words, since a NaN compared as a float never equals itself.
 */
#include "hostsim/Poison.h"

#include <algorithm>
#include <cstring>

namespace hostsim {

namespace {

constexpr unsigned char kBytePoison = 0xa5;

}  // namespace

std::vector<unsigned char> poisonSample(SampleType type)
{
    switch (type) {
    case SampleType::Float32: {
        std::vector<unsigned char> bytes(4);
        std::memcpy(bytes.data(), &kFloatPoisonBits, 4);
        return bytes;
    }
    case SampleType::Int16: {
        const int16_t value = INT16_MIN;
        std::vector<unsigned char> bytes(2);
        std::memcpy(bytes.data(), &value, 2);
        return bytes;
    }
    case SampleType::Int8: return {0x80};
    }
    return {kBytePoison};
}

std::vector<unsigned char> poisonSample(int16_t format, int16_t bytesPerSample)
{
    if (const std::optional<SampleType> type = sampleTypeOf(format, bytesPerSample)) return poisonSample(*type);
    // A width of zero or less still yields one byte, so the sample is never empty and dividing by
    // its size stays valid.
    return std::vector<unsigned char>(std::size_t(bytesPerSample > 0 ? bytesPerSample : 1), kBytePoison);
}

bool isPoison(int16_t format, int16_t bytesPerSample, const unsigned char* p)
{
    const std::vector<unsigned char> poison = poisonSample(format, bytesPerSample);
    return std::memcmp(p, poison.data(), poison.size()) == 0;
}

bool isPoison(SampleType type, const unsigned char* p)
{
    return isPoison(soundFormatOf(type), bytesPerSampleOf(type), p);
}

std::vector<unsigned char> poisonedBuffer(int16_t format, int16_t bytesPerSample, std::size_t size)
{
    const Poison poison(format, bytesPerSample);
    std::vector<unsigned char> buffer(size);
    poison.fill(buffer.data(), int64_t(size));
    // The bytes of a last partial sample too.
    const std::size_t sampleBytes = poison.sample().size();
    // For 10 bytes of 4-byte samples, fill covers 8 and this loop writes bytes 8 and 9 from the
    // start of the pattern.
    for (std::size_t i = size / sampleBytes * sampleBytes; i < size; ++i) buffer[i] = poison.sample()[i % sampleBytes];
    return buffer;
}

int64_t countPoison(int16_t format, int16_t bytesPerSample, const unsigned char* p, std::size_t size)
{
    if (bytesPerSample <= 0) return 0;
    return Poison(format, bytesPerSample).count(p, int64_t(size));
}

Poison Poison::float32(uint32_t bits)
{
    // The constructor provides a four-byte sample, whose bits are then replaced.
    Poison poison(SoundFormatFloat, 4);
    std::memcpy(poison.sample_.data(), &bits, 4);
    return poison;
}

void Poison::fill(unsigned char* p, int64_t bytes) const
{
    const std::size_t size = sample_.size();
    // A pattern of equal bytes goes through memset, which also covers a trailing partial sample;
    // the copying path below leaves one untouched.
    if (size == 1 || std::all_of(sample_.begin(), sample_.end(), [&](unsigned char b) { return b == sample_[0]; })) {
        std::memset(p, sample_[0], std::size_t(bytes));
        return;
    }
    // Doubling copies: a pass over memory whatever the sample size.
    const std::size_t total = std::size_t(bytes) / size * size;
    if (total == 0) return;
    std::memcpy(p, sample_.data(), size);
    // Each pass copies what is already filled, so source and target never overlap. For 4-byte
    // samples and 20 bytes, the filled length goes 4, 8, 16, 20.
    for (std::size_t done = size; done < total;) {
        const std::size_t n = std::min(done, total - done);
        std::memcpy(p + done, p, n);
        done += n;
    }
}

bool Poison::matches(const unsigned char* p) const { return std::memcmp(p, sample_.data(), sample_.size()) == 0; }

int64_t Poison::count(const unsigned char* p, int64_t bytes) const
{
    switch (sample_.size()) {
    case 1: return std::count(p, p + bytes, sample_[0]);
    case 2: return countWords<uint16_t>(p, bytes);
    case 4: return countWords<uint32_t>(p, bytes);
    default: break;
    }
    int64_t n = 0;
    // Other widths, such as 3 bytes, are compared sample by sample; a partial sample at the end is
    // not counted.
    for (int64_t i = 0; i + int64_t(sample_.size()) <= bytes; i += int64_t(sample_.size())) n += matches(p + i) ? 1 : 0;
    return n;
}

template <typename Word>
int64_t Poison::countWords(const unsigned char* p, int64_t bytes) const
{
    Word poison;
    std::memcpy(&poison, sample_.data(), sizeof poison);
    int64_t n = 0;
    const int64_t words = bytes / int64_t(sizeof(Word));
    for (int64_t i = 0; i < words; ++i) {
        Word w;
        // Copied out because p need not be aligned for Word.
        std::memcpy(&w, p + i * int64_t(sizeof(Word)), sizeof w);
        n += w == poison ? 1 : 0;
    }
    return n;
}

bool FloatPoison::noteRead(const unsigned char* p, int64_t count)
{
    for (int64_t i = 0; i < count; ++i) {
        uint32_t bits;
        std::memcpy(&bits, p + 4 * i, 4);
        if (bits < kFloatPoisonBits || bits > 0x7fffffffu) continue;
        // The table is allocated at the first such NaN: 31878 words, about 255 KB, so renders that
        // read none do not pay for it.
        if (seen_.empty()) seen_.resize(((0x7fffffffu - kFloatPoisonBits) >> 6) + 1);
        const uint32_t bit = bits - kFloatPoisonBits;
        seen_[bit >> 6] |= uint64_t(1) << (bit & 63);
    }
    const uint32_t before = bits_;
    // Moves only if the current poison was read. Reading 0x7fe0deae first just marks it and
    // returns false; reading 0x7fe0dead later skips both, moves the poison to 0x7fe0deaf and
    // returns true.
    while (!seen_.empty() && bits_ < 0x7fffffffu) {
        const uint32_t bit = bits_ - kFloatPoisonBits;
        if ((seen_[bit >> 6] & (uint64_t(1) << (bit & 63))) == 0) break;
        ++bits_;
    }
    return bits_ != before;
}

GuardedBuffer::GuardedBuffer(int64_t frameBytes, int64_t guardFrames)
    : frameBytes_(frameBytes), guardBytes_(std::max<int64_t>(guardFrames, 0) * frameBytes)
{
}

// The rear guard's position depends on the frame count, so fillGuards has to run again after a
// change of size. With 8-byte frames, 4 guard frames and 100 frames, the buffer needs 800 + 2 * 32
// = 864 bytes.
void GuardedBuffer::resize(int64_t frames)
{
    frames_ = std::max<int64_t>(frames, 0);
    const std::size_t size = std::size_t(frames_ * frameBytes_ + 2 * guardBytes_);
    if (bytes_.size() < size) bytes_.resize(size);
}

void GuardedBuffer::fillGuards(const Poison& poison)
{
    poison.fill(bytes_.data(), guardBytes_);
    poison.fill(data() + bytes(), guardBytes_);
}

// Needs the same poison that fillGuards was given, or untouched samples count as changed. A stray
// write of exactly the poison value does not show.
int64_t GuardedBuffer::guardChanges(const Poison& poison) const
{
    const int64_t sampleBytes = int64_t(poison.sample().size());
    const int64_t guardSamples = guardBytes_ / sampleBytes;
    return 2 * guardSamples - poison.count(bytes_.data(), guardBytes_) - poison.count(data() + bytes(), guardBytes_);
}

}  // namespace hostsim
