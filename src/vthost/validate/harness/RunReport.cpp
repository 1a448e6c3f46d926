/*
 * Writes a finished run as JSON or JUnit XML. writeReport picks the writer by format and sends it
 * to a partial file that takes the final name only once it is complete. Both writers walk
 * summary.cases in order, share the verdict's message text from messageOf, and ask the replay
 * callback for each case's command line.
 */
#include "vthost/validate/harness/RunReport.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <system_error>

#include <nlohmann/json.hpp>

namespace vthost::validate {

namespace {

const char* verdictName(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Pass: return "pass";
    case Outcome::Warning: return "warning";
    case Outcome::Skip: return "skip";
    case Outcome::Fail: return "fail";
    }
    // A value outside the enumeration is reported as a failure rather than passed over.
    return "fail";
}

// What the case saw, one line each, as the run printed it.
std::string messageOf(const CaseResult& r)
{
    std::string text;
    for (const std::string& line : r.lines) text += (text.empty() ? "" : "\n") + line;
    // Lines "a" and "b" with 3 dropped give "a", "b" and "... and 3 more", each on its own line.
    if (r.linesDropped != 0) text += "\n... and " + std::to_string(r.linesDropped) + " more";
    return text;
}

std::string firstLine(const CaseResult& r) { return r.lines.empty() ? std::string() : r.lines.front(); }

// Text as XML character data or an attribute value. Control characters XML
// cannot carry become '?': a plug-in's text reaches here.
std::string xmlEscaped(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        // Written as a reference because an XML parser turns a bare line break in an attribute
        // into a space.
        case '\n': out += "&#10;"; break;
        case '\t': out += "&#9;"; break;
        // The cast matters where char is signed: bytes from 0x80 up, as in UTF-8 text, would
        // otherwise compare as negative and become '?'.
        default: out += (static_cast<unsigned char>(c) < 0x20) ? '?' : c;
        }
    }
    return out;
}

std::string seconds(double value)
{
    char text[32];
    // Milliseconds are the finest step: 1.23456 becomes "1.235".
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

}  // namespace

// Goes by the extension in any case, so "out.JSON" is JSON. On false, format is left as it was.
bool reportFormatFor(const std::filesystem::path& file, ReportFormat& format)
{
    std::string extension = file.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    if (extension == ".json") format = ReportFormat::Json;
    else if (extension == ".xml") format = ReportFormat::Junit;
    else return false;
    return true;
}

// Settled when the program is built: it names the system and processor the build is for, such as
// "linux-x86_64".
std::string platformName()
{
#if defined(_WIN32)
    const char* system = "windows";
#elif defined(__linux__)
    const char* system = "linux";
#else
    const char* system = "posix";
#endif
#if defined(__x86_64__) || defined(_M_X64)
    const char* machine = "x86_64";
#elif defined(__aarch64__)
    const char* machine = "aarch64";
#else
    const char* machine = "unknown";
#endif
    return std::string(system) + "-" + machine;
}

// ordered_json keeps keys in the order they are added, so the order of the assignments below is
// the order in the file.
void writeJsonReport(std::ostream& out, const ReportHeader& header, const RunSummary& summary,
                     const ReplayFor& replay)
{
    // Made an array explicitly, so that a run without cases writes [] and not null.
    nlohmann::ordered_json cases = nlohmann::ordered_json::array();
    for (const CaseReport& report : summary.cases) {
        nlohmann::ordered_json c;
        c["name"] = report.definition->name;
        c["verdict"] = verdictName(report.result.outcome);
        c["seconds"] = report.seconds;
        c["seed"] = report.seed;
        c["message"] = messageOf(report.result);
        c["replay"] = replay(report);
        cases.push_back(std::move(c));
    }
    const Figures& f = summary.figures;
    nlohmann::ordered_json totals;
    totals["cases"] = summary.cases.size();
    totals["passed"] = summary.passed;
    totals["failed"] = summary.failed;
    totals["skipped"] = summary.skipped;
    totals["warnings"] = summary.warnings;
    totals["notRun"] = summary.notRun;
    // Any signal number other than 0 means the run was cut short; the number itself is not
    // written.
    totals["interrupted"] = summary.interruptSignal != 0;
    totals["seconds"] = summary.seconds;
    totals["inputs"] = f.inputs;
    totals["commands"] = f.commands;
    totals["faultsInjected"] = f.faultsInjected;
    totals["faultsSurvived"] = f.faultsSurvived;
    totals["audioSeconds"] = f.audioSeconds;
    totals["handlesLeaked"] = f.handlesLeaked;
    nlohmann::ordered_json root;
    root["plugin"] = header.plugin;
    root["platform"] = platformName();
    root["seed"] = header.seed;
    root["cases"] = std::move(cases);
    root["summary"] = std::move(totals);
    // A plug-in's text reaches the messages: bytes that are not UTF-8 are replaced.
    out << root.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
}

void writeJunitReport(std::ostream& out, const ReportHeader& header, const RunSummary& summary,
                      const ReplayFor& replay)
{
    // The file holds a single suite, so the same totals serve both the outer and the inner
    // element. Warnings have no attribute and show up only within tests.
    const std::string counts = " tests=\"" + std::to_string(summary.cases.size()) + "\" failures=\"" +
                               std::to_string(summary.failed) + "\" errors=\"0\" skipped=\"" +
                               std::to_string(summary.skipped) + "\" time=\"" + seconds(summary.seconds) + "\"";
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out << "<testsuites name=\"vthost validate\"" << counts << ">\n";
    out << "  <testsuite name=\"" << xmlEscaped(header.plugin) << "\"" << counts << ">\n";
    out << "    <properties>\n"
        << "      <property name=\"platform\" value=\"" << platformName() << "\"/>\n"
        << "      <property name=\"seed\" value=\"" << header.seed << "\"/>\n"
        << "    </properties>\n";
    for (const CaseReport& report : summary.cases) {
        const CaseResult& r = report.result;
        const std::string name = report.definition->name;
        out << "    <testcase classname=\"validate." << xmlEscaped(std::string(caseGroup(name))) << "\" name=\""
            << xmlEscaped(name) << "\" time=\"" << seconds(report.seconds) << "\"";
        // Escaped once, after joining, so the line break before the replay command becomes a
        // reference like those within the message.
        const std::string body = xmlEscaped(messageOf(r) + "\nreplay: " + replay(report));
        switch (r.outcome) {
        // A pass closes its own element, so continue skips the closing tag after the switch; the
        // other verdicts break to reach it.
        case Outcome::Pass: out << "/>\n"; continue;
        case Outcome::Fail:
            out << ">\n      <failure message=\"" << xmlEscaped(firstLine(r)) << "\">" << body << "</failure>\n";
            break;
        case Outcome::Skip:
            // The skipped element carries only the first line; the full message and the replay
            // command go to system-out.
            out << ">\n      <skipped message=\"" << xmlEscaped(firstLine(r)) << "\"/>\n"
                << "      <system-out>" << body << "</system-out>\n";
            break;
        case Outcome::Warning:
            // JUnit has no warning: it passes, and says what it saw.
            out << ">\n      <system-out>warning: " << body << "</system-out>\n";
            break;
        }
        out << "    </testcase>\n";
    }
    out << "  </testsuite>\n</testsuites>\n";
}

// Returns "" on success, else what went wrong. The report is written under another name and
// renamed, so a failed write leaves an earlier report at file as it was.
std::string writeReport(const std::filesystem::path& file, ReportFormat format, const ReportHeader& header,
                        const RunSummary& summary, const ReplayFor& replay)
{
    std::filesystem::path partial = file;
    // Appended to the full name, which keeps it in the same folder, so the rename does not have to
    // cross file systems.
    partial += ".partial";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        if (!out) return "cannot write " + partial.string();
        if (format == ReportFormat::Json)
            writeJsonReport(out, header, summary, replay);
        else
            writeJunitReport(out, header, summary, replay);
        // Pushes out buffered text first, so that a full disk shows in the stream's state tested
        // next.
        out.flush();
        if (!out) {
            // Closed before removal, since Windows does not delete a file that is open this way.
            out.close();
            std::error_code ignored;
            std::filesystem::remove(partial, ignored);
            return "cannot write " + partial.string();
        }
    }
    std::error_code ec;
    // The stream's scope has ended, so the file is closed and complete before it takes the final
    // name.
    std::filesystem::rename(partial, file, ec);
    if (ec) {
        std::error_code ignored;
        // A failed removal is ignored: the rename's own error is the one the caller needs.
        std::filesystem::remove(partial, ignored);
        return "cannot write " + file.string() + ": " + ec.message();
    }
    return "";
}

}  // namespace vthost::validate
