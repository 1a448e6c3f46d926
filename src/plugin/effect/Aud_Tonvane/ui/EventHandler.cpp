/*
 * Turns a host draw event into one pass of the response graph and keeps what that pass throws on
 * this side of the entry point. handleEvent first sees to the sequence data, then reaches
 * drawEventEntry through the foreign-exception guard. Control comes back as the guard's answer or
 * in a catch clause, and either can settle the result code.
 */
#include "ui/EventHandler.h"

#include <exception>

#include "dsp/SequenceData.h"
#include "host/SuiteAccess.h"
#include "ui/ControlFrame.h"
#include "ui/DrawingWrappers.h"
#include "ui/ForeignExceptions.h"
#include "ui/ResponseGraph.h"
#include "wend/WendExceptionReport.h"

namespace tonvane {

namespace {

// The null test of context must stay ahead of the windowKind test, which reads through it.
bool isControlDraw(const EventBlock& block)
{
    return block.kind == EventKindDraw && block.context != nullptr &&
           block.context->windowKind == WindowKindEffectControls && block.area == EventAreaControl;
}

}  // namespace

int32_t handleEvent(InData* in, OutData* out, ParamList params, void* output, EventBlock* block)
{
    if (block == nullptr) return ErrBadArgument;
    int32_t result = ErrNone;
    if (in->sequenceData == nullptr && (block->kind == EventKindNewContext || block->kind == EventKindDraw)) {
        result = setupSequenceData(in, out);
        // drawEventEntry looks for the data in in, so the handle just made is copied there from
        // out; otherwise this first draw would stop at its null check.
        if (result == ErrNone) in->sequenceData = out->sequenceData;
    }
    if (isControlDraw(*block)) {
        // The drawing's codes are not the command's; its exceptions must not reach the host.
        struct Draw {
            InData* in;
            OutData* out;
            ParamList params;
            void* output;
            EventBlock* block;
        } draw{in, out, params, output, block};
        // Without captures the lambda converts to the plain function pointer the guard takes, so
        // the arguments travel through the context pointer.
        const auto run = [](void* context) {
            const Draw& d = *static_cast<const Draw*>(context);
            drawEventEntry(d.in, d.out, d.params, d.output, d.block);
        };
        try {
            if (callStoppingForeignExceptions(run, &draw))
                block->eventOutFlags = 1;
            else
                result = ErrInternalStructDamaged;
        } catch (int code) {
            result = code;
        } catch (const std::exception& exception) {
            result = Wend_TranslateAndReportException(exception, in, out);
        } catch (...) {
            result = ErrInternalStructDamaged;
        }
    }
    return result;
}

int32_t drawEventEntry(InData* in, OutData* out, ParamList params, void* output, EventBlock* block)
{
    (void)output;
    if (in->sequenceData == nullptr || *in->sequenceData == nullptr) return ErrNone;

    DrawingSuitesScope scope(in, out);
    CanvoraDrawingRef drawingRef = nullptr;
    int32_t err = VTFX_GetDrawingRef(in, out, block->context, &drawingRef);
    CanvasColour colour{0.0f, 0.0f, 0.0f, 1.0f};
    float width = 0.0f;
    if (err == ErrNone) err = VTFX_GetThemeColour(in, out, &colour);
    if (err == ErrNone) err = VTFX_GetThemeStrokeWidth(in, out, &width);
    // A null drawing reference that came without an error code skips the graph and still answers
    // ErrNone.
    if (err == ErrNone && drawingRef != nullptr)
        err = drawResponseGraph(in, out, params, controlFrameAt(block->controlFrame.left, block->controlFrame.top),
                                scope.suites(), drawingRef, colour, width);
    return err;
}

}  // namespace tonvane
