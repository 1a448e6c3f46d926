// What the page asks for, as the command-line options of the verb that
// answers it: a render request's JSON body as `vthost render` options, a
// query string as `vthost graph` or `vthost analyze` options. The values
// are passed on as written; the verb itself judges them, so a bad value is
// refused in its own words.
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vthost::preview {

// A request the server refuses before any verb runs (HTTP 400).
class RequestError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// {"set": {"band2.boost": "-60"}, "key": {"band1.frequency": "0:300,4:6000"},
//  "quality": 1, "format": "s16", "span": 0.5, "chunk": 4096}: every field
// optional, values strings or numbers (a switch also true or false).
std::vector<std::string> renderOptions(const nlohmann::json& body);

// Query parameters (set and key repeated as "NAME=VALUE") as options of
// graph (at, theme-colour, stroke, scale) or analyze (at, rate, points,
// fmin, fmax; group-delay and overlay-panel as switches).
enum class QueryVerb { Graph, Analyze };
std::vector<std::string> queryOptions(const std::multimap<std::string, std::string>& query, QueryVerb verb);

// The command line as a POSIX shell reads it: words quoted where needed.
std::string shellCommand(const std::vector<std::string>& words);

}  // namespace vthost::preview
