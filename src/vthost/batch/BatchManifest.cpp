/*
 * Turns JSON Lines text into a checked list of render jobs, stopping at the first bad line. Each
 * line is parsed, its fields are validated and its paths resolved, and its output is entered in a
 * map that catches two jobs writing one file. The field helpers throw std::invalid_argument
 * without knowing their line; the line loop adds the manifest name and line number and rethrows as
 * ManifestError. That error also carries whether the file was unreadable or its content wrong,
 * which runBatch turns into different exit statuses.
 */
#include "vthost/batch/BatchManifest.h"

#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include <nlohmann/json.hpp>

namespace vthost::batch {

namespace {

// Works on the text of the path alone and does not touch the disk. Normalising lets different
// spellings compare equal: "a/../x.wav" and "x.wav" in folder "set" both give "set/x.wav".
std::filesystem::path resolved(const std::filesystem::path& folder, const std::string& path)
{
    const std::filesystem::path p(path);
    return (p.is_absolute() ? p : folder / p).lexically_normal();
}

std::string pathField(const nlohmann::json& job, const char* field)
{
    const auto it = job.find(field);
    if (it == job.end() || !it->is_string()) throw std::invalid_argument(std::string("\"") + field + "\" must be a string");
    const std::string value = it->get<std::string>();
    // "-" is refused like an empty name: a job needs real files, which runBatch can hash and a
    // later run can check.
    if (value.empty() || value == "-")
        throw std::invalid_argument(std::string("\"") + field + "\" must name a file");
    return value;
}

std::vector<std::string> argsField(const nlohmann::json& job)
{
    std::vector<std::string> args;
    const auto it = job.find("args");
    // Leaving "args" out means no options; a null is not an array and is refused.
    if (it == job.end()) return args;
    if (!it->is_array()) throw std::invalid_argument("\"args\" must be an array of strings");
    for (const nlohmann::json& arg : *it) {
        if (!arg.is_string()) throw std::invalid_argument("\"args\" must be an array of strings");
        args.push_back(arg.get<std::string>());
        // The job's IN and OUT follow "--" on render's command line.
        if (args.back() == "--") throw std::invalid_argument("\"args\" may not hold \"--\"");
    }
    return args;
}

}  // namespace

std::vector<BatchJob> parseManifest(const std::string& text, const std::filesystem::path& folder,
                                    const std::string& name)
{
    std::vector<BatchJob> jobs;
    std::map<std::filesystem::path, std::size_t> lineOfOutput;
    std::istringstream lines(text);
    std::string line;
    for (std::size_t number = 1; std::getline(lines, line); ++number) {
        // The "\r" makes an empty line of a file with CRLF line ends count as blank.
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        const std::string where = name + ":" + std::to_string(number) + ": ";
        try {
            const nlohmann::json job = nlohmann::json::parse(line);
            if (!job.is_object()) throw std::invalid_argument("a job is an object {\"in\", \"out\", \"args\"}");
            // Unknown keys are errors, so a misspelt "arg" stops the batch instead of rendering
            // without its options.
            for (const auto& [key, value] : job.items())
                if (key != "in" && key != "out" && key != "args")
                    throw std::invalid_argument("unknown field \"" + key + "\"");
            BatchJob parsed;
            parsed.index = jobs.size();
            parsed.input = resolved(folder, pathField(job, "in"));
            parsed.output = resolved(folder, pathField(job, "out"));
            parsed.args = argsField(job);
            if (parsed.input == parsed.output) throw std::invalid_argument("\"out\" is the job's own input");
            // emplace leaves an existing entry alone, so on a duplicate earlier->second is still
            // the line that claimed the output first. The check needs the normalised paths from
            // resolved().
            const auto [earlier, fresh] = lineOfOutput.emplace(parsed.output, number);
            if (!fresh)
                throw std::invalid_argument("\"out\" " + parsed.output.string() + " is line " +
                                            std::to_string(earlier->second) + "'s output too");
            jobs.push_back(std::move(parsed));
        } catch (const nlohmann::json::exception& e) {
            throw ManifestError(where + "not JSON: " + e.what(), false);
        } catch (const std::invalid_argument& e) {
            throw ManifestError(where + e.what(), false);
        }
    }
    return jobs;
}

std::vector<BatchJob> readManifest(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ManifestError(path.string() + ": cannot be read", true);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Reaching the end of the file sets no badbit, so this catches only a read that failed midway,
    // which would otherwise pass for a shorter manifest.
    if (in.bad()) throw ManifestError(path.string() + ": cannot be read", true);
    std::filesystem::path folder = path.parent_path();
    // A bare file name has an empty parent path; the "." put in its place disappears again when
    // resolved() normalises.
    if (folder.empty()) folder = ".";
    return parseManifest(text, folder, path.string());
}

}  // namespace vthost::batch
