/*
 * Drives a plug-in through a simulated host on behalf of one validation case and turns wrong
 * answers and broken host rules into failures of that case. Commands pass through send, which
 * compares the answer and then has checkHost report violations recorded since the last look. start
 * must succeed before instances are added, and finish undoes the setups in reverse and checks for
 * leftovers. The destructor does a quieter teardown if finish was not reached.
 */
#include "vthost/validate/harness/HostedEffect.h"

#include <cstring>

#include "hostsim/CommandName.h"
#include "vthost/validate/harness/PluginUnderTest.h"

namespace vthost::validate {

std::string messageOf(const hostsim::Session& session)
{
    const char* text = session.lastOut().returnMessage;
    // The buffer is filled by the plug-in and may lack a terminator, so the search stops at its
    // fixed size, and a message that fills it is taken whole.
    const void* end = std::memchr(text, '\0', VT_RETURN_MESSAGE_SIZE);
    return std::string(text, end ? static_cast<const char*>(end) - text : VT_RETURN_MESSAGE_SIZE);
}

bool messageFlagged(const hostsim::Session& session)
{
    return (session.lastOut().outFlags & OutFlagDisplayErrorMessage) != 0;
}

std::string describeAnswer(const hostsim::Session& session)
{
    std::string text = hostsim::commandName(session.lastCommand()) + " returned " +
                       std::to_string(session.lastResult());
    const std::string message = messageOf(session);
    if (!message.empty()) text += " with \"" + message + "\"";
    if (messageFlagged(session)) text += " (flagged)";
    return text;
}

// The sessions refer to host_, so it must be declared before first_ and instances_: members are
// built in that order and destroyed in reverse. The context must outlive this object, since the
// destructor still writes figures to it.
HostedEffect::HostedEffect(CaseContext& context)
    : context_(context), first_(host_, context.plugin().filterMain())
{
    drawing_.install(host_);
    host_.handles().setMoving(context.settings().movingHandles);
}

HostedEffect::~HostedEffect()
{
    // A case that ended early: give the plug-in its setdowns all the same,
    // so that nothing it holds outlives the host.
    if (!finished_ && host_.globalData() != nullptr) {
        for (hostsim::Session& s : instances_) {
            if (s.frameData() != nullptr) s.audioSetdown();
            if (s.sequenceData() != nullptr) s.sequenceSetdown();
        }
        first_.globalSetdown();
    }
    // Read after the setdowns so that handles moved during them are counted, whichever path did
    // the teardown.
    context_.figures().handlesMoved += int64_t(host_.handles().calls().moved);
}

int32_t HostedEffect::send(hostsim::Session& session, int32_t command, const std::string& what,
                           int32_t expected, const hostsim::Request& request)
{
    const int32_t result = session.send(command, request);
    ++context_.figures().commands;
    if (result != expected)
        context_.fail(what + ": " + describeAnswer(session) + ", expected " + std::to_string(expected));
    // Checked right after the command, so a violation is reported under the command that caused
    // it. The returned answer does not reflect violations.
    checkHost(what);
    return result;
}

// Copies the entries past the violationsSeen_ mark and moves the mark to the end, so a later
// checkHost does not fail the case for them.
std::vector<hostsim::Violation> HostedEffect::takeViolations()
{
    const auto& entries = host_.violations().entries();
    std::vector<hostsim::Violation> taken(entries.begin() + std::ptrdiff_t(violationsSeen_), entries.end());
    violationsSeen_ = entries.size();
    return taken;
}

// Walks the entries from the mark on: with 2 seen out of 5, it reports indexes 2 to 4 and sets the
// mark to 5. A violation lowered to a warning still makes the return value false.
bool HostedEffect::checkHost(const std::string& what)
{
    const auto& entries = host_.violations().entries();
    bool clean = true;
    for (std::size_t i = violationsSeen_; i < entries.size(); ++i) {
        const bool drawingRule = entries[i].text.rfind("drawing: ", 0) == 0;
        if (lenientDrawing_ && drawingRule)
            context_.warn(what + ": " + entries[i].describe());
        else
            context_.fail(what + ": " + entries[i].describe());
        clean = false;
    }
    violationsSeen_ = entries.size();
    return clean;
}

bool HostedEffect::start()
{
    // ParamsSetup is not sent after a failed GlobalSetup. A broken host rule alone fails the case
    // without making start return false.
    if (send(first_, CmdGlobalSetup, "GlobalSetup") != ErrNone) return false;
    return send(first_, CmdParamsSetup, "ParamsSetup") == ErrNone;
}

hostsim::Session* HostedEffect::startInstance() { return start() ? addInstance() : nullptr; }

hostsim::Session* HostedEffect::addInstance(bool withSequence)
{
    // A deque keeps earlier sessions in place as it grows, so pointers handed out before stay
    // valid. A session whose SequenceSetup fails stays in the list, and finish still tears down
    // whatever data it holds.
    hostsim::Session& session = instances_.emplace_back(host_, context_.plugin().filterMain());
    if (withSequence && send(session, CmdSequenceSetup, "SequenceSetup of a new instance") != ErrNone)
        return nullptr;
    return &session;
}

std::string HostedEffect::liveHandles() { return host_.handles().describeLive(); }

hostsim::drawing::PanelDrawRequest& HostedEffect::draw(hostsim::Session& session, const std::string& what,
                                                       int32_t expected, int32_t left, int32_t top)
{
    hostsim::drawing::PanelDrawRequest& request = drawing_.newDrawRequest(left, top);
    hostsim::Request r;
    r.extra = &request.block();
    send(session, CmdEvent, what, expected, r);
    ++context_.figures().inputs;
    return request;
}

std::size_t HostedEffect::finish(Leaks leaks)
{
    if (finished_) return 0;
    // Set before the setdowns so that the destructor does not send them again should one of them
    // throw. A second call returns 0 without looking at the handles.
    finished_ = true;
    for (hostsim::Session& s : instances_) {
        if (s.frameData() != nullptr) send(s, CmdAudioSetdown, "AudioSetdown at the end");
        if (s.sequenceData() != nullptr) send(s, CmdSequenceSetdown, "SequenceSetdown at the end");
    }
    if (host_.globalData() != nullptr) send(first_, CmdGlobalSetdown, "GlobalSetdown at the end");

    // Taken after the setdowns, when the plug-in should hold nothing. With Leaks::Count the number
    // is returned without a failure, for the case to judge.
    const auto live = host_.handles().live();
    if (!live.empty() && leaks == Leaks::Fail) {
        context_.figures().handlesLeaked += int64_t(live.size());
        context_.fail(std::to_string(live.size()) + " handle(s) alive after every setdown:");
        const std::string lines = host_.handles().describeLive();
        std::size_t start = 0;
        // Reports one failure line per handle. A final newline leaves start at the size, which
        // ends the loop without an empty line.
        while (start < lines.size()) {
            const std::size_t end = lines.find('\n', start);
            context_.fail("  " + lines.substr(start, end == std::string::npos ? std::string::npos : end - start));
            if (end == std::string::npos) break;
            start = end + 1;
        }
    }
    if (host_.strings().registeredCount() != 0)
        context_.fail("the string table is still registered after GlobalSetdown");
    drawing_.checkAllReturned();
    // Comes last so that violations recorded during the teardown checks are reported too.
    checkHost("at the end");
    return live.size();
}

}  // namespace vthost::validate
