#include "host/Dispatch.h"

#include "host/GlobalData.h"
#include "params/ParamsSetup.h"

namespace tonvane {

int32_t dispatchCommand(int32_t command, InData* in, OutData* out, ParamList params, void* output,
                        void* extra)
{
    (void)params;
    (void)output;
    (void)extra;
    // Unsigned, so that negative selectors count as unknown.
    switch (uint32_t(command)) {
    case CmdAbout: return about(in, out);
    case CmdGlobalSetup: return globalSetup(in, out);
    case CmdGlobalSetdown: return globalSetdown(in, out);
    case CmdParamsSetup: return paramsSetup(in, out);
    default: return ErrNone;
    }
}

}  // namespace tonvane
