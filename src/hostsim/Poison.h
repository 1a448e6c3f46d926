// The poison values the render driver fills a buffer with before it hands
// it to the effect, so that a sample left unwritten or a write outside the
// span it was given shows.
//
// Poison values: float32 a quiet NaN, 0x7fe0dead or, once the render has
// read that from the layer, the lowest one above it not read; int16 -32768
// and int8 -128, which the effect's conversion never produces; any other
// (format, bytesPerSample) pair the byte 0xa5 in every byte.
#pragma once

#include <cstdint>
#include <vector>

#include "hostsim/SampleType.h"

namespace hostsim {

inline constexpr uint32_t kFloatPoisonBits = 0x7fe0deadu;

// The first poison value of one sample of the pair, bytesPerSample bytes:
// what renderLayer's output holds where no span wrote.
std::vector<unsigned char> poisonSample(int16_t format, int16_t bytesPerSample);
std::vector<unsigned char> poisonSample(SampleType type);
// Whether the bytes of one sample at p equal the poison value.
bool isPoison(int16_t format, int16_t bytesPerSample, const unsigned char* p);
bool isPoison(SampleType type, const unsigned char* p);

// size bytes of the poison, sample after sample: a buffer as handed to the effect.
std::vector<unsigned char> poisonedBuffer(int16_t format, int16_t bytesPerSample, std::size_t size);
// The whole samples among size bytes at p that hold the poison.
int64_t countPoison(int16_t format, int16_t bytesPerSample, const unsigned char* p, std::size_t size);

// One sample's poison value, and whole blocks filled with it and compared
// against it.
class Poison {
public:
    Poison(int16_t format, int16_t bytesPerSample) : sample_(poisonSample(format, bytesPerSample)) {}
    static Poison float32(uint32_t bits);

    const std::vector<unsigned char>& sample() const { return sample_; }
    void fill(unsigned char* p, int64_t bytes) const;
    bool matches(const unsigned char* p) const;
    // Samples of bytes at p that hold the poison.
    int64_t count(const unsigned char* p, int64_t bytes) const;

private:
    template <typename Word>
    int64_t countWords(const unsigned char* p, int64_t bytes) const;

    std::vector<unsigned char> sample_;
};

// The float poison of one render. The effect's state carries what it read
// into later outputs, so a value once read is never the poison again: the
// NaNs at and above the first poison that the render reads are marked, and
// the poison moves up to the lowest one not read.
class FloatPoison {
public:
    uint32_t bits() const { return bits_; }
    // Marks such NaNs among the count float samples at p; true if the
    // poison was among them and has moved.
    bool noteRead(const unsigned char* p, int64_t count);

private:
    std::vector<uint64_t> seen_;  // a bit per NaN from the first poison up, once one was read
    uint32_t bits_ = kFloatPoisonBits;
};

// Frames of samples framed by poisoned guard frames on both sides, reused
// from one command to the next; it only grows.
class GuardedBuffer {
public:
    GuardedBuffer(int64_t frameBytes, int64_t guardFrames);

    void resize(int64_t frames);
    unsigned char* data() { return bytes_.data() + guardBytes_; }
    const unsigned char* data() const { return bytes_.data() + guardBytes_; }
    int64_t frames() const { return frames_; }
    int64_t bytes() const { return frames_ * frameBytes_; }

    void fillGuards(const Poison& poison);
    // Guard samples no longer poisoned.
    int64_t guardChanges(const Poison& poison) const;

private:
    int64_t frameBytes_;
    int64_t guardBytes_;
    int64_t frames_ = 0;
    std::vector<unsigned char> bytes_;
};

}  // namespace hostsim
