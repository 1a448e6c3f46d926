/*
 * Decides whether a file can be used as a plug-in and, if so, loads it. openPlugin first has
 * checkPluginFile read the file as data and test exports, registration and platform in that order,
 * and mapPlugin opens the library after those tests have passed. Each stage returns an exit status
 * and, on failure, leaves one line in message. registrationProblems gathers several findings, of
 * which checkPluginFile reports the first, so the order of its tests decides both the message and
 * the status.
 */
#include "vthost/session/OpenPlugin.h"

#include <algorithm>
#include <system_error>

#include "vthost/cli/ExitStatus.h"
#include "vthost/child/PluginGuard.h"
#include "vthost/reader/RegistrationText.h"
#include "vthost/reader/PiplDecoder.h"

namespace vthost {

namespace {

constexpr int16_t kFormatVersion = 1;
constexpr uint32_t kEffectKind = pipl::fourCharCode("eFKT");

}  // namespace

std::string registrationMessage(const std::string& problem)
{
    // Avoids a doubled prefix: a text that already begins with these words is returned unchanged,
    // and "bad count" becomes "registration resource: bad count". A text shorter than the prefix
    // compares unequal and gets it.
    constexpr std::string_view prefix = "registration resource";
    return problem.compare(0, prefix.size(), prefix) == 0 ? problem : std::string(prefix) + ": " + problem;
}

std::vector<PluginProblem> registrationProblems(const reader::LibraryContents& contents)
{
    std::vector<PluginProblem> problems;
    // Returned alone, as there is nothing to decode.
    if (contents.registration.empty()) return {{ExitMalformed, "the registration resource is empty"}};
    pipl::Resource resource;
    pipl::Registration registration;
    // Both calls can throw: decode on a broken layout, interpret on a repeated key or a value of
    // the wrong size. Without a registration the later tests have nothing to look at, so this
    // problem is also returned alone.
    try {
        resource = pipl::decode(contents.registration);
        registration = pipl::interpret(resource);
    } catch (const reader::ReadError& e) {
        return {{ExitMalformed, registrationMessage(e.what())}};
    }
    // Does not end the tests: a resource of version 2 that also lacks a kind yields two problems,
    // this one first.
    if (resource.formatVersion != kFormatVersion)
        problems.push_back({ExitMalformed, "the registration resource is of format version " +
                                               std::to_string(resource.formatVersion) + ", which hosts do not read (1 is)"});
    // A chain, so at most one of these is reported, and kind is read in the last test after the
    // one before has found it present.
    if (resource.properties.empty())
        problems.push_back({ExitMalformed, "the registration resource holds no properties"});
    else if (!registration.kind)
        problems.push_back({ExitMalformed, "the registration resource says no kind"});
    else if (*registration.kind != kEffectKind)
        problems.push_back({ExitMalformed, "the registration resource is of kind " + describeKind(*registration.kind) +
                                               ", not an effect 'eFKT'"});
    // A resource without properties has been reported above; a missing entry point would merely
    // say the same again.
    if (!resource.properties.empty()) {
        if (!registration.entryPoint) {
            problems.push_back({ExitMissingExport, "the registration resource names no x86-64 entry point"});
        } else {
            const auto& exports = contents.exports;
            // The name must match exactly and belong to a function; a data symbol of the same name
            // does not count.
            const bool exported = std::any_of(exports.begin(), exports.end(), [&](const reader::ExportedSymbol& s) {
                return s.name == *registration.entryPoint && s.kind == reader::SymbolKind::Function;
            });
            if (!exported)
                problems.push_back({ExitMissingExport, "the registration resource names the entry point " +
                                                           vthost::quoted(*registration.entryPoint) +
                                                           ", which the library does not export as a function"});
        }
    }
    return problems;
}

int checkPluginFile(const std::filesystem::path& path, std::string& message,
                    std::optional<reader::LibraryContents>* contents)
{
    const std::string name = path.string();
    reader::LibraryContents lib;
    try {
        // The file is parsed as bytes here, not loaded, so none of the plug-in's code runs during
        // these checks.
        lib = reader::readLibrary(reader::readFile(path));
    } catch (const reader::ReadError& e) {
        // readFile names the file itself.
        const bool file = e.kind() == reader::ErrorKind::FileUnreadable;
        // A well-formed library without the resource is a valid file of another sort, and the
        // message says so.
        const std::string prefix = e.kind() == reader::ErrorKind::NoRegistration ? "not a plug-in: " : "";
        message = file ? e.what() : name + ": " + prefix + e.what();
        return exitStatusFor(e.kind());
    }
    // Filled before the remaining checks, so a caller gets the contents even when one of those
    // fails; after a read error it is left as it was.
    if (contents != nullptr) *contents = lib;
    const auto missing = reader::missingEntryPoints(lib.exports);
    if (!missing.empty()) {
        message = name + ": " + (missing.size() == 1 ? "missing export " : "missing exports ") + missing.front() +
                  (missing.size() > 1 ? " and " + missing[1] : "");
        return ExitMissingExport;
    }
    const auto problems = registrationProblems(lib);
    if (!problems.empty()) {
        message = name + ": " + problems.front().message;
        return problems.front().status;
    }
    // Comes last, so a library for another platform that also has a broken registration is
    // reported for the registration.
    if (!reader::isNativeLibrary(lib)) {
        message = name + ": another platform's library (" + reader::describeFormat(lib) + "), not loadable here";
        return ExitLoadFailed;
    }
    return ExitOk;
}

int mapPlugin(const std::filesystem::path& path, hostsim::PluginLibrary& library, std::string& message)
{
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    // The two notes enclose just the open call, and the second is given whether or not the open
    // succeeded. Work added between them would count as part of the loading.
    noteLoading();
    // If no absolute path can be formed, the path is tried as given; the error_code form reports
    // that case without throwing a filesystem error.
    const hostsim::LoadError loaded = library.open(ec ? path : absolute);
    noteLoaded();
    if (loaded == hostsim::LoadError::None) return ExitOk;
    message = library.errorText();
    // A missing file is still possible after checkPluginFile has read it, as it can disappear
    // before the open. Load errors other than the two named here become ExitLoadFailed.
    return loaded == hostsim::LoadError::MissingExport ? ExitMissingExport
           : loaded == hostsim::LoadError::FileMissing ? ExitFileUnreadable
                                                       : ExitLoadFailed;
}

int openPlugin(const std::filesystem::path& path, hostsim::PluginLibrary& library, std::string& message)
{
    // A failed check returns its own status and message, and library is then left untouched.
    const int checked = checkPluginFile(path, message);
    return checked != ExitOk ? checked : mapPlugin(path, library, message);
}

}  // namespace vthost
