/*
 * Turns a finished Analysis into CSV or JSON text, returned as a string and built by
 * concatenation. Small helpers each return one complete JSON value, and analysisJson supplies the
 * member names, commas and nesting around them. Numbers go through number(), which settles what
 * becomes of NaN and infinity, while the frequencies of points take frequencyJson() so that they
 * survive being read back. Both writers rely on analyse() having put the same frequencies in the
 * combined response and in the bands.
 */
#include "vthost/analyze/AnalysisFiles.h"

#include <cmath>
#include <cstdio>

namespace vthost::analyze {

namespace {

// A number as CSV and JSON take it; JSON has no NaN or infinity, so null.
std::string number(double value, bool json)
{
    // A level of minus infinity is thus null in JSON and -inf in CSV.
    if (!std::isfinite(value)) return json ? "null" : (std::isnan(value) ? "nan" : value > 0 ? "inf" : "-inf");
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

// A point's frequency in the JSON, to every digit: read back (a golden
// response for --compare) it is the same double, so both responses are
// compared at the same frequencies.
std::string frequencyJson(double hz)
{
    if (!std::isfinite(hz)) return "null";
    char text[40];
    // Seventeen significant digits identify any double: 0.1 is written as 0.10000000000000001 and
    // reads back as the same value, which the ten digits of number() do not ensure.
    std::snprintf(text, sizeof text, "%.17g", hz);
    return text;
}

std::string quoted(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative,
            // pass for a control character and be escaped. As it is, bytes from 0x80 up are copied
            // unchanged.
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", unsigned(static_cast<unsigned char>(c)));
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string pointsJson(const std::vector<ResponsePoint>& points, const char* indent)
{
    std::string out = "[";
    for (std::size_t i = 0; i < points.size(); ++i) {
        const ResponsePoint& p = points[i];
        // The separator comes before each object but the first, so no comma trails, and an empty
        // list gives "[]".
        out += std::string(i == 0 ? "\n" : ",\n") + indent + "{\"frequency_hz\": " + frequencyJson(p.frequency) +
               ", \"magnitude_db\": " + number(p.magnitudeDb, true) + ", \"phase_deg\": " +
               number(p.phaseDegrees, true) + ", \"group_delay_ms\": " + number(p.groupDelayMs, true) + "}";
    }
    return out + "]";
}

std::string excitationJson(const ImpulseResponse& h)
{
    // Kind, sample format and quality are fixed text, while the channels and lengths come from the
    // measurement; a change to how the impulse is rendered has to be carried over here by hand.
    // The length in seconds is samples over rate: 4800 samples at 48000 Hz give 0.1.
    return "{\"kind\": \"impulse\", \"sample_format\": \"float32\", \"channels\": " +
           std::to_string(kImpulseChannels) + ", \"quality\": 1, \"span_frames\": " + std::to_string(h.spanFrames) +
           ", \"rendered_frames\": " + std::to_string(h.renderedFrames) +
           ", \"length_frames\": " + std::to_string(h.samples.size()) +
           ", \"length_seconds\": " + number(double(h.samples.size()) / h.sampleRate, true) +
           ", \"settled\": " + (h.settled ? "true" : "false") + "}";
}

std::string pointJson(const ResponsePoint& p)
{
    return "{\"frequency_hz\": " + frequencyJson(p.frequency) + ", \"magnitude_db\": " + number(p.magnitudeDb, true) +
           ", \"phase_deg\": " + number(p.phaseDegrees, true) + "}";
}

std::string bandJson(int band, const BandValues& v)
{
    // Serves both the list of all settings, where a band may be off, and the entry of an enabled
    // band.
    return "{\"band\": " + std::to_string(band) + ", \"enabled\": " + (v.enabled ? "true" : "false") +
           ", \"frequency_hz\": " + number(v.frequency, true) + ", \"bandwidth_percent\": " +
           number(v.bandwidth, true) + ", \"boost_percent\": " + number(v.boostCut, true) + "}";
}

std::string comparisonJson(const Comparison& c, const Tolerance& tolerance)
{
    // These frequencies are for reading, not for measuring again, so ten digits do. A difference
    // that is not finite appears as null, and the verdict comes from withinTolerance() rather than
    // from the numbers printed.
    return "{\"reference\": " + quoted(c.name) + ", \"frequencies\": " + std::to_string(c.differences.size()) +
           ",\n    \"largest_magnitude_difference\": {\"frequency_hz\": " +
           number(c.largestMagnitude.frequency, true) + ", \"db\": " + number(c.largestMagnitude.magnitudeDb, true) +
           "},\n    \"largest_phase_difference\": {\"frequency_hz\": " + number(c.largestPhase.frequency, true) +
           ", \"deg\": " + number(c.largestPhase.phaseDegrees, true) + "},\n    \"tolerance_db\": " +
           number(tolerance.magnitudeDb, true) + ", \"tolerance_deg\": " + number(tolerance.phaseDegrees, true) +
           ", \"within_tolerance\": " + (withinTolerance(c, tolerance) ? "true" : "false") + "}";
}

}  // namespace

std::string analysisCsv(const Analysis& analysis)
{
    std::string out = "frequency_hz,magnitude_db,phase_deg,group_delay_ms";
    for (const BandAnalysis& b : analysis.bands) out += ",band" + std::to_string(b.band) + "_magnitude_db";
    out += "\n";
    for (std::size_t i = 0; i < analysis.combined.points.size(); ++i) {
        const ResponsePoint& p = analysis.combined.points[i];
        out += number(p.frequency, false) + "," + number(p.magnitudeDb, false) + "," +
               number(p.phaseDegrees, false) + "," + number(p.groupDelayMs, false);
        // Row i of the combined response picks point i of each band, with no check of length or
        // frequency. It holds because evaluate() adds the same extra frequencies to all of them; a
        // band with fewer points would be read past its end.
        for (const BandAnalysis& b : analysis.bands) out += "," + number(b.measured.points[i].magnitudeDb, false);
        out += "\n";
    }
    return out;
}

std::string analysisJson(const Analysis& analysis, const std::string& plugin, const Comparison* comparison,
                         const Tolerance& tolerance, const std::string& spectrogram)
{
    std::string out = "{\n  \"plugin\": " + quoted(plugin) + ",\n  \"sample_rate_hz\": " +
                      number(analysis.sampleRate, true) + ",\n  \"at_seconds\": " + number(analysis.atSeconds, true) +
                      ",\n  \"settings\": [";
    // Lists all kBandCount bands, those switched off too; "bands" further down has only the
    // enabled ones, which is why its entries carry their own number.
    for (int band = 1; band <= kBandCount; ++band)
        out += std::string(band == 1 ? "\n    " : ",\n    ") + bandJson(band, analysis.settings[std::size_t(band - 1)]);
    out += "],\n  \"excitation\": " + excitationJson(analysis.combined.impulse) +
           ",\n  \"extreme\": " + pointJson(analysis.combined.extreme) + ",\n  \"highest\": " +
           pointJson(analysis.highest) + ",\n  \"lowest\": " + pointJson(analysis.lowest) +
           ",\n  \"points\": " + pointsJson(analysis.combined.points, "    ") + ",\n  \"bands\": [";
    for (std::size_t i = 0; i < analysis.bands.size(); ++i) {
        const BandAnalysis& b = analysis.bands[i];
        out += std::string(i == 0 ? "\n    " : ",\n    ") + "{\"band\": " + std::to_string(b.band) +
               ",\n     \"settings\": " + bandJson(b.band, b.values) +
               ",\n     \"excitation\": " + excitationJson(b.measured.impulse) +
               ",\n     \"extreme\": " + pointJson(b.measured.extreme) +
               ",\n     \"points\": " + pointsJson(b.measured.points, "      ") + "}";
    }
    out += "],\n  \"impulse_response\": [";
    const std::vector<double>& h = analysis.combined.impulse.samples;
    // Only the response of all bands together is written sample by sample; a band's entry has its
    // excitation and points but not its samples.
    for (std::size_t n = 0; n < h.size(); ++n) out += (n == 0 ? "" : ", ") + number(h[n], true);
    out += "],\n  \"warnings\": [";
    for (std::size_t i = 0; i < analysis.warnings.size(); ++i)
        out += (i == 0 ? "" : ", ") + quoted(analysis.warnings[i]);
    out += "]";
    // Without a comparison the member is left out altogether, not written as null.
    if (comparison != nullptr) out += ",\n  \"comparison\": " + comparisonJson(*comparison, tolerance);
    // Inserted as it stands, neither quoted nor checked, so it must already be valid JSON or the
    // whole document is broken.
    if (!spectrogram.empty()) out += ",\n  \"spectrogram\": " + spectrogram;
    return out + "\n}\n";
}

}  // namespace vthost::analyze
