// Faults the drawing service can be told to inject: an entry point that
// answers an error code, answers success with a null result, or (paintText)
// raises an exception at its n-th call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "hostsim/drawing/DrawingRecording.h"

namespace hostsim::drawing {

enum class FaultAction {
    ReturnCode,         // answer code and do nothing (entry points that return a code)
    ReturnNull,         // answer 0 with a null object (obtain*, create*, brushForColour,
                        // fontForFace, getDrawingRef)
    ThrowInteger,       // paintText raises code as an int
    ThrowRuntimeError,  // paintText raises std::runtime_error(message)
    ThrowBadAlloc,      // paintText raises std::bad_alloc
    RaiseForeign,       // paintText raises what another compiler's code raises (ForeignException.h)
};

struct DrawFault {
    // The entry point whose calls are counted; none: the drawing-suite calls
    // counted together in call order (Operation::sequence).
    std::optional<DrawCall> call;
    uint64_t nth = 1;  // the call that fails, from 1; 0: every call
    FaultAction action = FaultAction::ReturnCode;
    int32_t code = 0;
    std::string message;

    // call answers code at its nth call.
    static DrawFault failCall(DrawCall call, uint64_t nth, int32_t code)
    {
        return {call, nth, FaultAction::ReturnCode, code, {}};
    }
    // The nth drawing-suite call, whichever function it is, answers code.
    static DrawFault failSequence(uint64_t nth, int32_t code)
    {
        return {std::nullopt, nth, FaultAction::ReturnCode, code, {}};
    }
    // call answers 0 with a null object at its nth call.
    static DrawFault nullResult(DrawCall call, uint64_t nth)
    {
        return {call, nth, FaultAction::ReturnNull, 0, {}};
    }
    // paintText raises value as an int at its nth call.
    static DrawFault throwInteger(uint64_t nth, int32_t value)
    {
        return {DrawCall::PaintText, nth, FaultAction::ThrowInteger, value, {}};
    }
    // paintText raises std::runtime_error(message) at its nth call.
    static DrawFault throwRuntimeError(uint64_t nth, std::string message)
    {
        return {DrawCall::PaintText, nth, FaultAction::ThrowRuntimeError, 0, std::move(message)};
    }
    // paintText raises std::bad_alloc at its nth call.
    static DrawFault throwBadAlloc(uint64_t nth)
    {
        return {DrawCall::PaintText, nth, FaultAction::ThrowBadAlloc, 0, {}};
    }
    // paintText raises a foreign exception at its nth call.
    static DrawFault raiseForeign(uint64_t nth)
    {
        return {DrawCall::PaintText, nth, FaultAction::RaiseForeign, 0, {}};
    }
};

}  // namespace hostsim::drawing
