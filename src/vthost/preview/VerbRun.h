// Runs one of vthost's own verbs for the preview server: this executable
// started again with the verb's command line, so that a render, a graph or
// an analysis is exactly what that command does, in a process of its own
// with the guard every verb has. The child's standard output and error are
// kept (bounded), its one error line picked out, and a child still running
// at the time limit stopped with everything it started.
#pragma once

#include <string>
#include <vector>

namespace vthost::preview {

struct VerbOutcome {
    enum class Kind { Exited, Killed, TimedOut, NotStarted };
    Kind kind = Kind::NotStarted;
    int status = 0;     // the exit status, for Exited
    std::string error;  // the child's "vthost VERB: error: ..." line, or ours saying how it ended
    std::string log;    // the last part of what it printed

    bool ok() const { return kind == Kind::Exited && status == 0; }
};

// Runs `vthost VERB ARGS...`; timeoutSeconds 0 waits as long as it takes.
VerbOutcome runVerb(const std::string& verb, const std::vector<std::string>& args, double timeoutSeconds);

// Stops every run still going (the server is shutting down); runs started
// afterwards are stopped at once.
void stopAllRuns();

}  // namespace vthost::preview
