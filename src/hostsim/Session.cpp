/*
 * Carries one effect instance's commands from the host to the entry point and back. A session's
 * command passes through send, which fills InData and OutData from the session's settings and
 * handles, builds the parameter list and hands both to enter. That helper makes the host current,
 * calls the effect, contains exceptions and runs the caller's checks before the host steps back.
 * send then stores the handles the effect left, so each command starts from the state its
 * predecessor ended in. sendDirect shares enter but bypasses the session's state.
 */
#include "hostsim/Session.h"

#include <cstring>
#include <exception>
#include <string>

#include "hostsim/CommandName.h"
#include "hostsim/CommandObservers.h"

namespace hostsim {

namespace {

// A rate of zero or less gives time 0 instead of a division by zero; sample 24000 at 48000 gives
// 0.5.
double seconds(int64_t sample, double sampleRate) { return sampleRate > 0.0 ? double(sample) / sampleRate : 0.0; }

// Calls entry with host current and command under way; after(result) runs
// while host is still current.
template <class After>
int32_t enter(Host& host, FilterMainFn entry, int32_t command, InData& in, OutData& out, ParamList params,
              void* output, void* extra, const After& after)
{
    ViolationLog& log = host.violations();
    host.handles().betweenCommands();
    // Kept so that a command sent while another is under way hands the log back to the outer one.
    int32_t previous = log.currentCommand();
    log.setCurrentCommand(command);
    // Stands as the result when something other than an int is thrown, since the assignment from
    // entry then never happens.
    int32_t result = ErrInternalStructDamaged;
    notifyCommandObservers(CommandPhase::Before, command, in, out);
    {
        HostScope scope(host, &out);
        // An exception must not cross the entry point; if one does, the host
        // survives it and says so.
        try {
            result = entry(command, &in, &out, params, output, extra);
        } catch (int code) {
            result = code;
            log.record(ViolationKind::ExceptionEscaped, "exception (int " + std::to_string(code) +
                                                         ") escaped the entry point");
        } catch (const std::exception& e) {
            log.record(ViolationKind::ExceptionEscaped,
                       std::string("exception escaped the entry point: ") + e.what());
        } catch (...) {
            log.record(ViolationKind::ExceptionEscaped, "exception of unknown type escaped the entry point");
        }
        notifyCommandObservers(CommandPhase::Returned, command, in, out);
        // Reached after an escaped exception too, so the checks also cover a command that threw.
        after(result);
    }
    log.setCurrentCommand(previous);
    return result;
}

}  // namespace

Session::Session(Host& host, FilterMainFn entry)
    : host_(host), entry_(entry), source_(defaultSound()), dest_(defaultSound())
{
    // The host is given a reference to params_, so the destructor must withdraw the instance
    // before that member dies.
    host_.addInstance(effectRef(), params_);
}

Session::~Session() { host_.removeInstance(effectRef()); }

// The reference is the Session's own address, which stays valid because a Session can't be copied
// or moved.
VtEffectRef Session::effectRef() const { return reinterpret_cast<VtEffectRef>(const_cast<Session*>(this)); }

int32_t Session::send(int32_t command, const Request& request)
{
    if (command == CmdParamsSetup) host_.beginParamsSetup();

    InData in = host_.makeInData();
    in.effectRef = effectRef();
    in.quality = quality_;
    in.sequenceData = sequenceData_;
    in.frameData = frameData_;
    in.startSample = request.startSample;
    in.durationSamples = request.durationSamples;
    in.sourceSound = source_;

    OutData out = host_.makeOutData();
    out.sequenceData = sequenceData_;
    out.frameData = frameData_;
    // Without an output span both structures agree: audioSetup(1000, 500) puts 1000 and 500 in
    // each, while audioRender(900, 700, 1000, 500) keeps 900, 700 for InData and 1000, 500 for
    // OutData.
    out.startSample = request.outStartSample.value_or(request.startSample);
    out.durationSamples = request.outDurationSamples.value_or(request.durationSamples);
    out.destSound = dest_;

    if (command == CmdAudioRender) {
        double rate = source_.sampleRate;
        // The sum is made in 64 bits because start plus duration can exceed int32_t. At rate
        // 48000, start 48000 and duration 24000 give the times 1.0 and 1.5.
        lastParams_ = params_.audioList(seconds(in.startSample, rate),
                                        seconds(int64_t(in.startSample) + in.durationSamples, rate));
    } else {
        lastParams_ = params_.listAt(time_);
    }
    ParamList list = request.params != nullptr ? request.params : lastParams_.list();

    int32_t result = call(command, in, out, list, request);
    // Done whatever the result, so handles changed by a failing command are kept as well.
    takeBack(command, in, out);
    lastCommand_ = command;
    lastResult_ = result;
    lastIn_ = in;
    lastOut_ = out;
    return result;
}

int32_t Session::call(int32_t command, InData& in, OutData& out, ParamList params, const Request& request)
{
    // out is captured by reference: a repair made by checkAfter is what takeBack and lastOut_ then
    // see.
    return enter(host_, entry_, command, in, out, params, request.output, request.extra,
                 [&](int32_t result) { checkAfter(command, result, out); });
}

void Session::checkAfter(int32_t command, int32_t result, OutData& out)
{
    host_.suites().checkAllReleased(command);
    if (std::memchr(out.returnMessage, '\0', sizeof out.returnMessage) == nullptr) {
        host_.violations().record(ViolationKind::MessageUnterminated,
                                  "returnMessage holds no terminator in its 256 bytes");
        // Ends the text for later readers of lastOut(), at the cost of its last byte.
        out.returnMessage[sizeof out.returnMessage - 1] = '\0';
    }
    host_.handles().checkGuards();
    // The count includes the input, so an effect declaring 4 parameters must report 5. A failed
    // setup is not compared.
    if (command == CmdParamsSetup && result == ErrNone && out.numParams != params_.count())
        host_.violations().record(ViolationKind::ProtocolError,
                                  "numParams " + std::to_string(out.numParams) + " but " +
                                      std::to_string(params_.count()) +
                                      " parameters held (the input and the declared ones)");
}

void Session::takeBack(int32_t command, const InData& in, const OutData& out)
{
    host_.setGlobalData(command == CmdGlobalSetdown ? nullptr : out.globalData);
    sequenceData_ = command == CmdSequenceSetdown ? nullptr : out.sequenceData;
    switch (command) {
    // Reads InData, where the effect clears a handle it disposed; taking OutData's copy would keep
    // the stale handle for the next command.
    case CmdAudioRender: frameData_ = in.frameData; break;
    case CmdAudioSetdown: frameData_ = nullptr; break;
    default: frameData_ = out.frameData; break;
    }
}

int32_t Session::about() { return send(CmdAbout); }
int32_t Session::globalSetup() { return send(CmdGlobalSetup); }
int32_t Session::globalSetdown() { return send(CmdGlobalSetdown); }
int32_t Session::paramsSetup() { return send(CmdParamsSetup); }
int32_t Session::sequenceSetup() { return send(CmdSequenceSetup); }
int32_t Session::sequenceResetup() { return send(CmdSequenceResetup); }
int32_t Session::sequenceFlatten() { return send(CmdSequenceFlatten); }
int32_t Session::sequenceSetdown() { return send(CmdSequenceSetdown); }

int32_t Session::event(EventBlock& block)
{
    Request request;
    request.extra = &block;
    return send(CmdEvent, request);
}

int32_t Session::audioSetup(int32_t startSample, int32_t durationSamples)
{
    Request request;
    request.startSample = startSample;
    request.durationSamples = durationSamples;
    return send(CmdAudioSetup, request);
}

int32_t Session::audioRender(int32_t inStart, int32_t inDuration, int32_t outStart, int32_t outDuration)
{
    Request request;
    request.startSample = inStart;
    request.durationSamples = inDuration;
    request.outStartSample = outStart;
    request.outDurationSamples = outDuration;
    return send(CmdAudioRender, request);
}

int32_t Session::audioSetdown() { return send(CmdAudioSetdown); }

int32_t sendDirect(Host& host, FilterMainFn entry, int32_t command, InData& in, OutData& out, ParamList params,
                   void* extra)
{
    // The result is ignored because only suite releases are checked; handles stay in the caller's
    // structures, and the output argument is null.
    return enter(host, entry, command, in, out, params, nullptr, extra,
                 [&](int32_t) { host.suites().checkAllReleased(command); });
}

}  // namespace hostsim
