/*
 * Routes a host command to the one function that serves it, passing on only the arguments that
 * function takes. Flatten shares its handler with setdown, so flattening disposes the live record;
 * the resetup that follows shares its handler with setup and builds a new record with an empty
 * cache.
 */
#include "host/Dispatch.h"

#include "dsp/AudioRender.h"
#include "dsp/AudioSetup.h"
#include "dsp/SequenceData.h"
#include "host/GlobalData.h"
#include "params/ParamsSetup.h"
#include "ui/EventHandler.h"

namespace tonvane {

int32_t dispatchCommand(int32_t command, InData* in, OutData* out, ParamList params, void* output,
                        void* extra)
{
    // Unsigned, so that negative selectors count as unknown.
    switch (uint32_t(command)) {
    case CmdAbout: return about(in, out);
    case CmdGlobalSetup: return globalSetup(in, out);
    case CmdGlobalSetdown: return globalSetdown(in, out);
    case CmdParamsSetup: return paramsSetup(in, out);
    case CmdSequenceSetup:
    case CmdSequenceResetup: return setupSequenceData(in, out);
    case CmdSequenceFlatten:
    case CmdSequenceSetdown: return releaseSequenceData(in, out);
    case CmdEvent: return handleEvent(in, out, params, output, static_cast<EventBlock*>(extra));
    case CmdAudioRender: return audioRender(in, out, params);
    case CmdAudioSetup: return audioSetup(in, out);
    case CmdAudioSetdown: return audioSetdown(in, out);
    // An unknown command succeeds and leaves InData and OutData untouched.
    default: return ErrNone;
    }
}

}  // namespace tonvane
