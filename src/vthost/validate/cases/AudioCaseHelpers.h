// What the audio cases share: a host with one instance whose bands are set,
// the bands all on or all off, the input spans AudioSetup must ask for, a
// report judged against the reference, and one run's AudioSetup.
#pragma once

#include <cstdint>
#include <string>

#include "hostsim/ParamSet.h"
#include "hostsim/RenderDriver.h"
#include "hostsim/Session.h"
#include "vthost/validate/harness/CaseSeed.h"
#include "vthost/validate/harness/HostedEffect.h"
#include "vthost/validate/oracles/EffectFacts.h"
#include "vthost/validate/oracles/ReferenceFilter.h"

namespace vthost::validate {

// One host with the plug-in set up and one instance whose bands are set.
struct Rig {
    Rig(CaseContext& context, const Bands& bands) : effect(context)
    {
        session = effect.startInstance();
        if (session == nullptr) return;
        for (int b = 0; b < facts::kBandCount; ++b) setBand(session->params(), b, bands[b]);
    }
    explicit operator bool() const { return session != nullptr; }

    HostedEffect effect;
    hostsim::Session* session = nullptr;
};

// Every band on, at random settings.
Bands allOn(Random& random);
// Every band off.
Bands allOff();

// The input span that AudioSetup documents for a span at quality 0: the warm-up before it, not before 0.
void checkWarmUpSpans(CaseContext& context, const hostsim::RenderReport& report, double rate, const std::string& what);
// At quality 1 the input starts at sample 0 or at a kept state before the span, and ends with it.
void checkCacheSpans(CaseContext& context, const hostsim::RenderReport& report, const std::string& what);

// Compares a report with the reference: each span's run from silence at
// quality 0, the whole layer's one run at quality 1 (steady settings).
void compareReport(CaseContext& context, const hostsim::ParamSet& params, const hostsim::LayerAudio& layer,
                   const hostsim::RenderReport& report, int32_t quality, const std::string& what);

// Sets the sound descriptions and sends AudioSetup; the input span the plug-in asked for.
hostsim::AudioSpan setupRun(HostedEffect& effect, hostsim::Session& session, const hostsim::LayerAudio& layer,
                            int32_t start, int32_t duration, const std::string& what);

}  // namespace vthost::validate
