// Audio through the plug-in as the cases need it: whole render plans
// through hostsim's RenderDriver, judged and counted; one AudioRender into
// a poisoned, guarded buffer for the cases that look at a single command;
// and bit-for-bit comparisons of outputs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hostsim/RenderDriver.h"
#include "hostsim/Session.h"
#include "vthost/validate/harness/HostedEffect.h"

namespace vthost::validate {

// Renders layer through session by plan, counts it into the case's figures
// and checks the host rules. With judge set, fails the case, naming what,
// for every result that is not 0 and every problem the host caught
// (samples left unwritten, writes outside a span, a changed input).
hostsim::RenderReport render(HostedEffect& effect, hostsim::Session& session, const hostsim::LayerAudio& layer,
                             const hostsim::RenderPlan& plan, const std::string& what, bool judge = true);

// The layer rendered by a fresh instance of effect's host in one run over
// the whole layer at quality 1, with parameters copied from source: the
// whole-file render that spans at quality 1 must reproduce.
std::vector<unsigned char> wholeFileRender(HostedEffect& effect, const hostsim::ParamSet& source,
                                           const hostsim::LayerAudio& layer, const std::string& what);

struct SingleRender {
    int32_t result = ErrNone;
    std::vector<unsigned char> output;  // the output span's bytes after the command
    int64_t unwritten = 0;              // output samples still poisoned
    int64_t guardWrites = 0;            // guard samples changed around the output
    bool inputChanged = false;
};

// One AudioRender of input frames [inStart, inStart + inDuration) of layer
// (frames outside it read as zeros) into outDuration frames from outStart,
// the output described like the input unless destChannels is given. Checks
// the host rules, naming what; judges nothing else.
SingleRender renderOnce(HostedEffect& effect, hostsim::Session& session, const hostsim::LayerAudio& layer,
                        int32_t inStart, int32_t inDuration, int32_t outStart, int32_t outDuration,
                        const std::string& what, int16_t destChannels = 0);

// Fails the case, naming what, unless got and want are equal byte for
// byte; the first differing sample is named. Returns whether they are.
bool checkSameBytes(CaseContext& context, const hostsim::LayerAudio& layer, const std::vector<unsigned char>& got,
                    const std::vector<unsigned char>& want, const std::string& what);

// A plan over the whole layer cut into spans of spanFrames, at quality.
hostsim::RenderPlan spansOf(int32_t quality, int32_t spanFrames, uint64_t seed);

}  // namespace vthost::validate
