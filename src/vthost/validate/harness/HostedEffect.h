// The plug-in as a case drives it: one hostsim Host with the drawing
// service installed, a first instance that carries the global commands,
// and as many instances as the case adds. Commands go through checks that
// fail the case, naming what was being done, when the plug-in answers
// otherwise than expected or breaks a host rule; finish() tears everything
// down the way a host does and fails the case for what is left behind:
// handles alive, drawing objects not given back, the string table still
// registered.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "hostsim/Host.h"
#include "hostsim/Session.h"
#include "hostsim/Violations.h"
#include "hostsim/drawing/DrawingService.h"
#include "vthost/validate/harness/Case.h"

namespace vthost::validate {

// "AudioSetup returned 4 with \"text\" (flagged)" and the like.
std::string describeAnswer(const hostsim::Session& session);
// The last command's returnMessage, bounded.
std::string messageOf(const hostsim::Session& session);
// Whether the last command flagged its message for display.
bool messageFlagged(const hostsim::Session& session);

class HostedEffect {
public:
    explicit HostedEffect(CaseContext& context);
    ~HostedEffect();
    HostedEffect(const HostedEffect&) = delete;
    HostedEffect& operator=(const HostedEffect&) = delete;

    CaseContext& context() { return context_; }
    hostsim::Host& host() { return host_; }
    hostsim::drawing::DrawingService& drawing() { return drawing_; }
    // The first instance, which sends GlobalSetup, ParamsSetup and GlobalSetdown.
    hostsim::Session& first() { return first_; }

    // GlobalSetup and ParamsSetup; false, the case failed, when one did not succeed.
    bool start();
    // start() and a first instance with sequence data; null, the case
    // failed, when any of it did not succeed.
    hostsim::Session* startInstance();
    // A new instance with the declared parameters; with sequence data unless
    // withSequence is false. Null, the case failed, when SequenceSetup failed.
    hostsim::Session* addInstance(bool withSequence = true);

    // Sends command and fails the case, naming what, unless the plug-in
    // answers expected and breaks no host rule. Returns the answer.
    int32_t send(hostsim::Session& session, int32_t command, const std::string& what,
                 int32_t expected = 0, const hostsim::Request& request = {});
    // Fails the case for each host rule broken since the last check, naming
    // what; true when none was.
    bool checkHost(const std::string& what);
    // With lenient set, broken drawing-service rules are warnings rather
    // than fails (for host answers the effect is not required to survive);
    // an exception across the entry point still fails.
    void setLenientDrawing(bool lenient) { lenientDrawing_ = lenient; }
    // The violations recorded since the last check, which then counts them
    // as seen: for a case that expects one.
    std::vector<hostsim::Violation> takeViolations();

    // A draw request for the graph control at (left, top), sent as Event;
    // fails the case unless the plug-in answers expected. The request stays
    // readable until the effect ends.
    hostsim::drawing::PanelDrawRequest& draw(hostsim::Session& session, const std::string& what,
                                             int32_t expected = ErrNone, int32_t left = 0, int32_t top = 0);

    // Handles alive now, one line each; "" when none.
    std::string liveHandles();

    // What finish() makes of handles still alive at the end.
    enum class Leaks {
        Fail,  // a defect
        Count,  // documented behaviour the case reports itself
    };
    // Audio setdown and sequence setdown for every instance that needs them,
    // GlobalSetdown, and the checks of what is left. Call once, at the end;
    // returns the number of handles left alive.
    std::size_t finish(Leaks leaks = Leaks::Fail);

private:
    CaseContext& context_;
    hostsim::Host host_;
    hostsim::drawing::DrawingService drawing_;
    hostsim::Session first_;
    std::deque<hostsim::Session> instances_;
    std::size_t violationsSeen_ = 0;
    bool lenientDrawing_ = false;
    bool finished_ = false;
};

}  // namespace vthost::validate
