/*
 * Serves the preview page and its JSON, sound and picture requests over HTTP on the loopback
 * address. Each request must carry the server's random token, checked before routing. Requests
 * that need the plug-in become command lines for vthost verbs, run in limited number at once with
 * temporary files for their output, which is then read back and sent. Handlers run on pool threads
 * and share the list of uploads under a mutex. The calls go in the order construct, bind, serve;
 * serve blocks until stop.
 */
#include "vthost/preview/PreviewServer.h"

#include <algorithm>
#include <deque>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>
#include <semaphore>
#include <sstream>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "hostsim/SampleType.h"
#include "vthost/child/ChildProcess.h"
#include "vthost/cli/ExitStatus.h"
#include "vthost/cli/OptionValue.h"
#include "vthost/preview/OriginalSound.h"
#include "vthost/preview/PageFiles.h"
#include "vthost/preview/VerbOptions.h"
#include "vthost/preview/VerbRun.h"

namespace vthost::preview {

namespace {

// Bodies of the JSON requests; uploads have PreviewSetup::maxUploadBytes.
constexpr std::size_t kMaxRequestBytes = 64 * 1024;
// Uploaded sounds kept at once (the oldest goes): several tabs, each its own.
constexpr std::size_t kKeptUploads = 4;
// How the command line shown names the output.
constexpr const char* kShownOutput = "preview-output.wav";

// Eight 32-bit values become 64 hex digits, the low byte of each first: 0x12345678 is written as
// "78563412".
std::string randomToken()
{
    std::random_device device;
    std::string token;
    constexpr char kHex[] = "0123456789abcdef";
    for (int i = 0; i < 8; ++i) {
        const unsigned value = device();
        for (int shift = 0; shift < 32; shift += 8) {
            token += kHex[(value >> (shift + 4)) & 15u];
            token += kHex[(value >> shift) & 15u];
        }
    }
    return token;
}

std::string contentType(const std::string& name)
{
    const std::string extension = lowercaseExtension(name);
    if (extension == ".html") return "text/html; charset=utf-8";
    if (extension == ".css") return "text/css; charset=utf-8";
    if (extension == ".js") return "text/javascript; charset=utf-8";
    if (extension == ".svg") return "image/svg+xml";
    if (extension == ".json") return "application/json";
    if (extension == ".wav") return "audio/wav";
    return "application/octet-stream";
}

// An upload's extension kept on the file stored, as libsndfile falls back
// on it for the few formats its content does not tell: a dot and up to 7
// lower case letters and digits, else none.
std::string storedExtension(const std::string& name)
{
    const std::string extension = lowercaseExtension(name);
    // The sizes count the dot, so ".flac" passes while a lone "." does not. The result becomes
    // part of a file name in uploadRoute, hence the narrow set of characters.
    if (extension.size() < 2 || extension.size() > 8) return "";
    const auto plain = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
    return std::all_of(extension.begin() + 1, extension.end(), plain) ? extension : "";
}

// The type render takes the samples as by default ("s16"), or null when
// it needs --format.
nlohmann::json sampleTypeJson(const AudioFileInfo& info)
{
    return info.ownType ? nlohmann::json(hostsim::shortSampleTypeName(*info.ownType)) : nlohmann::json(nullptr);
}

// Every place path stands in text replaced by name, as the command line shown names it.
std::string renamed(std::string text, const std::string& path, const std::string& name)
{
    // The search goes on after the inserted name, so a name that itself contains path is not
    // replaced again without end. path must not be empty, as an empty text is found everywhere.
    for (std::size_t at = text.find(path); at != std::string::npos; at = text.find(path, at + name.size()))
        text.replace(at, path.size(), name);
    return text;
}

std::string readFile(const std::filesystem::path& path)
{
    // A file that cannot be opened reads as an empty string; renderRoute relies on this for a
    // missing report.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void sendError(httplib::Response& res, int status, const std::string& error, const std::string& log = "")
{
    nlohmann::json body = {{"error", error}};
    if (!log.empty()) body["log"] = log;
    res.status = status;
    // The error and log may hold bytes that are not UTF-8, on which dump would throw by default;
    // here they become replacement characters.
    res.set_content(body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), "application/json");
}

// A verb that refused its command line is the request's fault (400); a
// sound it cannot read, the upload's (422); a plug-in that failed, broke a
// rule or ended its process, the plug-in's (502); one that gave no answer
// in time, 504.
int httpStatusFor(const VerbOutcome& outcome)
{
    // The exit status counts only for a verb that exited by itself, so the other kinds are
    // answered first.
    switch (outcome.kind) {
    case VerbOutcome::Kind::TimedOut: return 504;
    case VerbOutcome::Kind::Ended: return 502;
    case VerbOutcome::Kind::Stopped:
    case VerbOutcome::Kind::NotStarted: return 503;
    case VerbOutcome::Kind::Exited: break;
    }
    switch (outcome.status) {
    case ExitUsage: return 400;
    case ExitFileUnreadable:
    case ExitUnsupportedAudio: return 422;
    case ExitCommandFailed:
    case ExitHostRulesBroken:
    case ExitPluginEnded: return 502;
    default: return 500;
    }
}

}  // namespace

struct PreviewServer::Impl {
    struct Input {
        std::string id;
        std::filesystem::path path;
        std::string name;
        std::filesystem::path original;  // decodeOriginal's WAV
    };

    // setup and folder stay declared ahead of runs and original: members are initialised in the
    // order of declaration, and the initialisers of those two read them.
    PreviewSetup setup;
    // Held by reference, so the folder must outlive the server.
    TempFolder& folder;
    std::string token = randomToken();
    httplib::Server http;
    // The count is raised to at least 1, as with no slots every run would wait for ever; 64 is the
    // most that setup.concurrentRuns may ask for.
    std::counting_semaphore<64> runs;
    // Guards uploads and uploadCount, which handlers on several threads use.
    std::mutex inputsMutex;
    std::deque<Input> uploads;
    unsigned long uploadCount = 0;

    std::filesystem::path original;  // IN's
    nlohmann::json sampleType;       // IN's, sampleTypeJson

    Impl(PreviewSetup s, TempFolder& f)
        : setup(std::move(s)), folder(f), runs(std::max(1, setup.concurrentRuns)),
          original(folder.newFile("original", ".wav"))
    {
        // Decoded before the server exists, so an input that cannot be read throws AudioFileError
        // out of the constructor instead of failing a later request.
        sampleType = sampleTypeJson(decodeOriginal(setup.input, original));
    }

    bool authorised(const httplib::Request& req) const
    {
        // Either place will do: links and audio elements can only carry the token in the address,
        // while scripts can also send a header.
        return req.get_param_value("token") == token || req.get_header_value("X-Preview-Token") == token;
    }

    // Runs the verb once a run slot is free and sends its output file, else
    // its error; the error names the files as the command line shown does
    // (shown: each temporary path and the name it stands for).
    bool run(const std::string& verb, const std::vector<std::string>& args, const TempFile& output,
             httplib::Response& res, const std::string& type,
             const std::vector<std::pair<std::string, std::string>>& shown)
    {
        const TempFile errors(folder.newFile(verb, ".stderr"));
        // Blocks this request's thread until a slot is free. The slot is given back as soon as the
        // verb has ended, so reading and sending the output does not hold up the next run.
        runs.acquire();
        VerbOutcome outcome = runVerb(verb, args, errors.path(), setup.timeoutSeconds);
        runs.release();
        // An interrupt that came while the run was waited for was passed on
        // to it, not to the server's own handler; it is meant for the server
        // however the run then ended.
        if (outcome.kind == VerbOutcome::Kind::Stopped || interruptReceived() != 0) http.stop();
        if (!outcome.ok()) {
            // Applies to the message and the log alike, so the page shows the same names as the
            // command line rather than temporary paths.
            for (const auto& [path, name] : shown) {
                outcome.error = renamed(outcome.error, path, name);
                outcome.log = renamed(outcome.log, path, name);
            }
            sendError(res, httpStatusFor(outcome), outcome.error, outcome.log);
            return false;
        }
        res.set_content(readFile(output.path()), type);
        return true;
    }

    // Finds the sound a request names: null means the input given on the command line, a string an
    // upload still kept, and anything else throws RequestError. The result is a copy, because the
    // lock ends on return and another upload may then drop the entry from the list.
    Input inputFor(const nlohmann::json& id)
    {
        if (id.is_null()) return {"", setup.input, setup.inputName, original};
        if (!id.is_string()) throw RequestError("\"input\" must be the id /api/input answered");
        const std::lock_guard<std::mutex> lock(inputsMutex);
        for (const Input& input : uploads)
            if (input.id == id.get<std::string>()) return input;
        throw RequestError("no input \"" + id.get<std::string>() + "\" (uploads are kept " +
                           std::to_string(kKeptUploads) + " at a time)");
    }

    void addRoutes();
    void renderRoute(const httplib::Request& req, httplib::Response& res, bool commandOnly);
    void uploadRoute(const httplib::Request& req, httplib::Response& res);
};

// Answers both /api/render and /api/command from the same body and options, so the command shown
// has the settings a render would use. Bad input or options surface as RequestError and become a
// 400; failures of the verb itself are answered inside run.
void PreviewServer::Impl::renderRoute(const httplib::Request& req, httplib::Response& res, bool commandOnly)
{
    // The server's own limit is set for uploads, so the smaller one for JSON is checked here.
    if (req.body.size() > kMaxRequestBytes)
        return sendError(res, 413, "vthost preview: error: a render request holds at most " +
                                       std::to_string(kMaxRequestBytes) + " bytes");
    // An empty body counts as {}, all defaults. With exceptions turned off, a syntax error gives a
    // discarded value, which the next line tests.
    const nlohmann::json body = nlohmann::json::parse(req.body.empty() ? "{}" : req.body, nullptr, false);
    if (body.is_discarded()) return sendError(res, 400, "vthost preview: error: the request body is not JSON");
    try {
        // A body without "input", or one that is no object, selects the command line's input;
        // renderOptions still gets the whole body to judge.
        const Input input = inputFor(body.is_object() && body.contains("input") ? body.at("input") : nullptr);
        const std::vector<std::string> options = renderOptions(body);
        if (commandOnly) {
            // Uses the input's name and kShownOutput in place of temporary paths, and leaves out
            // --report, which serves only the page.
            std::vector<std::string> words = {"vthost", "render", setup.plugin.string(), input.name, kShownOutput};
            words.insert(words.end(), options.begin(), options.end());
            res.set_content(nlohmann::json{{"command", shellCommand(words)}}.dump(), "application/json");
            return;
        }
        const TempFile output(folder.newFile("render", ".wav"));
        // The loudness render measured as it rendered, from its report, for the page.
        const TempFile report(folder.newFile("render", ".json"));
        std::vector<std::string> args = {setup.plugin.string(), input.path.string(), output.path().string()};
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), {"--report", report.path().string()});
        // On failure run has already filled the response with the error, so nothing may be added
        // to it.
        if (!run("render", args, output, res, "audio/wav",
                 {{output.path().string(), kShownOutput}, {input.path.string(), input.name}}))
            return;
        // A report that is missing or does not parse only costs the loudness header; the sound is
        // sent all the same.
        const nlohmann::json facts = nlohmann::json::parse(readFile(report.path()), nullptr, false);
        if (facts.is_object() && facts.contains("input") && facts.contains("output"))
            res.set_header("X-Loudness", nlohmann::json{{"input", facts["input"]["loudness"]},
                                                        {"output", facts["output"]["loudness"]}}
                                             .dump(-1, ' ', true, nlohmann::json::error_handler_t::replace));
    } catch (const RequestError& e) {
        sendError(res, 400, std::string("vthost preview: error: ") + e.what());
    }
}

// Stores an upload, decodes it to prove that it is a sound, and only then lists it and answers
// with its id. The lock is taken twice, for the id and for the list, and not held while writing
// and decoding, so a long file does not block requests for other inputs.
void PreviewServer::Impl::uploadRoute(const httplib::Request& req, httplib::Response& res)
{
    // Only the last part of the name is kept: "drums/kick.wav" becomes "kick.wav". It is used for
    // display, and of it only the checked extension reaches the stored path.
    const std::string name = std::filesystem::path(req.get_param_value("name")).filename().string();
    if (name.empty() || name.size() > 255)
        return sendError(res, 400, "vthost preview: error: name the upload with ?name=FILE (255 bytes at most)");
    Input input;
    {
        const std::lock_guard<std::mutex> lock(inputsMutex);
        // The counter only rises, so the id of a dropped upload is not given to a later one. The
        // third upload, "take.WAV", is stored as upload-3.wav with its decoded copy in
        // upload-3.original.wav.
        input.id = "upload-" + std::to_string(++uploadCount);
    }
    input.path = folder.path() / (input.id + storedExtension(name));
    input.original = folder.path() / (input.id + ".original.wav");
    input.name = name;
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before decodeOriginal opens it.
    std::ofstream(input.path, std::ios::binary).write(req.body.data(), std::streamsize(req.body.size()));
    // Found by its content, as render finds it; what is no sound is refused here, once.
    nlohmann::json sampleType;
    try {
        sampleType = sampleTypeJson(decodeOriginal(input.path, input.original));
    } catch (const AudioFileError& e) {
        std::error_code ec;
        // The error_code form does not throw, so a failed removal cannot replace the answer below.
        std::filesystem::remove(input.path, ec);
        // Failing to write the decoded copy is the server's trouble (500); any other kind is put
        // down to the uploaded file (422).
        const bool unwritable = e.kind() == AudioFileError::Kind::Unwritable;
        return sendError(res, unwritable ? 500 : 422,
                         "vthost preview: error: " + renamed(e.what(), input.path.string(), name) +
                             (unwritable ? "" : " (an upload is a sound file libsndfile decodes)"));
    }
    {
        const std::lock_guard<std::mutex> lock(inputsMutex);
        // Each upload adds one entry under the lock, so the size never passes kKeptUploads and
        // testing for equality is enough. The fifth upload drops the first, with both its files.
        if (uploads.size() == kKeptUploads) {
            std::error_code ec;
            std::filesystem::remove(uploads.front().path, ec);
            std::filesystem::remove(uploads.front().original, ec);
            uploads.pop_front();
        }
        uploads.push_back(input);
    }
    res.set_content(nlohmann::json{{"input", input.id}, {"name", input.name}, {"sample_type", sampleType}}.dump(-1, ' ', false,
                                                                                 nlohmann::json::error_handler_t::replace),
                    "application/json");
}

void PreviewServer::Impl::addRoutes()
{
    // Runs ahead of every route below, so a new route needs no check of its own. Unhandled lets
    // routing go on; Handled ends the request with the 403.
    http.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        if (authorised(req)) return httplib::Server::HandlerResponse::Unhandled;
        res.status = 403;
        res.set_content("403: ask with the token in the address vthost preview printed\n", "text/plain");
        return httplib::Server::HandlerResponse::Handled;
    });
    // Matches "/" or one lower case name with one extension, so a new page file with a digit,
    // hyphen or capital in its name would not be found. Names are looked up among the embedded
    // files, not on disk.
    http.Get(R"(/([a-z]+\.[a-z]+)?)", [this](const httplib::Request& req, httplib::Response& res) {
        const std::string name = req.matches[1].length() == 0 ? "index.html" : std::string(req.matches[1]);
        for (const PageFile& file : pageFiles()) {
            if (file.name != name) continue;
            // A copy, as the embedded bytes are shared and constant. In the loop below 9 is the
            // length of the placeholder, and the token's hex digits cannot form a new one, so the
            // search may resume at the same place.
            std::string bytes(file.bytes);
            // The page's own links carry the token, as every request must.
            for (std::size_t at = bytes.find("__TOKEN__"); at != std::string::npos; at = bytes.find("__TOKEN__", at))
                bytes.replace(at, 9, token);
            // The page contains this server's token, which a cached copy would carry on after a
            // restart.
            res.set_header("Cache-Control", "no-store");
            res.set_content(bytes, contentType(name));
            return;
        }
        res.status = 404;
    });
    http.Get("/api/params", [this](const httplib::Request&, httplib::Response& res) {
        res.set_content(setup.paramsJson, "application/json");
    });
    http.Get("/api/session", [this](const httplib::Request&, httplib::Response& res) {
        const nlohmann::json session = {{"plugin", setup.plugin.string()},
                                         {"input", setup.inputName},
                                         {"input_sample_type", sampleType},
                                         {"max_upload_bytes", setup.maxUploadBytes}};
        res.set_content(session.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), "application/json");
    });
    http.Post("/api/render", [this](const httplib::Request& req, httplib::Response& res) { renderRoute(req, res, false); });
    http.Post("/api/command", [this](const httplib::Request& req, httplib::Response& res) { renderRoute(req, res, true); });
    http.Post("/api/input", [this](const httplib::Request& req, httplib::Response& res) { uploadRoute(req, res); });
    // Sends the bytes as they were given or uploaded, while /api/original sends the decoded float
    // WAV of the same sound.
    http.Get("/api/input", [this](const httplib::Request& req, httplib::Response& res) {
        try {
            const std::string id = req.get_param_value("input");
            // A missing parameter reads as an empty string, which is turned into null so that
            // inputFor picks the command line's input.
            const Input input = inputFor(id.empty() ? nlohmann::json() : nlohmann::json(id));
            res.set_content(readFile(input.path), contentType(input.path.string()));
        } catch (const RequestError& e) {
            sendError(res, 400, std::string("vthost preview: error: ") + e.what());
        }
    });
    http.Get("/api/original", [this](const httplib::Request& req, httplib::Response& res) {
        try {
            const std::string id = req.get_param_value("input");
            res.set_content(readFile(inputFor(id.empty() ? nlohmann::json() : nlohmann::json(id)).original), "audio/wav");
        } catch (const RequestError& e) {
            sendError(res, 400, std::string("vthost preview: error: ") + e.what());
        }
    });
    // Builds the handler for a verb that takes only the plug-in, an output and options. It
    // captures verb and extension as pointers, which is sound for string literals, as they last as
    // long as the program.
    auto picture = [this](const char* verb, QueryVerb kind, const char* extension) {
        return [this, verb, kind, extension](const httplib::Request& req, httplib::Response& res) {
            try {
                // Read before any file is named or slot taken, so a bad query costs no run.
                const std::vector<std::string> options = queryOptions(req.params, kind);
                const TempFile output(folder.newFile(verb, extension));
                std::vector<std::string> args = {setup.plugin.string(), output.path().string()};
                args.insert(args.end(), options.begin(), options.end());
                // The result of run is not needed, as it has filled the response either way. In
                // errors the output is called panel.svg, response.json or response.svg.
                run(verb, args, output, res, contentType(extension),
                    {{output.path().string(), std::string(verb == std::string("graph") ? "panel" : "response") + extension}});
            } catch (const RequestError& e) {
                sendError(res, 400, std::string("vthost preview: error: ") + e.what());
            }
        };
    };
    http.Get("/api/panel.svg", picture("graph", QueryVerb::Graph, ".svg"));
    http.Get("/api/response.json", picture("analyze", QueryVerb::Analyze, ".json"));
    http.Get("/api/response.svg", picture("analyze", QueryVerb::Analyze, ".svg"));
}

// The handlers capture the address of Impl, which stays put on the heap for as long as this object
// lives. Limits and routes are set here, before bind and serve can be called.
PreviewServer::PreviewServer(PreviewSetup setup, TempFolder& folder) : impl_(std::make_unique<Impl>(std::move(setup), folder))
{
    impl_->http.set_payload_max_length(impl_->setup.maxUploadBytes);
    // An idle kept-alive connection occupies a pool thread, so it is let go after two seconds.
    impl_->http.set_keep_alive_timeout(2);
    // Requests waiting for a run slot hold their thread too; with more threads than slots, the
    // page and its sounds are still answered meanwhile.
    impl_->http.new_task_queue = [] { return new httplib::ThreadPool(16); };
    impl_->addRoutes();
}

// Defined here because unique_ptr needs the complete Impl to destroy it.
PreviewServer::~PreviewServer() = default;

const std::string& PreviewServer::token() const { return impl_->token; }

// Port 0 lets the system choose a free one. Returns the port actually bound, or -1 with error set;
// on success error is left untouched.
int PreviewServer::bind(int port, std::string& error)
{
    const int bound = port == 0 ? impl_->http.bind_to_any_port("127.0.0.1")
                                : (impl_->http.bind_to_port("127.0.0.1", port) ? port : -1);
    if (bound < 0) error = "cannot listen on 127.0.0.1:" + std::to_string(port);
    return bound;
}

// Needs a successful bind first, and returns once stop has been called or listening fails.
bool PreviewServer::serve() { return impl_->http.listen_after_bind(); }

// Meant to be called from another thread, as the one in serve is blocked.
void PreviewServer::stop() { impl_->http.stop(); }

}  // namespace vthost::preview
