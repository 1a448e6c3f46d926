// vthost's exit statuses: one per kind of failure, so scripts can tell a
// missing file from a library that is no plug-in.
#pragma once

#include <cstdio>
#include <string>

#include "vthost/reader/ReadError.h"

namespace vthost {

enum ExitStatus : int {
    ExitOk = 0,
    ExitInternal = 1,         // an unexpected failure inside vthost
    ExitFilesDiffer = 1,      // vthost diff: the sound files differ (beyond --tolerance)
    ExitUsage = 2,            // bad command line
    ExitFileUnreadable = 3,   // missing or unreadable file
    ExitNotALibrary = 4,      // neither PE nor ELF, or a kind we do not read
    ExitMalformed = 5,        // a damaged library or registration resource
    ExitNoRegistration = 6,   // a library without the registration resource
    ExitMissingExport = 7,    // FilterMain or PluginDataEntryFunction missing
    ExitLoadFailed = 8,       // the OS loader refused the library
    ExitCommandFailed = 9,    // the plug-in answered a command with an error
    ExitHostRulesBroken = 10, // the plug-in misused the host (hostsim's checks)
    ExitUnsupportedAudio = 11, // a sound file or sample format vthost does not read or write
    ExitFileUnwritable = 12,  // an output file that cannot be written
    ExitValidationFailed = 13, // vthost validate: at least one case failed
    ExitPluginEnded = 14,     // the plug-in crashed or ended vthost's process (abort, exit) at load or in a command
    ExitJobsFailed = 15,      // vthost render --batch: at least one job failed
};

inline ExitStatus exitStatusFor(reader::ErrorKind kind)
{
    switch (kind) {
    case reader::ErrorKind::FileUnreadable: return ExitFileUnreadable;
    case reader::ErrorKind::NotALibrary:
    case reader::ErrorKind::Unsupported: return ExitNotALibrary;
    case reader::ErrorKind::Malformed: return ExitMalformed;
    case reader::ErrorKind::NoRegistration: return ExitNoRegistration;
    }
    return ExitMalformed;
}

// The one-line error of a verb on stderr, after what it printed so far:
// "vthost VERB: error: SUBJECT: MESSAGE" (no subject: no "SUBJECT: ").
// Every verb's errors go through here; returns status.
inline int reportFailure(const char* verb, const std::string& subject, const std::string& message, int status)
{
    std::fflush(stdout);
    std::fprintf(stderr, "vthost %s: error: %s%s%s\n", verb, subject.c_str(), subject.empty() ? "" : ": ",
                 message.c_str());
    return status;
}

// A bad command line: the error line with a pointer to the verb's help;
// returns ExitUsage.
inline int reportUsage(const char* verb, const std::string& message)
{
    return reportFailure(verb, "", message + " (try vthost " + verb + " --help)", ExitUsage);
}

}  // namespace vthost
