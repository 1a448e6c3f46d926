// vthost's exit statuses: one per kind of failure, so scripts can tell a
// missing file from a library that is no plug-in.
#pragma once

#include <cstdio>
#include <string>

#include "vthost/reader/ReadError.h"

namespace vthost {

// What each means is said once, in kExitStatusMeanings below.
enum ExitStatus : int {
    ExitOk = 0,
    // 1 is a comparison's "they differ" alone, as diff(1) and cmp(1) use it,
    // so that a script never takes vthost's own failure for a difference.
    ExitFilesDiffer = 1,
    ExitResponsesDiffer = 1,
    ExitUsage = 2,
    ExitFileUnreadable = 3,
    ExitNotALibrary = 4,
    ExitMalformed = 5,
    ExitNoRegistration = 6,
    ExitMissingExport = 7,
    ExitLoadFailed = 8,
    ExitCommandFailed = 9,
    ExitHostRulesBroken = 10,
    ExitUnsupportedAudio = 11,
    ExitFileUnwritable = 12,
    ExitValidationFailed = 13,
    ExitPluginEnded = 14,
    ExitJobsFailed = 15,
    ExitInternal = 16,
};

struct ExitStatusMeaning {
    ExitStatus status;
    const char* meaning;  // as --help lists it
};

// Every status, in order; each verb's --help lists those it can return.
inline constexpr ExitStatusMeaning kExitStatusMeanings[] = {
    {ExitOk, "ok"},
    {ExitFilesDiffer, "the compared files or responses differ"},
    {ExitUsage, "bad command line"},
    {ExitFileUnreadable, "a missing or unreadable file"},
    {ExitNotALibrary, "not a library (neither PE nor ELF), or a kind vthost does not read"},
    {ExitMalformed, "a damaged library or registration resource"},
    {ExitNoRegistration, "a library without the registration resource"},
    {ExitMissingExport, "FilterMain or PluginDataEntryFunction missing"},
    {ExitLoadFailed, "the library does not load here (another platform's, or refused by the loader)"},
    {ExitCommandFailed, "the plug-in answered a command with an error"},
    {ExitHostRulesBroken, "the plug-in broke a host rule"},
    {ExitUnsupportedAudio, "a sound file, sample format or output this build does not read or write"},
    {ExitFileUnwritable, "an output that cannot be written"},
    {ExitValidationFailed, "a validation case failed"},
    {ExitPluginEnded, "the plug-in crashed, ended the process or gave no answer within --timeout"},
    {ExitJobsFailed, "a job of the batch failed"},
    {ExitInternal, "an unexpected failure inside vthost"},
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
