// A run's report for CI, beside what the run prints: JSON, or JUnit XML as
// CI systems read it, chosen by the file's extension.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>

#include "vthost/validate/harness/CaseRunner.h"

namespace vthost::validate {

struct ReportHeader {
    std::string plugin;  // as the run named it
    uint64_t seed = 1;   // --seed
};

// The replay command of a reported case.
using ReplayFor = std::function<std::string(const CaseReport&)>;

enum class ReportFormat { Json, Junit };

// The format a report's file name asks for (".json", ".xml"; any case);
// false for any other.
bool reportFormatFor(const std::filesystem::path& file, ReportFormat& format);

// "linux-x86_64", "windows-x86_64": where this vthost runs.
std::string platformName();

// {"plugin", "platform", "seed", "cases": [{"name", "verdict", "seconds",
// "seed", "message", "replay"}], "summary": {...}}, cases in run order.
void writeJsonReport(std::ostream& out, const ReportHeader& header, const RunSummary& summary,
                     const ReplayFor& replay);
// testsuites/testsuite/testcase; a failed case holds a failure element, a
// skipped one a skipped element, each with what was seen and the replay.
void writeJunitReport(std::ostream& out, const ReportHeader& header, const RunSummary& summary,
                      const ReplayFor& replay);

// Writes the report to file, beside it first and then renamed into place;
// "" when done, else why not.
std::string writeReport(const std::filesystem::path& file, ReportFormat format, const ReportHeader& header,
                        const RunSummary& summary, const ReplayFor& replay);

}  // namespace vthost::validate
