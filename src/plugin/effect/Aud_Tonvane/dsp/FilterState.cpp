#include "dsp/FilterState.h"

#include <cstring>

#include "host/Messages.h"
#include "host/StringTable.h"

namespace tonvane {

namespace {

// The record in a handle. Fetched anew after every allocation, because the
// host may move the content of a handle that is not locked.
FilterState* record(VtHandle handle) { return static_cast<FilterState*>(*handle); }

// Unlocks and disposes every state buffer the record holds and clears its
// handle and address. stateOf yields the record; it is asked again after
// every disposeHandle, since a record in an unlocked handle may move there.
template <typename StateOf>
void releaseStateBuffersOf(const InData* in, StateOf stateOf)
{
    for (int band = 0; band < kBandCount; ++band) {
        if (VtHandle buffer = stateOf()->stateHandles[band]) {
            in->utils->unlockHandle(buffer);
            in->utils->disposeHandle(buffer);
        }
        stateOf()->stateHandles[band] = nullptr;
        stateOf()->stateBuffers[band] = nullptr;
    }
}

void releaseStateBuffers(const InData* in, FilterState* state)
{
    releaseStateBuffersOf(in, [state] { return state; });
}

void releaseStateBuffers(const InData* in, VtHandle handle)
{
    releaseStateBuffersOf(in, [handle] { return record(handle); });
}

}  // namespace

int32_t initFilterState(const InData* in, int32_t channelCount, FilterState* state)
{
    const UtilCallbacks* u = in->utils;
    for (int band = 0; band < kBandCount; ++band) {
        state->stateHandles[band] = nullptr;
        state->stateBuffers[band] = nullptr;
    }
    state->channelCount = channelCount;
    if (channelCount < 0) return ErrBadArgument;

    const uint64_t values = uint64_t(channelCount) * kStateValuesPerChannel;
    for (int band = 0; band < kBandCount; ++band) {
        VtHandle handle = u->newHandle(values * sizeof(double));
        if (handle == nullptr) {
            releaseStateBuffers(in, state);
            return ErrOutOfMemory;
        }
        void* content = u->lockHandle(handle);
        if (content == nullptr) {
            // Nothing was locked, so there is nothing to unlock.
            u->disposeHandle(handle);
            releaseStateBuffers(in, state);
            return ErrOutOfMemory;
        }
        state->stateHandles[band] = handle;
        state->stateBuffers[band] = static_cast<double*>(content);
        for (uint64_t i = 0; i < values; ++i) state->stateBuffers[band][i] = 0.0;
    }
    return ErrNone;
}

int32_t checkOutFilterState(const InData* in, OutData* out, VtHandle source, VtHandle* copy)
{
    const UtilCallbacks* u = in->utils;
    *copy = nullptr;
    if (source == nullptr || *source == nullptr) return reportOutOfMemory(in, out);
    if (record(source)->magic != kFilterStateMagic) return reportBadCache(in, out);

    // copyHandle hands back a handle with content, so the copy's fields can be
    // written at once.
    VtHandle made = nullptr;
    int32_t err = copyHandle(in, out, lookupText(in, StrOutOfMemory), source, &made);
    if (err != ErrNone) return err;
    for (int band = 0; band < kBandCount; ++band) {
        record(made)->stateHandles[band] = nullptr;
        record(made)->stateBuffers[band] = nullptr;
    }

    for (int band = 0; band < kBandCount && err == ErrNone; ++band) {
        VtHandle sourceBuffer = record(source)->stateHandles[band];
        // A record that no render has initialised has no buffers to copy.
        if (sourceBuffer == nullptr) continue;
        VtHandle buffer = nullptr;
        err = copyHandle(in, out, lookupText(in, StrOutOfMemory), sourceBuffer, &buffer);
        if (err != ErrNone) break;
        void* content = u->lockHandle(buffer);
        if (content == nullptr) {
            u->disposeHandle(buffer);
            err = reportOutOfMemory(in, out);
            break;
        }
        record(made)->stateHandles[band] = buffer;
        record(made)->stateBuffers[band] = static_cast<double*>(content);
    }

    if (err != ErrNone) {
        releaseStateBuffers(in, made);
        u->disposeHandle(made);
        return err;
    }
    *copy = made;
    return ErrNone;
}

int32_t checkInFilterState(const InData* in, OutData* out, VtHandle state)
{
    (void)out;
    if (state == nullptr) return ErrNone;
    if (*state != nullptr && record(state)->initialised != 0) releaseStateBuffers(in, state);
    in->utils->disposeHandle(state);
    return ErrNone;
}

int32_t copyHandle(const InData* in, OutData* out, const char* message, VtHandle source,
                   VtHandle* copy)
{
    const UtilCallbacks* u = in->utils;
    const uint32_t size = uint32_t(u->getHandleSize(source));
    *copy = u->newHandle(size);
    if (*copy == nullptr) {
        reportMessage(in, out, message);
        return ErrOutOfMemory;
    }
    if (size != 0) {
        // Checked before the copy: a handle without content has nowhere to take the bytes.
        if (**copy == nullptr) {
            u->disposeHandle(*copy);
            *copy = nullptr;
            reportMessage(in, out, message);
            return ErrOutOfMemory;
        }
        std::memcpy(**copy, *source, size);
    }
    return ErrNone;
}

}  // namespace tonvane
