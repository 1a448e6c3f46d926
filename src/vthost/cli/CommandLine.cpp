/*
 * Keeps a verb's option entries and makes both the CLI11 parser and the help text from them, so
 * the two agree. A verb fills the entries first; parse() then builds a fresh CLI::App whose
 * callbacks hand each value to the verb while the arguments are being read. Those callbacks stop
 * the parse by throwing, and parse() turns what it catches into a Parsed result and an error line.
 * parseOrAnswer() turns that result into an exit status, or into nullopt when the verb should go
 * on.
 */
#include "vthost/cli/CommandLine.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace vthost {

namespace {

// The column where an option's help starts.
constexpr std::size_t kHelpColumn = 33;

// Thrown from inside CLI11's parse to stop it at once.
struct HelpAsked {};
// Carries a callback's refusal out through CLI11. It does not derive from CLI::ParseError, so the
// handlers for CLI11's own errors cannot take it.
struct ValueRefused {
    std::string error;
};

// Whether arg is one of names ("-j,--jobs").
bool namesOption(std::string_view names, std::string_view arg)
{
    while (!names.empty()) {
        // With "-j,--jobs", comma is 2 and three characters go; then find() gives npos, clamped to
        // 6, and the second clamp removes just those 6, because remove_prefix() past the end is
        // undefined.
        const std::size_t comma = std::min(names.find(','), names.size());
        if (names.substr(0, comma) == arg) return true;
        names.remove_prefix(std::min(comma + 1, names.size()));
    }
    return false;
}

// The first line continues where to already ends; only later ones are padded to column. Empty text
// still adds one newline.
void appendIndented(std::string& to, const std::string& text, std::size_t column)
{
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        if (start != 0) to += std::string(column, ' ');
        to += text.substr(start, end - start) + "\n";
        start = end + 1;
    }
}

}  // namespace

CommandLine::CommandLine(const char* verb, std::string usage) : verb_(verb), usage_(std::move(usage)) {}

void CommandLine::describe(std::string paragraph) { before_.push_back(std::move(paragraph)); }

void CommandLine::note(std::string paragraph) { after_.push_back(std::move(paragraph)); }

void CommandLine::section(std::string title) { section_ = std::move(title); }

void CommandLine::add(OptionSpec option, TakeValue take)
{
    // section_ is copied, not moved, because the entries that follow share it. An entry sets one
    // of the three callables, and parse() chooses by which it finds.
    entries_.push_back({std::move(option), std::move(take), {}, {}, section_});
}

void CommandLine::addTwo(OptionSpec option, TakeTwoValues take)
{
    entries_.push_back({std::move(option), {}, std::move(take), {}, section_});
}

void CommandLine::addFlag(OptionSpec option, std::function<void()> set)
{
    entries_.push_back({std::move(option), {}, {}, std::move(set), section_});
}

void CommandLine::exits(std::vector<ExitStatus> statuses, std::vector<ExitStatusMeaning> ownMeanings)
{
    exits_ = std::move(statuses);
    ownMeanings_ = std::move(ownMeanings);
}

CommandLine::Parsed CommandLine::parse(const std::vector<std::string>& args, std::vector<std::string>& files,
                                       std::string& error) const
{
    CLI::App app;
    // Without arguments this removes CLI11's built-in help option, freeing -h and --help for the
    // callback below.
    app.set_help_flag();
    // Unknown options then land in remaining() instead of throwing, and get their own wording
    // after the parse.
    app.allow_extras();
    app.allow_windows_style_options(false);
    std::vector<std::string> positional;
    app.add_option("files", positional);
    // trigger_on_parse() runs a callback as its option is read, not after the whole line, so
    // whichever of -h and a refused value comes first decides the result.
    app.add_flag_callback("-h,--help", [] { throw HelpAsked{}; })->trigger_on_parse();
    for (const Entry& entry : entries_) {
        if (entry.take) {
            const TakeValue& take = entry.take;
            app.add_option_function<std::string>(entry.option.name, [&take](const std::string& value) {
                   if (std::string refused = take(value); !refused.empty()) throw ValueRefused{std::move(refused)};
               })->trigger_on_parse();
        } else if (entry.takeTwo) {
            const TakeTwoValues& take = entry.takeTwo;
            app.add_option_function<std::vector<std::string>>(
                   entry.option.name,
                   [&take](const std::vector<std::string>& values) {
                       if (std::string refused = take(values.at(0), values.at(1)); !refused.empty())
                           throw ValueRefused{std::move(refused)};
                   })
                ->expected(2)
                ->trigger_on_parse();
        } else {
            app.add_flag_callback(entry.option.name, entry.set)->trigger_on_parse();
        }
    }

    // CLI11's vector overload consumes arguments from the back, so they go in last to first.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        app.parse(reversed);
    } catch (const HelpAsked&) {
        return Parsed::Help;
    } catch (const ValueRefused& refused) {
        error = refused.error;
        return Parsed::Bad;
    } catch (const CLI::ArgumentMismatch&) {
        // Values run out only at the end: the option is one of the last two arguments.
        for (std::size_t back = 1; back <= std::min<std::size_t>(2, args.size()); ++back) {
            // For "--spectrogram IN", back 1 sees "IN" and back 2 the option, which counts only if
            // it takes two values: a one-value option there already has its value.
            const std::string& arg = args[args.size() - back];
            for (const Entry& entry : entries_)
                if (namesOption(entry.option.name, arg) && (back == 1 || entry.takeTwo)) {
                    error = arg + " needs " + entry.option.needs;
                    return Parsed::Bad;
                }
        }
        error = args.back() + " needs a value";
        return Parsed::Bad;
    } catch (const CLI::ParseError& e) {
        error = e.what();
        return Parsed::Bad;
    }
    // CLI11 keeps the "--" that ends the options among what it did not take.
    for (const std::string& extra : app.remaining()) {
        if (extra.size() > 1 && extra[0] == '-' && extra != "--") {
            error = "unknown option \"" + extra + "\"";
            return Parsed::Bad;
        }
    }
    // Reached only on success, so files is untouched after Help or Bad, though callbacks may
    // already have stored earlier values.
    files = std::move(positional);
    return Parsed::Ok;
}

std::string CommandLine::help() const
{
    std::string text = "usage: ";
    appendIndented(text, usage_, 0);
    for (const std::string& paragraph : before_) text += "\n" + paragraph + "\n";
    const std::string* section = nullptr;
    for (const Entry& entry : entries_) {
        // Only the preceding entry's section is compared, so returning to an earlier title prints
        // its heading again.
        if (section == nullptr || *section != entry.section) {
            section = &entry.section;
            text += "\n" + entry.section + ":\n";
        }
        std::string head = "  ";
        for (const char c : std::string_view(entry.option.name)) head += c == ',' ? std::string(", ") : std::string(1, c);
        if (entry.option.value != nullptr) head += std::string(" ") + entry.option.value;
        // "  --at SECONDS" is 14 characters and gets 19 spaces; a head of 33 or more puts its help
        // on the next line.
        head += head.size() < kHelpColumn ? std::string(kHelpColumn - head.size(), ' ')
                                          : "\n" + std::string(kHelpColumn, ' ');
        text += head;
        appendIndented(text, entry.option.help, kHelpColumn);
        // No newline is added here, so details must end with its own.
        if (entry.option.details != nullptr) text += entry.option.details;
    }
    for (const std::string& paragraph : after_) text += "\n" + paragraph + "\n";
    text += "\nexit status:\n";
    // Taken by value, so that a verb's own meaning can replace the table's in this copy. The rows
    // follow the table's order, not that given to exits().
    for (ExitStatusMeaning status : kExitStatusMeanings) {
        if (std::find(exits_.begin(), exits_.end(), status.status) == exits_.end()) continue;
        for (const ExitStatusMeaning& own : ownMeanings_)
            if (own.status == status.status) status.meaning = own.meaning;
        char line[160];
        std::snprintf(line, sizeof line, "  %2d  %s\n", int(status.status), status.meaning);
        text += line;
    }
    return text;
}

std::optional<int> parseOrAnswer(const CommandLine& line, const std::vector<std::string>& args,
                                 std::vector<std::string>& files)
{
    std::string error;
    switch (line.parse(args, files, error)) {
    case CommandLine::Parsed::Ok: return std::nullopt;
    case CommandLine::Parsed::Help: std::fputs(line.help().c_str(), stdout); return ExitOk;
    case CommandLine::Parsed::Bad: break;
    }
    return reportUsage(line.verb(), error);
}

}  // namespace vthost
