// A verb's command line: each option defined once (OptionSpec), parsed by
// CLI11 in the order written, and the verb's --help made from the same
// definitions, ending with every exit status the verb can return.
//
// Adding an option to a verb: an OptionSpec (or, for one that several verbs
// take, a function in SharedOptions.h that adds it), then add() with what
// takes its value; the help shows it with no more done.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "vthost/cli/ExitStatus.h"

namespace vthost {

struct OptionSpec {
    const char* name;   // "--at"
    const char* value;  // "SECONDS" in the help; nullptr for a flag
    std::string help;   // what it does; a '\n' starts a line of its own under the first
    // The error when the value is missing: "NAME needs NEEDS".
    std::string needs = "a value";
    // Lines shown verbatim under the option, as they are.
    const char* details = nullptr;
};

// What an option does with its value: "" when taken, else the one-line error.
using TakeValue = std::function<std::string(const std::string& value)>;
// The same for an option that takes two values ("--spectrogram IN OUT").
using TakeTwoValues = std::function<std::string(const std::string& first, const std::string& second)>;

class CommandLine {
public:
    enum class Parsed {
        Ok,    // files holds the arguments that are no options, in order
        Help,  // -h or --help came before any error
        Bad,   // error holds one line
    };

    // usage: the lines after "usage: ", '\n' between them.
    CommandLine(const char* verb, std::string usage);

    // A paragraph of the help before the options; several in order.
    void describe(std::string paragraph);
    // A paragraph after the options.
    void note(std::string paragraph);
    // The options added after this are listed under "title:" (at first "options:").
    void section(std::string title);
    void add(OptionSpec option, TakeValue take);
    void addTwo(OptionSpec option, TakeTwoValues take);
    void addFlag(OptionSpec option, std::function<void()> set);
    // The statuses the verb can return, listed with their meanings: the
    // table's, or the verb's own where it gives one (diff's 1).
    void exits(std::vector<ExitStatus> statuses, std::vector<ExitStatusMeaning> ownMeanings = {});

    // Options may come anywhere; "--" ends them. Each option's value is
    // taken as it comes, so for a repeated one the last written wins unless
    // its TakeValue says otherwise.
    Parsed parse(const std::vector<std::string>& args, std::vector<std::string>& files, std::string& error) const;
    std::string help() const;

    const char* verb() const { return verb_; }
    const std::vector<ExitStatus>& exitStatuses() const { return exits_; }

private:
    struct Entry {
        OptionSpec option;
        TakeValue take;              // for an option with a value
        TakeTwoValues takeTwo;       // for one with two
        std::function<void()> set;  // for a flag
        std::string section;
    };

    const char* verb_;
    std::string usage_;
    std::vector<std::string> before_;
    std::vector<std::string> after_;
    std::vector<Entry> entries_;
    std::vector<ExitStatus> exits_;
    std::vector<ExitStatusMeaning> ownMeanings_;
    std::string section_ = "options";
};

// Parses into files; on -h prints the help and returns ExitOk; on an error
// reports it as a bad command line (ExitUsage); otherwise nullopt, to go on.
// For the verbs whose options need no checks across them.
std::optional<int> parseOrAnswer(const CommandLine& line, const std::vector<std::string>& args,
                                 std::vector<std::string>& files);

}  // namespace vthost
