#include "vthost/validate/harness/CaseRunner.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <type_traits>

#include "vthost/child/ChildProcess.h"
#include "vthost/child/PluginGuard.h"
#include "vthost/validate/harness/PluginUnderTest.h"

#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace vthost::validate {

std::vector<const CaseDefinition*> selectCases(const std::vector<std::string>& only,
                                               std::vector<std::string>* unknown)
{
    std::vector<const CaseDefinition*> selected;
    const auto& table = allCases();
    std::vector<bool> taken(table.size(), false);
    for (const std::string& name : only) {
        bool any = false;
        for (std::size_t i = 0; i < table.size(); ++i) {
            const std::string_view caseName = table[i].name;
            if (caseName == name || caseGroup(caseName) == name) {
                taken[i] = true;
                any = true;
            }
        }
        if (!any && unknown != nullptr) unknown->push_back(name);
    }
    for (std::size_t i = 0; i < table.size(); ++i)
        if (only.empty() || taken[i]) selected.push_back(&table[i]);
    return selected;
}

CaseResult runCase(const CaseDefinition& definition, const PluginUnderTest& plugin, const Settings& settings)
{
    CaseContext context(plugin, settings, definition.name);
    // A library that is damaged or cannot be loaded fails what it cannot
    // answer; entry points without a file, or a file of another platform,
    // only leave the cases that need them unanswered.
    if ((definition.needs & NeedsFile) != 0 && plugin.contents() == nullptr) {
        if (plugin.hasFile() && plugin.isLibraryFile())
            context.fail("the file is not a valid plug-in library: " + plugin.readProblem());
        else
            context.skip("no library file to read: " + plugin.readProblem());
        return context.result();
    }
    if ((definition.needs & NeedsEntryPoints) != 0 && !plugin.loaded()) {
        if (plugin.foreign())
            context.skip("not loaded: " + plugin.loadProblem());
        else
            context.fail("the plug-in cannot be loaded: " + plugin.loadProblem());
        return context.result();
    }
    try {
        definition.run(context);
    } catch (const std::exception& e) {
        context.fail(std::string("the validator stopped: ") + e.what());
    } catch (...) {
        context.fail("the validator stopped on an exception of unknown type");
    }
    return context.result();
}

bool isolationAvailable() { return true; }

namespace {

// Runs nothing: runCase itself fails a plug-in that cannot be loaded.
void checkLoads(CaseContext&) {}

const CaseDefinition kLoadCheck{"load", "the library loads and both entry points resolve", NeedsEntryPoints,
                                checkLoads};

// A case's result, as a child sends it: outcome, figures, then the lines,
// each as its length and its bytes.
template <class T>
void put(std::string& out, const T& value)
{
    static_assert(std::is_trivially_copyable_v<T>);
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

void putText(std::string& out, const std::string& text)
{
    put(out, uint64_t(text.size()));
    out += text;
}

class Reader {
public:
    explicit Reader(const std::string& bytes) : bytes_(bytes) {}
    template <class T>
    bool get(T& value)
    {
        if (bytes_.size() - at_ < sizeof value) return false;
        std::memcpy(&value, bytes_.data() + at_, sizeof value);
        at_ += sizeof value;
        return true;
    }
    bool text(std::string& value)
    {
        uint64_t size = 0;
        if (!get(size) || bytes_.size() - at_ < size) return false;
        value.assign(bytes_, at_, std::size_t(size));
        at_ += std::size_t(size);
        return true;
    }
    bool atEnd() const { return at_ == bytes_.size(); }

private:
    const std::string& bytes_;
    std::size_t at_ = 0;
};

std::string serialise(const CaseResult& r)
{
    std::string out;
    put(out, int32_t(r.outcome));
    put(out, r.figures);
    put(out, uint64_t(r.linesDropped));
    put(out, uint64_t(r.lines.size()));
    for (const std::string& line : r.lines) putText(out, line);
    return out;
}

bool deserialise(const std::string& bytes, CaseResult& r)
{
    Reader in(bytes);
    int32_t outcome = 0;
    uint64_t dropped = 0, count = 0;
    if (!in.get(outcome) || !in.get(r.figures) || !in.get(dropped) || !in.get(count)) return false;
    r.outcome = Outcome(outcome);
    r.linesDropped = std::size_t(dropped);
    for (uint64_t i = 0; i < count; ++i) {
        std::string line;
        if (!in.text(line)) return false;
        r.lines.push_back(std::move(line));
    }
    return in.atEnd();
}

std::string toHex(const std::string& bytes)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out;
}

bool fromHex(const std::string& text, std::string& bytes)
{
    if (text.size() % 2 != 0) return false;
    auto digit = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1; };
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = digit(text[i]), low = digit(text[i + 1]);
        if (high < 0 || low < 0) return false;
        bytes += char(high * 16 + low);
    }
    return true;
}

const CaseDefinition* caseByName(const std::string& name)
{
    if (name == kLoadCheck.name) return &kLoadCheck;
    for (const CaseDefinition& c : allCases())
        if (name == c.name) return &c;
    return nullptr;
}

CaseResult failed(const std::string& line)
{
    CaseResult r;
    r.outcome = Outcome::Fail;
    r.lines.push_back(line);
    return r;
}

// In a case's own process: the case against a plug-in that this process
// loads itself when the case runs its code.
CaseResult runCaseInOwnProcess(const CaseDefinition& definition, const PluginUnderTest& plugin,
                               const Settings& settings)
{
    if ((definition.needs & NeedsEntryPoints) == 0 || plugin.loaded() || !plugin.hasFile())
        return runCase(definition, plugin, settings);
    const PluginUnderTest loaded(plugin.path());
    return runCase(definition, loaded, settings);
}

double limitFor(const CaseDefinition& definition, const Settings& settings, const Isolation& isolation)
{
    if (isolation.timeoutSeconds <= 0.0) return 0.0;
    // The soak's audio takes its time: its limit grows with its length.
    return caseGroup(definition.name) == "soak" ? isolation.timeoutSeconds + settings.soakHours * 3600.0
                                                : isolation.timeoutSeconds;
}

CaseResult runInChild(const CaseDefinition& definition, const PluginUnderTest& plugin, const Settings& settings,
                      const Isolation& isolation)
{
    ChildProcess child;
#if defined(_WIN32)
    if (!plugin.hasFile()) return runCase(definition, plugin, settings);
    child.spawn(isolation.executable, [&] {
        std::vector<std::string> args = {"validate"};
        for (std::string& a : caseProcessArguments(definition, plugin, settings)) args.push_back(std::move(a));
        return args;
    }());
#else
    if (child.fork()) {
        reportVerdict(serialise(runCaseInOwnProcess(definition, plugin, settings)));
        std::fflush(stdout);
        std::fflush(stderr);
        // Straight out: the parent's exit handlers are not the child's to run.
        ::_exit(0);
    }
#endif
    const ChildEnd end = child.wait(limitFor(definition, settings, isolation));
    CaseResult result;
    if (end.answered(0) && deserialise(end.verdict, result)) return result;
    if (end.kind == ChildEnd::Kind::TimedOut) {
        char text[64];
        std::snprintf(text, sizeof text, "no answer in %g s: the case's process was stopped", end.seconds);
        return failed(text);
    }
    if (end.kind == ChildEnd::Kind::NotStarted) return failed("the case's process " + end.describe());
    const std::string command = commandEndedIn(end);
    return failed("the case's process " + end.describe() + " before its verdict" +
                  (endedWhileLoading(end) ? ", while loading the library"
                   : command.empty()      ? ""
                                          : ", in " + command) +
                  " (a sanitizer's report, if any, is above)");
}

void count(RunSummary& summary, CaseReport report, const std::function<void(const CaseReport&)>& onDone)
{
    summary.figures += report.result.figures;
    switch (report.result.outcome) {
    case Outcome::Pass: ++summary.passed; break;
    case Outcome::Fail: ++summary.failed; break;
    case Outcome::Skip: ++summary.skipped; break;
    case Outcome::Warning: ++summary.warnings; break;
    }
    if (onDone) onDone(report);
    summary.cases.push_back(std::move(report));
}

}  // namespace

const CaseDefinition& loadCheck() { return kLoadCheck; }

std::vector<std::string> caseProcessArguments(const CaseDefinition& definition, const PluginUnderTest& plugin,
                                              const Settings& settings)
{
    std::string bytes;
    put(bytes, settings);
    putText(bytes, definition.name);
    const std::u8string path = plugin.path().u8string();
    putText(bytes, std::string(path.begin(), path.end()));
    return {kCaseProcessOption, toHex(bytes)};
}

int runCaseProcess(const std::string& encoded)
{
    std::string bytes;
    Settings settings;
    std::string name, path;
    if (!fromHex(encoded, bytes)) return 2;
    Reader in(bytes);
    if (!in.get(settings) || !in.text(name) || !in.text(path) || !in.atEnd()) return 2;
    const CaseDefinition* definition = caseByName(name);
    if (definition == nullptr) return 2;
    const PluginUnderTest plugin(std::filesystem::path(std::u8string(path.begin(), path.end())), false);
    reportVerdict(serialise(runCaseInOwnProcess(*definition, plugin, settings)));
    return 0;
}

RunSummary runCases(const std::vector<const CaseDefinition*>& cases, const PluginUnderTest& plugin,
                    const Settings& settings, const Isolation& isolation,
                    const std::function<void(const CaseReport&)>& onDone)
{
    RunSummary summary;
    auto run = [&](const CaseDefinition& definition) {
        return isolation.enabled ? runInChild(definition, plugin, settings, isolation)
                                 : runCase(definition, plugin, settings);
    };
    // Whether the cases that run the plug-in's code can: a library that does
    // not even load fails once, here, rather than in every one of them.
    bool needed = false;
    for (const CaseDefinition* definition : cases) needed = needed || (definition->needs & NeedsEntryPoints) != 0;
    bool canRun = plugin.loaded();
    if (!canRun && needed && plugin.hasFile() && plugin.contents() != nullptr && !plugin.foreign()) {
        CaseReport load{&kLoadCheck, run(kLoadCheck)};
        canRun = load.result.outcome != Outcome::Fail;
        if (!canRun) count(summary, std::move(load), onDone);
    }
    // A file that does not read as a library of this platform is never
    // loaded; the cases that read the file say what is wrong with it.
    const bool unloadable = !canRun && plugin.hasFile();
    for (const CaseDefinition* definition : cases) {
        if (unloadable && (definition->needs & NeedsEntryPoints) != 0) {
            ++summary.notRun;
            continue;
        }
        count(summary, CaseReport{definition, run(*definition)}, onDone);
    }
    return summary;
}

}  // namespace vthost::validate
