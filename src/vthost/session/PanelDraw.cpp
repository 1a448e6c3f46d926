/*
 * Sends one draw event for a control within an effect session and returns the session's outcome
 * together with the recording. The request is prepared on the service before runSession gets the
 * script; the work callback sends it, and the recording is copied out once the session has
 * returned.
 */
#include "vthost/session/PanelDraw.h"

#include <string>

#include "hostsim/Host.h"
#include "hostsim/drawing/DrawingService.h"
#include "vthost/cli/ExitStatus.h"

namespace vthost {

PanelDrawing drawPanel(const hostsim::PluginLibrary& library, const PanelRequest& request)
{
    PanelDrawing result;
    // The service lives inside the host's lifetime: it reports to the host's log.
    hostsim::Host host;
    hostsim::drawing::DrawingService service;
    service.install(host);
    service.theme() = request.theme;
    hostsim::drawing::PanelDrawRequest& draw = service.newDrawRequest(request.left, request.top);

    SessionScript script;
    script.options = request.options;
    script.seconds = request.seconds;
    script.work = [&](hostsim::Session& session, SessionOutcome& outcome) {
        const int32_t e = session.event(draw.block());
        // Set before the result is looked at, so an event that failed still counts as sent.
        result.drawn = true;
        // eventOutFlags is judged only after ErrNone, so a failing event is reported by its error
        // alone.
        if (e != ErrNone)
            outcome.fail(ExitCommandFailed, commandFailure("Event", e, session.lastOut()));
        else if (draw.block().eventOutFlags != 1u)
            outcome.fail(ExitCommandFailed, "the plug-in did not serve the draw request (eventOutFlags " +
                                                std::to_string(draw.block().eventOutFlags) + ")");
    };
    script.ended = [&] { service.checkAllReturned(); };
    result.outcome = runSession(library, host, script);
    result.recording = service.recording();
    return result;
}

}  // namespace vthost
