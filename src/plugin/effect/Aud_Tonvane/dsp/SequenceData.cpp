/*
 * Creates, finds and releases the record of one effect instance, held in a host handle. Setup
 * publishes the handle in InData and OutData before it locks it, so the failed-lock path has to
 * clear both again. Release empties the feedback cache before disposing the handle, because the
 * cache lives inside that handle's memory.
 */
#include "dsp/SequenceData.h"

#include "host/Messages.h"
#include "params/ParamLayout.h"

namespace tonvane {

namespace {

// The graph control's size, width in the high half.
constexpr uint32_t kGraphSizeWord = (uint32_t(kGraphWidth) << 16) | kGraphHeight;
// The high half 0x0109 is width 265 and the low half 0x00f5 is height 245; changing either
// constant stops the build here.
static_assert(kGraphSizeWord == 0x010900f5u);

int32_t reportNoSequenceMemory(const InData* in, OutData* out)
{
    reportMessage(in, out, "Not enough memory to executeNAME");
    return ErrNoSequenceMemory;
}

}  // namespace

SequenceRecord* sequenceRecord(const InData* in)
{
    if (in->sequenceData == nullptr) return nullptr;
    return static_cast<SequenceRecord*>(*in->sequenceData);
}

int32_t setupSequenceData(InData* in, OutData* out)
{
    const UtilCallbacks* u = in->utils;
    if (in->sequenceData != nullptr) {
        // Disposed unread: the states it may name could be shared with
        // another record, so releasing them here is not safe.
        u->disposeHandle(in->sequenceData);
        in->sequenceData = nullptr;
        out->sequenceData = nullptr;
    }

    VtHandle handle = u->newHandle(sizeof(SequenceRecord));
    if (handle == nullptr) return reportNoSequenceMemory(in, out);
    in->sequenceData = handle;
    out->sequenceData = handle;

    void* content = u->lockHandle(handle);
    if (content == nullptr) {
        u->disposeHandle(handle);
        in->sequenceData = nullptr;
        out->sequenceData = nullptr;
        return reportNoSequenceMemory(in, out);
    }

    SequenceRecord* record = static_cast<SequenceRecord*>(content);
    // Each member ahead of the cache is assigned explicitly, so none relies on what newHandle left
    // in the block.
    record->magic = kSequenceRecordMagic;
    record->header[0] = 1;
    record->header[1] = 0;
    record->header[2] = kGraphSizeWord;
    record->preparedEndSample = 0;
    record->paramState = ParamStateToken{};
    return initFeedbackCache(&record->cache);
}

int32_t releaseSequenceData(const InData* in, OutData* out)
{
    if (in->sequenceData == nullptr) return ErrNone;
    // The code is held until the end, so a failed release still reaches the disposal below.
    const int32_t err = releaseFeedbackCache(in, out, kFilterStateCallbacks, &sequenceRecord(in)->cache);
    in->utils->disposeHandle(in->sequenceData);
    out->sequenceData = nullptr;
    return err;
}

}  // namespace tonvane
