// vthost info: what a plug-in says about itself. First what its file says
// without running any of it (the registration resource, the exports and
// imports); then, for a library of this platform, what it says when loaded:
// the registration through PluginDataEntryFunction, the About text and the
// declared parameters.
#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>

#include "hostsim/Loader.h"
#include "vthost/cli/ExitStatus.h"
#include "vthost/verbs/LoadedPlugin.h"
#include "vthost/session/OpenPlugin.h"
#include "vthost/reader/RegistrationText.h"
#include "vthost/cli/TextTable.h"
#include "vthost/verbs/InfoJson.h"
#include "vthost/verbs/InfoOptions.h"
#include "vthost/Verbs.h"
#include "vthost/reader/LibraryFile.h"
#include "vthost/reader/PiplDecoder.h"

namespace vthost {

namespace {

using reader::LibraryContents;
using reader::ReadError;

// Prints the resource property by property, as far as it decodes; its
// problems are registrationProblems'.
void printRegistrationResource(const LibraryContents& lib)
{
    std::printf("Registration resource: %s, %zu bytes\n", lib.registrationLocation.c_str(),
                lib.registration.size());
    pipl::Resource resource;
    try {
        // The location and size are already printed at this point, so a resource that throws here
        // still shows where it is and how large; only the table is left out.
        resource = pipl::decode(lib.registration);
    } catch (const ReadError&) {
        return;
    }
    std::printf("  format version %d, reserved %d, %zu properties\n", int(resource.formatVersion),
                int(resource.reserved), resource.properties.size());

    TextTable table({"#", "vendor", "key", "id", "length", "property", "value"});
    for (std::size_t i = 0; i < resource.properties.size(); ++i) {
        const pipl::Property& p = resource.properties[i];
        std::string value;
        // Each property has its own try, so one damaged value fills only its own cell and the rows
        // after it are still printed.
        try {
            value = describePropertyValue(p);
        } catch (const ReadError& e) {
            value = std::string("damaged: ") + e.what();
        }
        // Rows count from 1: the property at index 0 is shown as 1. The id column is the
        // property's own field and has nothing to do with that position.
        table.add({std::to_string(i + 1), pipl::fourCharText(p.vendor), pipl::fourCharText(p.key),
                   std::to_string(p.id), std::to_string(p.value.size()), propertyMeaning(p.key), value});
    }
    table.print(stdout, "  ");
    if (resource.trailingBytes != 0) std::printf("  %zu bytes follow the last property\n", resource.trailingBytes);
}

// Sorts a copy for display; the entry-point checks further down read lib.exports as it came from
// the file.
void printExportsAndImports(const LibraryContents& lib)
{
    // In name order, so that the same exports read the same from any format.
    auto exports = lib.exports;
    // The ordinal settles equal names, which matters because std::sort does not keep equal
    // elements in their old order. Exports without a name have an empty one and so come first:
    // ordinals 7 and 3 without names and an export "A" are listed as 3, 7, A.
    std::sort(exports.begin(), exports.end(),
              [](const reader::ExportedSymbol& a, const reader::ExportedSymbol& b) {
                  return a.name != b.name ? a.name < b.name : a.ordinal < b.ordinal;
              });
    std::printf("\nExports (%zu):\n", exports.size());
    for (const auto& s : exports) {
        const std::string name = s.name.empty() ? "(by ordinal " + std::to_string(s.ordinal) + ")" : s.name;
        std::printf("  %-28s %s\n", name.c_str(), reader::symbolKindName(s.kind));
    }
    // Three cases: exactly the two functions, both of them among others, or at least one missing.
    // The last prints nothing here.
    if (reader::exportsExactlyEntryPoints(lib.exports))
        std::printf("  = exactly %s and %s\n", reader::kEntryPointExport, reader::kRegistrationExport);
    else if (reader::missingEntryPoints(lib.exports).empty())
        std::printf("  note: more than the two functions %s and %s\n", reader::kEntryPointExport,
                    reader::kRegistrationExport);

    // Each name brings its own leading space, so the list stays on one line; an empty one ends as
    // "(0): none".
    std::printf("%s (%zu):", lib.format == reader::LibraryFormat::Pe ? "Imported DLLs" : "Needed libraries",
                lib.imports.size());
    for (const auto& name : lib.imports) std::printf(" %s", name.c_str());
    std::printf("%s\n", lib.imports.empty() ? " none" : "");
}

}  // namespace

// Works in stages, and each can end the run: options, the JSON form, the file checks, the load.
// What is printed before the load comes from the file alone, so a library that is never loaded
// still gets that part of the report.
int runInfo(const Arguments& args)
{
    InfoOptions options;
    // The optional is tested for presence, not for its value, so an answer of 0 ends the verb here
    // too.
    if (const std::optional<int> answered = parseInfoOptions(args, options)) return *answered;
    const std::string& pluginArg = options.plugin;
    if (options.json)
        return printInfoJson(pluginArg.empty() ? hostsim::defaultPluginPath() : std::filesystem::path(pluginArg));
    const std::filesystem::path path = pluginArg.empty() ? hostsim::defaultPluginPath() : std::filesystem::path(pluginArg);
    const std::string name = path.string();

    std::string problem;
    std::optional<LibraryContents> read;
    // status and read are separate results. A file can be read and still fail a check; then its
    // contents are printed first and status is acted on afterwards. Only an empty read leaves
    // nothing to show.
    const int status = checkPluginFile(path, problem, &read);
    if (!read) return reportFailure("info", "", problem, status);
    const LibraryContents& lib = *read;
    const bool native = reader::isNativeLibrary(lib);
    std::printf("Plug-in: %s\n", name.c_str());
    std::printf("File: %s (%s)\n\n", reader::describeFormat(lib).c_str(),
                native ? "this platform's" : "not this platform's");
    if (!lib.version.empty()) std::printf("Version resource: %s\n\n", lib.version.c_str());

    printRegistrationResource(lib);
    for (const PluginProblem& p : registrationProblems(lib)) std::printf("  warning: %s\n", p.message.c_str());
    printExportsAndImports(lib);

    // For a library of another platform ExitLoadFailed is no failure of info, since everything
    // readable has been printed. Another status, such as ExitMalformed, falls through to the
    // refusal below and keeps its code.
    if (!native && (status == ExitOk || status == ExitLoadFailed)) {
        std::printf("\nNot loaded: vthost cannot load a %s here; all of the above is read from the file.\n",
                    reader::describeFormat(lib).c_str());
        return ExitOk;
    }
    if (status != ExitOk) {
        std::printf("\nNot loaded: a host refuses this library.\n");
        return reportFailure("info", "", problem, status);
    }
    // Only a library of this platform with status ExitOk gets here; the two blocks above return
    // for the rest.
    return printLoadedPlugin(path, name, lib);
}

}  // namespace vthost
