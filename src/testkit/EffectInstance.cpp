/*
 * Drives an effect through a simulated host session, so that callers can set it up, write band
 * settings and take it down without sending each command themselves. setUp runs up to three stages
 * in order, and setDown ends them in reverse. The band functions all work on the session's one
 * parameter set, with indices computed from the band number. Code called directly uses in, out and
 * scope, which beginDirectCalls prepares together.
 */
#include "testkit/EffectInstance.h"

#include "dsp/BandDesign.h"
#include "host/HostInterface.h"
#include "params/ParamLayout.h"

namespace testkit {

int32_t EffectInstance::setUp(Stage stage)
{
    int32_t result = session.globalSetup();
    if (result != ErrNone || stage == Stage::Global) return result;
    result = session.paramsSetup();
    if (result != ErrNone || stage == Stage::Params) return result;
    return session.sequenceSetup();
}

int32_t EffectInstance::setDown()
{
    if (setDown_) return ErrNone;
    setDown_ = true;
    int32_t first = ErrNone;
    const auto keep = [&first](int32_t result) {
        if (first == ErrNone) first = result;
    };
    // The first two setdowns are sent only while their data is held, GlobalSetdown in any case. A
    // failure does not stop the commands after it; keep just remembers the first one.
    if (session.frameData() != nullptr) keep(session.audioSetdown());
    if (session.sequenceData() != nullptr) keep(session.sequenceSetdown());
    keep(session.globalSetdown());
    return first;
}

bool EffectInstance::setBand(int band, const BandSettings& settings)
{
    hostsim::ParamSet& p = session.params();
    // All four writes run before their results are combined, so a failed one does not keep the
    // others from being tried.
    const bool on = p.setValue(tonvane::paramBandSwitch(band), settings.enabled ? 1.0 : 0.0);
    const bool frequency = p.setValue(tonvane::paramBandFrequency(band), settings.frequency);
    const bool bandwidth = p.setValue(tonvane::paramBandBandwidth(band), settings.bandwidth);
    const bool boostCut = p.setValue(tonvane::paramBandBoost(band), settings.boostCut);
    return on && frequency && bandwidth && boostCut;
}

void EffectInstance::moveBand(int band, unsigned moves, double fromSeconds, const BandSettings& from,
                              double toSeconds, const BandSettings& to)
{
    // This gives the settings not named in moves their constant values; the loop then adds two
    // keyframes for each named one.
    setBand(band, from);
    hostsim::ParamSet& p = session.params();
    const int indices[] = {tonvane::paramBandFrequency(band), tonvane::paramBandBandwidth(band),
                           tonvane::paramBandBoost(band)};
    const unsigned bits[] = {tonvane::kMovesFrequency, tonvane::kMovesBandwidth, tonvane::kMovesBoostCut};
    const double fromValues[] = {from.frequency, from.bandwidth, from.boostCut};
    const double toValues[] = {to.frequency, to.bandwidth, to.boostCut};
    for (int i = 0; i < 3; ++i) {
        if (!(moves & bits[i])) continue;
        p.setKeyframe(indices[i], fromSeconds, fromValues[i]);
        p.setKeyframe(indices[i], toSeconds, toValues[i]);
    }
}

BandSettings EffectInstance::bandAt(int band, double seconds) const
{
    hostsim::ParamSet& p = const_cast<hostsim::Session&>(session).params();
    return BandSettings{p.valueAt(tonvane::paramBandSwitch(band), seconds) != 0.0,
                        p.valueAt(tonvane::paramBandFrequency(band), seconds),
                        p.valueAt(tonvane::paramBandBandwidth(band), seconds),
                        p.valueAt(tonvane::paramBandBoost(band), seconds)};
}

void EffectInstance::beginDirectCalls()
{
    in = host.makeInData();
    out = host.makeOutData();
    scope.emplace(host, &out);
}

std::string EffectInstance::leftovers()
{
    return host.handles().describeLive() + host.violations().describeAll();
}

}  // namespace testkit
