// Runs one of vthost's own verbs for the preview server: this executable
// started again with the verb's command line (ChildProcess::spawn), so that
// a render, a graph or an analysis is exactly what that command does, in a
// process of its own watched as every verb's is. Its one error line is
// picked out of its standard error; one still running at the time limit is
// stopped.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vthost::preview {

struct VerbOutcome {
    enum class Kind {
        Exited,      // with its verdict; status is its exit status
        Ended,       // the plug-in crashed or ended the process
        TimedOut,    // no answer in time, and stopped
        Stopped,     // ended by an interrupt or termination passed on to it
        NotStarted,
    };
    Kind kind = Kind::NotStarted;
    int status = 0;     // the exit status, for Exited
    std::string error;  // "vthost VERB: error: ..." as the verb says it, or how it ended
    std::string log;    // the last part of its standard error

    bool ok() const { return kind == Kind::Exited && status == 0; }
};

// Runs `vthost VERB ARGS...`, its standard error into the file errors;
// timeoutSeconds 0 waits as long as it takes.
VerbOutcome runVerb(const std::string& verb, const std::vector<std::string>& args,
                    const std::filesystem::path& errors, double timeoutSeconds);

}  // namespace vthost::preview
