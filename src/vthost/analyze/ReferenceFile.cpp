/*
 * Parses a saved JSON analysis into a ReferenceResponse and refuses one that cannot serve for a
 * comparison. Missing fields, wrong types and malformed JSON surface as exceptions inside one try
 * block, which turns them into an exit status and a one-line message; what parses is then checked
 * for a positive rate and usable frequencies. The output object is filled as parsing goes, so its
 * content counts only when the result is true.
 */
#include "vthost/analyze/ReferenceFile.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>

#include "vthost/cli/ExitStatus.h"

namespace vthost::analyze {

namespace {

using nlohmann::json;

constexpr std::size_t kMostQuoted = 200;

double numberAt(const json& object, const char* key)
{
    // at() throws for a missing key, so an absent field rejects the file, while an explicit null
    // is accepted as NaN.
    const json& value = object.at(key);
    if (value.is_null()) return std::numeric_limits<double>::quiet_NaN();
    return value.get<double>();
}

// The parser's message, which may quote the file: bounded, and printable
// characters only.
std::string printable(const char* text)
{
    std::string out;
    for (const char* c = text; *c != '\0' && out.size() < kMostQuoted; ++c)
        out += static_cast<unsigned char>(*c) >= 0x20 && static_cast<unsigned char>(*c) < 0x7f ? *c : '?';
    return out;
}

}  // namespace

bool readReferenceFile(const std::string& path, ReferenceResponse& reference, int& status, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        status = ExitFileUnreadable;
        error = path + ": cannot be read: " + std::strerror(errno);
        return false;
    }
    // Clears what an earlier read left, because points and impulse are appended to below.
    reference = ReferenceResponse{};
    reference.name = path;
    try {
        const json document = json::parse(in);
        reference.sampleRate = numberAt(document, "sample_rate_hz");
        const json& settings = document.at("settings");
        // The number of bands is fixed by the type of reference.settings; once the sizes agree,
        // one index serves both lists.
        if (!settings.is_array() || settings.size() != reference.settings.size())
            throw std::runtime_error("\"settings\" must list " + std::to_string(reference.settings.size()) + " bands");
        for (std::size_t b = 0; b < reference.settings.size(); ++b) {
            BandValues& v = reference.settings[b];
            v.enabled = settings[b].at("enabled").get<bool>();
            v.frequency = numberAt(settings[b], "frequency_hz");
            v.bandwidth = numberAt(settings[b], "bandwidth_percent");
            v.boostCut = numberAt(settings[b], "boost_percent");
        }
        for (const json& p : document.at("points")) {
            ResponsePoint point;
            point.frequency = numberAt(p, "frequency_hz");
            point.magnitudeDb = numberAt(p, "magnitude_db");
            point.phaseDegrees = numberAt(p, "phase_deg");
            point.groupDelayMs = numberAt(p, "group_delay_ms");
            reference.points.push_back(point);
        }
        // The key is optional: without it impulse stays empty, and compareResponses keeps to the
        // reference's own points.
        if (const auto h = document.find("impulse_response"); h != document.end())
            for (const json& s : *h)
                reference.impulse.push_back(s.is_null() ? std::numeric_limits<double>::quiet_NaN() : s.get<double>());
    } catch (const std::exception& e) {
        status = ExitFileUnreadable;
        error = path + ": not a response vthost analyze wrote as JSON: " + printable(e.what());
        return false;
    }
    // Looks for a neighbouring pair that does not rise. Written as !(a < b), the test also catches
    // equal frequencies and NaN: 100, 200, 200 fails at its second pair and 100, NaN at its first.
    const bool ascending = std::adjacent_find(reference.points.begin(), reference.points.end(),
                                              [](const ResponsePoint& a, const ResponsePoint& b) {
                                                  return !(a.frequency < b.frequency);
                                              }) == reference.points.end();
    // Negated comparisons reject NaN along with zero and negative values. In an ascending list the
    // first and last frequency vouch for those between; a single NaN point has no neighbour to
    // fail against and is caught by the front() test.
    if (!(reference.sampleRate > 0.0) || reference.points.empty() || !ascending ||
        !(reference.points.front().frequency > 0.0) || !std::isfinite(reference.points.back().frequency)) {
        status = ExitFileUnreadable;
        error = path + ": not a response vthost analyze wrote as JSON: no rate, or no points in ascending frequency";
        return false;
    }
    return true;
}

}  // namespace vthost::analyze
