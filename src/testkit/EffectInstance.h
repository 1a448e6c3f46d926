// One instance of the effect, linked in (or any entry point), in a hostsim
// Host and Session, as the tests and the benchmarks drive it: set up through
// the commands a host sends, band settings written into its parameters, and
// InData and OutData for calling the effect's code directly. Nothing is sent
// at construction or destruction; setDown() sends what a host would.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "host/Dispatch.h"
#include "hostsim/CurrentHost.h"
#include "hostsim/Host.h"
#include "hostsim/Session.h"
#include "params/ParamLayout.h"

namespace testkit {

// A band's four settings as the user sets them: frequency in Hz, bandwidth
// and boost or cut in percent.
using BandSettings = tonvane::BandValues;

class EffectInstance {
public:
    explicit EffectInstance(FilterMainFn entry = &tonvane::dispatchCommand) : session(host, entry) {}
    EffectInstance(const EffectInstance&) = delete;
    EffectInstance& operator=(const EffectInstance&) = delete;

    hostsim::Host host;
    hostsim::Session session;

    // How far setUp goes: GlobalSetup, then ParamsSetup, then SequenceSetup.
    enum class Stage { Global, Params, Sequence };
    // The commands up to stage, stopping at the first that fails; its answer,
    // or ErrNone.
    int32_t setUp(Stage stage = Stage::Sequence);
    // AudioSetdown and SequenceSetdown where their data is held, then
    // GlobalSetdown; once only. The first answer that is not ErrNone, or ErrNone.
    int32_t setDown();

    // Band 0..2 at constant settings (keyframes dropped); false when the
    // parameters declared are not the effect's.
    bool setBand(int band, const BandSettings& settings);
    // The band at from, with the settings named in moves (tonvane::kMoves*)
    // going linearly to to's between the two times (seconds).
    void moveBand(int band, unsigned moves, double fromSeconds, const BandSettings& from, double toSeconds,
                  const BandSettings& to);
    // The band's settings as the host delivers them at a time (seconds).
    BandSettings bandAt(int band, double seconds) const;

    // InData and OutData as the host fills them, the callbacks reporting to
    // this host and bounding returnMessage to out, for calling the effect's
    // code directly until endDirectCalls.
    void beginDirectCalls();
    void endDirectCalls() { scope.reset(); }
    InData in{};
    OutData out{};
    std::optional<hostsim::HostScope> scope;

    // The live handles and the violations, one per line; "" when none.
    std::string leftovers();

private:
    bool setDown_ = false;
};

}  // namespace testkit
