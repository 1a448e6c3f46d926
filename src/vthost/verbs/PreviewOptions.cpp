/*
 * Turns the arguments of the preview verb into a PreviewOptions and supplies its help text. One
 * function builds the CommandLine description, whose takers check each value and store it straight
 * into the caller's options; parsing and help both use that description, so the two cannot drift
 * apart. Options are handled while the line is parsed, and the bare file names are collected and
 * given their roles only afterwards. The options object is shared by reference, so it has to
 * outlive the CommandLine built on it.
 */
#include "vthost/verbs/PreviewOptions.h"

#include <vector>

#include "hostsim/Loader.h"
#include "vthost/cli/CommandLine.h"
#include "vthost/cli/OptionValue.h"
#include "vthost/cli/SharedOptions.h"

namespace vthost {

namespace {

// Decides by name alone, without opening the file, so it works for a path that does not exist.
// Only these four extensions count: a lone song.ogg is taken for the plug-in, and naming both
// PLUGIN and IN avoids the guess.
bool isSoundFileName(const std::string& name)
{
    // Lowercased first, so Loop.WAV compares equal to .wav; the dot is part of the compared text.
    const std::string extension = lowercaseExtension(name);
    return extension == ".wav" || extension == ".aif" || extension == ".aiff" || extension == ".flac";
}

// Builds the description that both parsing and help use. The takers keep a reference to options
// and write to it during the parse. Each returns an empty string when it accepts the value, else
// the error to show.
CommandLine previewCommandLine(PreviewOptions& options)
{
    CommandLine line("preview", "vthost preview [PLUGIN] [IN] [options]");
    line.describe(
        "Serves a page on 127.0.0.1 to try the plug-in in a browser: its parameters\n"
        "as controls, its panel as `vthost graph` draws it, its measured response as\n"
        "`vthost analyze` gives it, and IN (WAV, AIFF or FLAC; without IN the demo's\n"
        "signal) before and after the plug-in, rendered as `vthost render` does. Each\n"
        "answer that runs the plug-in is that verb run by vthost in a process of its\n"
        "own, so it is byte for byte what the command writes; a plug-in that crashes\n"
        "or hangs fails that request, and the server serves on.");
    line.describe(
        "The first line printed is the page's address, http://127.0.0.1:PORT/?token=T;\n"
        "T is new on every run, and every request without it (the query's token= or\n"
        "the header X-Preview-Token) is answered 403. The server runs until it is\n"
        "interrupted, then removes every file it wrote.");
    line.describe(
        "A single file named is IN when its extension is a sound file's, else PLUGIN.");
    line.describe("PLUGIN defaults to " + hostsim::defaultPluginPath().filename().string() + " beside vthost.");
    line.add({"--port", "N", "listen on port N (default 0: a free one)", "a port number from 0 (a free one) to 65535"},
             [&options](const std::string& value) {
                 // An empty result covers text that is no whole number, so it has to be tested
                 // before the value is read.
                 const std::optional<int64_t> number = parseInteger(value);
                 if (!number || *number < 0 || *number > 65535)
                     return std::string("--port needs a port number from 0 (a free one) to 65535");
                 // The range check above makes the narrowing from 64 bits exact.
                 options.port = int(*number);
                 return std::string();
             });
    line.addFlag({"--open", nullptr, "open the page with xdg-open"}, [&options] { options.open = true; });
    // The field is passed twice: as the place to store the value and, with what PreviewOptions
    // starts it at (60 seconds), as the last argument.
    addTimeoutOption(line, options.timeout, "longest a render, graph or analysis may run", options.timeout);
    line.add({"--max-upload", "MIB", "largest sound file the page may send (default 64)",
              "a size in MiB above 0, at most 4096"},
             [&options](const std::string& value) {
                 // Fractions are accepted: 0.5 is stored as it stands and becomes 524288 bytes
                 // when runPreview multiplies it by 1024 twice. Zero is refused, 4096 is the
                 // largest value taken.
                 const std::optional<double> mebibytes = parseFiniteNumber(value);
                 if (!mebibytes || *mebibytes <= 0 || *mebibytes > 4096)
                     return std::string("--max-upload needs a size in MiB above 0, at most 4096");
                 options.maxUploadMiB = *mebibytes;
                 return std::string();
             });
    line.note(
        "API (every request with the token):\n"
        "  GET  /api/params          {\"params\": [{\"name\": \"band1.enabled\", \"label\", \"kind\"\n"
        "                            (switch or number), \"min\", \"max\", \"default\", ...}]},\n"
        "                            the parameters a user can set, as ParamsSetup declares them\n"
        "  POST /api/render          JSON {\"set\": {\"band2.boost\": \"-60\"}, \"key\":\n"
        "                            {\"band1.frequency\": \"0:300,4:6000\"}, \"quality\": 1,\n"
        "                            \"format\": \"s16\", \"span\": S, \"chunk\": N, \"input\": ID}, each\n"
        "                            field optional: the WAV `vthost render` writes with those\n"
        "                            options, its header X-Loudness {\"input\", \"output\"} the\n"
        "                            loudness of render's --report; 400 {\"error\": ...} for\n"
        "                            a bad value, in render's words; 502 when the plug-in\n"
        "                            fails, crashes or exits, 504 when it hangs\n"
        "  POST /api/command         the same body: {\"command\": the vthost render command line}\n"
        "  GET  /api/panel.svg?set=NAME%3DVALUE&key=...&at=S    `vthost graph PLUGIN OUT.svg`\n"
        "  GET  /api/response.json?..., /api/response.svg?...    `vthost analyze` (also rate,\n"
        "                            points, fmin, fmax, group-delay, overlay-panel)\n"
        "  POST /api/input?name=F    a sound file as the body, any libsndfile decodes (found\n"
        "                            by its content): {\"input\": ID, \"name\": F,\n"
        "                            \"sample_type\": render's own (\"s16\"), null where it needs\n"
        "                            --format (the page then sends f32)}; 422 {\"error\": ...}\n"
        "                            for what is no sound\n"
        "  GET  /api/input?input=ID  the sound as it was given (no ID: IN)\n"
        "  GET  /api/original?input=ID   the sound as the server decodes it: a 32-bit\n"
        "                            float WAV of the rate and length render gives (no ID: IN)\n"
        "  GET  /api/session         {\"plugin\", \"input\", \"input_sample_type\",\n"
        "                            \"max_upload_bytes\"}");
    // The list has to follow the statuses runPreview can return, and the second argument rewords
    // the entry for success, since this verb ends well only after an interrupt.
    line.exits({ExitOk, ExitInternal, ExitUsage, ExitFileUnreadable, ExitNotALibrary, ExitMalformed,
                ExitNoRegistration, ExitMissingExport, ExitLoadFailed, ExitCommandFailed, ExitHostRulesBroken,
                ExitUnsupportedAudio, ExitFileUnwritable, ExitPluginEnded},
               {{ExitOk, "ok (after an interrupt)"}});
    return line;
}

}  // namespace

// A returned status means the verb is finished, whether help was shown or an error reported;
// options may then be partly filled and should not be used.
std::optional<int> parsePreviewOptions(const Arguments& args, PreviewOptions& options)
{
    const CommandLine line = previewCommandLine(options);
    std::vector<std::string> files;
    // Has to come before the files are looked at, as files is complete only when the whole line
    // was accepted.
    if (const std::optional<int> answered = parseOrAnswer(line, args, files)) return answered;
    if (files.size() > 2)
        return reportUsage(line.verb(), "expected [PLUGIN] [IN], not " + std::to_string(files.size()) + " files");
    // Two names are taken by position and their extensions are not looked at; a single name is
    // sorted by its extension. With no name both fields stay empty, and runPreview then uses the
    // default plug-in and the demo signal.
    if (files.size() == 2) {
        options.plugin = files[0];
        options.input = files[1];
    } else if (files.size() == 1) {
        (isSoundFileName(files[0]) ? options.input : options.plugin) = files[0];
    }
    return std::nullopt;
}

// The takers need an object to refer to, but nothing is parsed here, so unused only lends its
// default values to the text.
std::string previewHelp()
{
    PreviewOptions unused;
    return previewCommandLine(unused).help();
}

}  // namespace vthost
