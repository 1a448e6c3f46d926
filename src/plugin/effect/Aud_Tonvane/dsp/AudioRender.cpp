#include "dsp/AudioRender.h"

#include <cstring>

#include "dsp/BlockSampleLoop.h"
#include "dsp/KernelChoice.h"
#include "dsp/SampleFormats.h"
#include "dsp/SequenceData.h"
#include "host/Messages.h"

namespace tonvane {

namespace {

FilterState* filterState(VtHandle handle) { return static_cast<FilterState*>(*handle); }

bool hasSamples(int64_t frames, int32_t channels) { return frames > 0 && channels > 0; }

// quality -1: the output span's bytes, copied from their place in the input.
// Only the spans and sizes are checked, since nothing is interpreted.
int32_t passThrough(const InData* in, OutData* out)
{
    const int64_t channels = in->sourceSound.channelCount;
    const int64_t bytes = in->sourceSound.bytesPerSample;
    const int64_t inStart = in->startSample;
    const int64_t inEnd = inStart + in->durationSamples;
    const int64_t outStart = out->startSample;
    const int64_t outEnd = outStart + out->durationSamples;
    if (channels < 0 || bytes < 0 || in->durationSamples < 0 || out->durationSamples < 0 ||
        outStart < inStart || outEnd > inEnd)
        return ErrBadArgument;

    const int64_t frameBytes = channels * bytes;
    const int64_t size = out->durationSamples * frameBytes;
    if (size == 0) return ErrNone;
    if (in->sourceSound.data == nullptr || out->destSound.data == nullptr) return ErrBadArgument;
    const char* source = static_cast<const char*>(in->sourceSound.data) + (outStart - inStart) * frameBytes;
    std::memmove(out->destSound.data, source, size_t(size));
    return ErrNone;
}

// The spans, counts and sample pointers of a filtering render: the output
// span starts in the input span and ends with it, within the 32-bit range.
bool spansFit(const InData* in, const OutData* out)
{
    const int32_t channels = in->sourceSound.channelCount;
    const int64_t inEnd = int64_t(in->startSample) + in->durationSamples;
    const int64_t outEnd = int64_t(out->startSample) + out->durationSamples;
    if (channels < 0 || in->durationSamples < 0 || out->durationSamples < 0) return false;
    if (out->startSample < in->startSample || outEnd != inEnd || inEnd > INT32_MAX) return false;
    if (hasSamples(in->durationSamples, channels) && in->sourceSound.data == nullptr) return false;
    if (hasSamples(out->durationSamples, channels) && out->destSound.data == nullptr) return false;
    return true;
}

int32_t withMemoryReport(const InData* in, OutData* out, int32_t err)
{
    return err == ErrOutOfMemory ? reportOutOfMemory(in, out) : err;
}

// initFilterState allocates, and the host may move the unlocked frame data
// meanwhile: the buffers are made for a record on the stack, and their fields
// go into the frame data's record, read again, afterwards.
int32_t initFrameState(const InData* in, int32_t channels)
{
    FilterState made{};
    const int32_t err = initFilterState(in, channels, &made);
    FilterState* state = filterState(in->frameData);
    state->channelCount = made.channelCount;
    for (int band = 0; band < kBandCount; ++band) {
        state->stateHandles[band] = made.stateHandles[band];
        state->stateBuffers[band] = made.stateBuffers[band];
    }
    return err;
}

template <typename Format>
int32_t runLoop(const InData* in, const OutData* out, double topFrequency, BandSettings& bands,
                FilterState* state)
{
    return runBlockSampleLoop<Format>(in, out, topFrequency, bands, state,
                                      static_cast<const typename Format::Sample*>(in->sourceSound.data),
                                      static_cast<typename Format::Sample*>(out->destSound.data));
}

}  // namespace

int32_t audioRender(InData* in, OutData* out, ParamList params)
{
    if (in->quality == -1) return passThrough(in, out);
    if (out->destSound.channelCount != in->sourceSound.channelCount) return ErrNone;

    BandSettings bands;
    if (!readBandSettings(params, in->durationSamples, &bands) || !spansFit(in, out))
        return ErrBadArgument;
    const double topFrequency = renderTopFrequency(in->sourceSound.sampleRate);

    if (in->frameData == nullptr) return ErrInternalStructDamaged;
    if (*in->frameData == nullptr) {
        in->utils->disposeHandle(in->frameData);
        in->frameData = nullptr;
        return reportOutOfMemory(in, out);
    }
    const int32_t channels = in->sourceSound.channelCount;
    if (filterState(in->frameData)->initialised != 0 &&
        filterState(in->frameData)->channelCount != channels)
        return ErrBadArgument;

    const bool fresh = filterState(in->frameData)->initialised == 0;
    if (fresh) {
        if (int32_t err = initFrameState(in, channels))
            return withMemoryReport(in, out, err);
        filterState(in->frameData)->initialised = 1;
        filterState(in->frameData)->kernel = chooseFilterKernel(channels);
    }
    // A band that is on is designed from its start values when the record is
    // new, and also when its coefficients were never designed (the band was
    // off when the record, or the one it was copied from, was first used):
    // a never-designed record is all zero, and designBand never yields b0 0.
    FilterState* state = filterState(in->frameData);
    for (int band = 0; band < kBandCount; ++band) {
        if (bands.enabled[band] && (fresh || state->coefficients[band].b0 == 0.0))
            designCurrentBand(in, topFrequency, bands, band, &state->coefficients[band]);
    }

    const int16_t format = in->sourceSound.format;
    const int16_t bytes = in->sourceSound.bytesPerSample;
    // The loops write in the input's format: an output described with
    // another one could be a smaller buffer than they fill.
    if (out->destSound.format != format || out->destSound.bytesPerSample != bytes)
        return ErrBadArgument;
    int32_t err = ErrNone;
    const bool known = withSampleFormat(format, bytes, [&](auto samples) {
        err = runLoop<decltype(samples)>(in, out, topFrequency, bands, state);
    });
    if (!known) return ErrBadArgument;
    if (err != ErrNone) return withMemoryReport(in, out, err);

    // Only a state that continues exactly where audio setup meant the run to
    // end is kept, and only a finite one: a copy must reproduce what a render
    // from the layer's start would hold there. Without sequence data there is
    // no cache, and the audio is rendered all the same.
    if (in->quality != 1) return ErrNone;
    SequenceRecord* record = sequenceRecord(in);
    const int32_t outEnd = out->startSample + out->durationSamples;
    if (record == nullptr || record->preparedEndSample != outEnd || !isStateFinite(*state))
        return ErrNone;
    err = storeFilterState(in, out, kFilterStateCallbacks, out->destSound,
                           StateAtSample{in->frameData, outEnd}, &record->cache);
    return withMemoryReport(in, out, err);
}

}  // namespace tonvane
