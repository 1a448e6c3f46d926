/*
 * Turns a request's JSON body or query string into a flat list of command-line words, and a word
 * list into one line of shell text. Field and parameter names are checked against fixed lists, and
 * an unlisted one throws RequestError; of the values only the JSON type and a switch's spelling
 * are checked. An option and its value are separate words, and quoting is added in shellCommand
 * alone.
 */
#include "vthost/preview/VerbOptions.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <string_view>

namespace vthost::preview {

namespace {

// A JSON value as the command line would write it.
std::string optionText(const nlohmann::json& value, const std::string& field)
{
    // Strings go through get because dump would keep their JSON quotes; null, arrays and objects
    // fall through to the throw.
    if (value.is_string()) return value.get<std::string>();
    if (value.is_boolean()) return value.get<bool>() ? "on" : "off";
    if (value.is_number()) return value.dump();
    throw RequestError("\"" + field + "\" must be a string or a number");
}

void addSettings(const nlohmann::json& body, const char* field, const char* option, std::vector<std::string>& options)
{
    if (!body.contains(field)) return;
    const nlohmann::json& settings = body.at(field);
    if (!settings.is_object()) throw RequestError(std::string("\"") + field + "\" must be an object of NAME: VALUE");
    // One option per entry: {"a": 1, "b": true} under "set" gives --set a=1 --set b=on, and an
    // empty object adds nothing.
    for (const auto& [name, value] : settings.items()) {
        options.push_back(option);
        options.push_back(name + "=" + optionText(value, std::string(field) + "." + name));
    }
}

}  // namespace

std::vector<std::string> renderOptions(const nlohmann::json& body)
{
    if (!body.is_object()) throw RequestError("the request body must be a JSON object");
    // "input" is accepted here but adds no option below.
    static const char* const kFields[] = {"set", "key", "quality", "format", "span", "chunk", "input"};
    for (const auto& [field, value] : body.items())
        if (std::find(std::begin(kFields), std::end(kFields), field) == std::end(kFields))
            throw RequestError("unknown field \"" + field + "\"");
    std::vector<std::string> options;
    addSettings(body, "set", "--set", options);
    addSettings(body, "key", "--key", options);
    // The order is fixed here, whatever the body's: {"span": 0.5, "quality": 1} gives --quality 1
    // --span 0.5.
    for (const char* field : {"quality", "format", "span", "chunk"}) {
        if (!body.contains(field)) continue;
        options.push_back(std::string("--") + field);
        options.push_back(optionText(body.at(field), field));
    }
    return options;
}

std::vector<std::string> queryOptions(const std::multimap<std::string, std::string>& query, QueryVerb verb)
{
    static const char* const kGraph[] = {"set", "key", "at", "theme-colour", "stroke", "scale"};
    static const char* const kAnalyze[] = {"set", "key", "at", "rate", "points", "fmin", "fmax"};
    static const char* const kAnalyzeSwitches[] = {"group-delay", "overlay-panel"};
    std::vector<std::string> options;
    // A multimap iterates by name and keeps equal names in insertion order, so repeated set or key
    // parameters stay in sequence and each adds its own option.
    for (const auto& [name, value] : query) {
        if (name == "token") continue;
        const bool valued = verb == QueryVerb::Graph
                                ? std::find(std::begin(kGraph), std::end(kGraph), name) != std::end(kGraph)
                                : std::find(std::begin(kAnalyze), std::end(kAnalyze), name) != std::end(kAnalyze);
        const bool isSwitch = verb == QueryVerb::Analyze && std::find(std::begin(kAnalyzeSwitches),
                                                                      std::end(kAnalyzeSwitches),
                                                                      name) != std::end(kAnalyzeSwitches);
        if (valued) {
            options.push_back("--" + name);
            options.push_back(value);
        } else if (isSwitch) {
            // A switch carries no value word, so other values, such as 0 or off, are refused
            // rather than read as on.
            if (value != "" && value != "1" && value != "on")
                throw RequestError("\"" + name + "\" is a switch: give it without a value or as 1 or on");
            options.push_back("--" + name);
        } else {
            throw RequestError("unknown query parameter \"" + name + "\"");
        }
    }
    return options;
}

std::string shellCommand(const std::vector<std::string>& words)
{
    std::string line;
    for (const std::string& word : words) {
        if (!line.empty()) line += ' ';
        // An empty word counts as not plain and comes out as '', otherwise it would vanish from
        // the line. The unsigned char parameter matters because isalnum is undefined for negative
        // values.
        const bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](unsigned char c) {
            return std::isalnum(c) != 0 || std::string_view("_-./=:,+@%").find(char(c)) != std::string_view::npos;
        });
        if (plain) {
            line += word;
            continue;
        }
        line += '\'';
        // A single quote cannot appear inside single quotes, so it closes them, adds an escaped
        // quote and reopens them: it's becomes 'it'\''s'.
        for (const char c : word) line += c == '\'' ? std::string("'\\''") : std::string(1, c);
        line += '\'';
    }
    return line;
}

}  // namespace vthost::preview
