// A validation case: a name, one sentence saying what it checks, and the
// function that checks it. A case says what it saw through its CaseContext:
// any fail line makes it fail, a warning line (without fails) makes it a
// warning, a skip gives the reason it could not run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vthost::validate {

enum class Outcome { Pass, Warning, Skip, Fail };

// "pass", "warning", "skip", "FAIL".
const char* outcomeName(Outcome outcome);

// What a case counted while it ran; the run adds them up for its closing lines.
struct Figures {
    int64_t inputs = 0;          // inputs tried: rendered spans, command orders, draw requests
    int64_t commands = 0;        // commands sent to the plug-in
    int64_t faultsInjected = 0;  // host faults that fired
    int64_t faultsSurvived = 0;  // of those, the runs that met every expectation
    int64_t handlesLeaked = 0;   // handles alive after a complete teardown
    int64_t handlesMoved = 0;    // handle contents the host moved (moving handles only)
    double audioSeconds = 0.0;   // seconds of layer audio the plug-in filtered

    Figures& operator+=(const Figures& other);
};

struct CaseResult {
    Outcome outcome = Outcome::Pass;
    std::vector<std::string> lines;  // what was seen (fail, warning), the reason (skip), notes
    std::size_t linesDropped = 0;    // lines beyond the ones kept
    Figures figures;
};

struct Settings {
    uint64_t seed = 1;
    bool quick = false;               // fewer inputs and shorter audio
    double soakHours = 2.0 / 60.0;    // the soak's length of audio
    bool movingHandles = false;       // the host moves unlocked handle contents
    // Commands in which an earlier case gave no answer in its time limit
    // (bit N: command N): a case's process ends before sending one, the
    // case not run.
    uint64_t blockedCommands = 0;
};

class PluginUnderTest;

class CaseContext {
public:
    // Lines kept per case; further ones are only counted.
    static constexpr std::size_t kMaxLines = 24;

    CaseContext(const PluginUnderTest& plugin, const Settings& settings, std::string_view name);

    const PluginUnderTest& plugin() const { return plugin_; }
    const Settings& settings() const { return settings_; }
    bool quick() const { return settings_.quick; }
    // This case's seed (see caseSeed).
    uint64_t seed() const { return seed_; }
    const std::string& name() const { return name_; }
    Figures& figures() { return result_.figures; }

    void fail(std::string line);
    void warn(std::string line);
    // The case could not run; it returns after saying so.
    void skip(std::string reason);
    // A line of figures worth showing whatever the outcome.
    void note(std::string line);
    // fail(line) unless condition; returns condition.
    bool check(bool condition, const std::string& line);

    bool failed() const { return failures_ != 0; }
    // Fail lines so far, kept or not.
    std::size_t failures() const { return failures_; }
    CaseResult result() const;

private:
    void add(std::string line);

    const PluginUnderTest& plugin_;
    const Settings& settings_;
    std::string name_;
    uint64_t seed_;
    std::size_t failures_ = 0;
    bool warned_ = false;
    bool skipped_ = false;
    CaseResult result_;
};

// What a case needs of the plug-in; without it the case is skipped.
enum Needs : unsigned {
    NeedsFile = 1,         // the file, read as a library
    NeedsEntryPoints = 2,  // FilterMain and PluginDataEntryFunction to call
};

struct CaseDefinition {
    const char* name;         // "group.case", or a group of its own ("soak")
    const char* description;  // one sentence
    unsigned needs;           // Needs bits
    void (*run)(CaseContext& context);
};

// The case's group: the name up to its first '.', or the whole name.
std::string_view caseGroup(std::string_view name);

// Every case, in the order they run.
const std::vector<CaseDefinition>& allCases();

}  // namespace vthost::validate
