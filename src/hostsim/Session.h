// One instance of the effect, driven the way the host drives it: each
// command gets InData and OutData filled by the host, the instance's
// ParamList and the extra argument; afterwards the host takes back the
// handles the command hands over and checks what the effect left behind.
//
// Handles taken back after a command (OutData starts out holding the
// current handles, so a command that does not touch them keeps them):
//   global data    OutData's; none after GlobalSetdown
//   sequence data  OutData's; none after SequenceSetdown
//   frame data     OutData's after AudioSetup; InData's after AudioRender
//                  (the effect clears it there when it disposed the handle);
//                  none after AudioSetdown; otherwise OutData's
// Checks after every command: no suite still acquired, returnMessage
// terminated within its 256 bytes, no handle written outside its content,
// and after a successful ParamsSetup, numParams equal to the parameters held.
// The global data belongs to the Host, so sessions on one Host share it.
// A Session must end before its Host.
#pragma once

#include <cstdint>
#include <optional>

#include "hostsim/Host.h"
#include "hostsim/ParamSet.h"
#include "veltrane/VeltraneSuites.h"

namespace hostsim {

// What varies from one command to the next.
struct Request {
    int32_t startSample = 0;  // InData span
    int32_t durationSamples = 0;
    std::optional<int32_t> outStartSample;  // OutData span before the command; default: InData's
    std::optional<int32_t> outDurationSamples;
    ParamList params = nullptr;  // null: built from the session's parameters
    void* output = nullptr;      // passed on as the output argument
    void* extra = nullptr;       // passed on as the extra argument (EventBlock with Event)
};

class Session {
public:
    // A new instance on host, sending its commands to entry.
    Session(Host& host, FilterMainFn entry);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    Host& host() { return host_; }
    // This instance's reference, passed as InData effectRef.
    VtEffectRef effectRef() const;
    // This instance's parameters (declarations of the last ParamsSetup).
    ParamSet& params() { return params_; }

    // Settings carried into every command's InData and OutData.
    void setQuality(int32_t quality) { quality_ = quality; }
    void setSourceSound(const SoundDesc& sound) { source_ = sound; }
    void setDestSound(const SoundDesc& sound) { dest_ = sound; }
    // The same description for the input and the output, as a layer has.
    void setLayerSound(const SoundDesc& sound) { source_ = dest_ = sound; }
    // Both descriptions, each with its samples: the input the effect reads
    // and the output it writes.
    void setSounds(SoundDesc source, const void* input, SoundDesc dest, void* output)
    {
        source.data = const_cast<void*>(input);
        dest.data = output;
        source_ = source;
        dest_ = dest;
    }
    // The time (seconds) of the ParamList for commands other than AudioRender.
    void setTime(double seconds) { time_ = seconds; }
    int32_t quality() const { return quality_; }
    const SoundDesc& sourceSound() const { return source_; }
    const SoundDesc& destSound() const { return dest_; }

    // The instance's handles as the host holds them between commands.
    VtHandle sequenceData() const { return sequenceData_; }
    VtHandle frameData() const { return frameData_; }
    void setSequenceData(VtHandle handle) { sequenceData_ = handle; }
    void setFrameData(VtHandle handle) { frameData_ = handle; }

    // Sends any selector, known or not, and returns the effect's result. An
    // exception escaping the entry point is recorded; the result is then the
    // int thrown, or ErrInternalStructDamaged.
    // With AudioRender the list holds every parameter at the input span's
    // first sample, then at its end (start + duration), seconds = sample / sourceSound rate.
    int32_t send(int32_t command, const Request& request = {});

    int32_t about();
    int32_t globalSetup();
    int32_t globalSetdown();
    int32_t paramsSetup();
    int32_t sequenceSetup();
    int32_t sequenceResetup();
    int32_t sequenceFlatten();
    int32_t sequenceSetdown();
    // Event with block as the extra argument; the effect's writes stay in block.
    int32_t event(EventBlock& block);
    // AudioSetup for the output span [start, start + duration).
    int32_t audioSetup(int32_t startSample, int32_t durationSamples);
    // AudioRender of the input span (InData) into the output span (OutData),
    // with sourceSound() and destSound(), whose data the caller provides.
    int32_t audioRender(int32_t inStart, int32_t inDuration, int32_t outStart, int32_t outDuration);
    int32_t audioSetdown();

    // The last command's selector, result, InData, OutData and ParamList as the effect left them.
    int32_t lastCommand() const { return lastCommand_; }
    int32_t lastResult() const { return lastResult_; }
    const InData& lastIn() const { return lastIn_; }
    const OutData& lastOut() const { return lastOut_; }
    const ParamListBuffer& lastParams() const { return lastParams_; }

private:
    int32_t call(int32_t command, InData& in, OutData& out, ParamList params, const Request& request);
    void checkAfter(int32_t command, int32_t result, OutData& out);
    void takeBack(int32_t command, const InData& in, const OutData& out);

    Host& host_;
    FilterMainFn entry_;
    ParamSet params_;
    int32_t quality_ = 0;
    SoundDesc source_;
    SoundDesc dest_;
    double time_ = 0.0;
    VtHandle sequenceData_ = nullptr;
    VtHandle frameData_ = nullptr;
    int32_t lastCommand_ = kNoCommand;
    int32_t lastResult_ = ErrNone;
    InData lastIn_{};
    OutData lastOut_{};
    ParamListBuffer lastParams_;
};

// Sends one command with InData and OutData the caller prepared, for what a
// Session does not offer, as a Session sends its own: host current, an
// exception that escapes recorded (the result is then the int thrown, or
// ErrInternalStructDamaged), the suites checked for release afterwards.
// Nothing is taken back and nothing else is checked.
int32_t sendDirect(Host& host, FilterMainFn entry, int32_t command, InData& in, OutData& out,
                   ParamList params = nullptr, void* extra = nullptr);

}  // namespace hostsim
