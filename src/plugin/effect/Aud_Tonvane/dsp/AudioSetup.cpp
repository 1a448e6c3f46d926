/*
 * Prepares and ends a run of audio renders by settling which input samples the renders get and
 * which filter memory they continue from. Setup first checks the parameters against the token in
 * the sequence record and empties the cache on a change, so the state it may then restore fits the
 * current settings. The frame data handle carries the filter state from setup through audioRender
 * to setdown. The record's preparedEndSample tells audioRender where a run must end for its final
 * state to be kept.
 */
#include "dsp/AudioSetup.h"

#include "dsp/FilterState.h"
#include "dsp/SequenceData.h"
#include "host/SuiteAccess.h"

namespace tonvane {

namespace {

constexpr char kLoadFailed[] = "Couldn't load suite.";
constexpr char kReleaseFailed[] = "Couldn't release suite.";

int32_t acquireParamUtils(const InData* in, OutData* out, const ParamUtilsSuite3** suite)
{
    const void* acquired = nullptr;
    const int32_t err = VTFX_AcquireSuite(in, out, VT_PARAM_UTILS_SUITE,
                                          VT_PARAM_UTILS_SUITE_VERSION, kLoadFailed, &acquired);
    *suite = static_cast<const ParamUtilsSuite3*>(acquired);
    return err;
}

int32_t releaseParamUtils(const InData* in, OutData* out)
{
    return VTFX_ReleaseSuite(in, out, VT_PARAM_UTILS_SUITE, VT_PARAM_UTILS_SUITE_VERSION,
                             kReleaseFailed);
}

int32_t captureParamState(const InData* in, const ParamUtilsSuite3* suite, ParamStateToken* token)
{
    return suite->captureParamState(in->effectRef, VT_PARAM_INDEX_ALL, nullptr, nullptr, token);
}

// A new FilterState, as yet without buffers, as the frame data in both InData
// and OutData.
int32_t makeFilterState(InData* in, OutData* out)
{
    // The handle is published in OutData only once the record is filled in; if locking fails,
    // InData is cleared too, so no disposed handle stays behind. The buffers follow in
    // audioRender, while initialised is still 0.
    const UtilCallbacks* u = in->utils;
    VtHandle handle = u->newHandle(sizeof(FilterState));
    in->frameData = handle;
    if (handle == nullptr) return ErrOutOfMemory;
    void* content = u->lockHandle(handle);
    if (content == nullptr) {
        u->disposeHandle(handle);
        in->frameData = nullptr;
        return ErrOutOfMemory;
    }
    FilterState* state = static_cast<FilterState*>(content);
    *state = FilterState{};
    state->magic = kFilterStateMagic;
    out->frameData = handle;
    u->unlockHandle(handle);
    return ErrNone;
}

}  // namespace

int32_t warmUpSamples(const InData* in)
{
    const double samples = in->utils->ceil(in->sourceSound.sampleRate * 0.05);
    // Written as a negated range test because a NaN fails both comparisons and so lands here too.
    if (!(samples >= 0.0 && samples <= double(INT32_MAX))) return 0;
    return int32_t(samples);
}

int32_t paramStateChanged(const InData* in, OutData* out, const ParamStateToken* stored,
                          bool* changed)
{
    // This acquisition stays open for the comparison while the capture takes and releases its own,
    // so each success is paired with one release. The first error wins over later ones, and a
    // failed release is reported only if all before it went well.
    const ParamUtilsSuite3* suite = nullptr;
    if (int32_t err = acquireParamUtils(in, out, &suite)) return err;

    // The current state is captured through an acquisition of its own.
    ParamStateToken current{};
    const ParamUtilsSuite3* captureSuite = nullptr;
    int32_t result = acquireParamUtils(in, out, &captureSuite);
    if (result == ErrNone) {
        result = captureParamState(in, captureSuite, &current);
        const int32_t released = releaseParamUtils(in, out);
        if (result == ErrNone) result = released;
    }
    if (result == ErrNone) {
        uint8_t same = 0;
        result = suite->compareParamStates(in->effectRef, stored, &current, &same);
        if (result == ErrNone) *changed = same == 0;
    }
    const int32_t released = releaseParamUtils(in, out);
    if (result == ErrNone) result = released;
    return result;
}

int32_t rememberParamState(const InData* in, OutData* out, ParamStateToken* stored)
{
    const ParamUtilsSuite3* suite = nullptr;
    if (int32_t err = acquireParamUtils(in, out, &suite)) return err;
    int32_t result = captureParamState(in, suite, stored);
    const int32_t released = releaseParamUtils(in, out);
    if (result == ErrNone) result = released;
    return result;
}

int32_t validateFeedbackCache(const InData* in, OutData* out)
{
    SequenceRecord* record = sequenceRecord(in);
    if (record == nullptr) return ErrNone;

    bool changed = true;
    if (int32_t err = paramStateChanged(in, out, &record->paramState, &changed)) return err;
    if (!changed) return ErrNone;
    // Emptied before the new token is stored, so that the kept states always
    // belong to the parameter state in the record.
    if (int32_t err = releaseFeedbackCache(in, out, kFilterStateCallbacks, &record->cache))
        return err;
    return rememberParamState(in, out, &record->paramState);
}

int32_t audioSetup(InData* in, OutData* out)
{
    // The layer's audio starts at sample 0 and every input span starts there
    // or later, so a request before it cannot be served.
    const int64_t requestedEnd = int64_t(in->startSample) + in->durationSamples;
    // The sum is taken in 64 bits: start 2000000000 plus duration 500000000 gives 2500000000,
    // which is refused instead of wrapping.
    if (in->startSample < 0 || in->durationSamples < 0 || requestedEnd > INT32_MAX)
        return ErrBadArgument;
    const int32_t end = int32_t(requestedEnd);

    // Runs ahead of the quality test, so even a pass-through setup drops outdated states.
    if (int32_t err = validateFeedbackCache(in, out)) return err;
    if (in->quality == -1) return ErrNone;

    SequenceRecord* record = sequenceRecord(in);
    if (record != nullptr) record->preparedEndSample = end;
    // A run that already has frame data keeps it, and the span in OutData is left alone; only the
    // prepared end above is renewed.
    if (in->frameData != nullptr) return ErrNone;

    int32_t inputStart = 0;
    bool found = false;
    if (in->quality == 1 && record != nullptr) {
        StateAtSample kept{};
        if (int32_t err = restoreFilterState(in, out, kFilterStateCallbacks, in->sourceSound,
                                             in->startSample, &record->cache, &kept, &found))
            return err;
        if (found) {
            in->frameData = kept.state;
            out->frameData = kept.state;
            inputStart = kept.sample;
        }
    }
    if (!found) {
        if (int32_t err = makeFilterState(in, out)) return err;
    }

    if (in->quality != 1) {
        // At 48000 Hz the warm-up is 2400 frames: a request for 1000 frames from 10000 reads 7600
        // to 11000, while one starting at 1000 reads from 0.
        const int64_t warmStart = int64_t(in->startSample) - warmUpSamples(in);
        inputStart = warmStart < 0 ? 0 : int32_t(warmStart);
    }
    if (inputStart < 0) inputStart = 0;
    out->startSample = inputStart;
    out->durationSamples = end - inputStart;
    return ErrNone;
}

int32_t audioSetdown(InData* in, OutData* out)
{
    if (in->frameData == nullptr) return ErrNone;
    if (SequenceRecord* record = sequenceRecord(in)) record->preparedEndSample = 0;
    checkInFilterState(in, out, in->frameData);
    // Cleared so that the next setup makes or restores a state instead of returning early.
    in->frameData = nullptr;
    return ErrNone;
}

}  // namespace tonvane
