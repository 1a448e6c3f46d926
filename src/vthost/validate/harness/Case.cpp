/*
 * Gathers what a running case reports and reduces it to one outcome. The reporting calls share one
 * capped list of lines and each set a count or flag beside it. The outcome is worked out from
 * those only when result() is called, so it does not depend on the order of the reports.
 */
#include "vthost/validate/harness/Case.h"

#include <utility>

#include "vthost/validate/harness/CaseSeed.h"

namespace vthost::validate {

const char* outcomeName(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Pass: return "pass";
    case Outcome::Warning: return "warning";
    case Outcome::Skip: return "skip";
    case Outcome::Fail: return "FAIL";
    }
    return "?";
}

Figures& Figures::operator+=(const Figures& other)
{
    // A counter added to Figures needs its line here too, or the run's totals leave it out.
    inputs += other.inputs;
    commands += other.commands;
    faultsInjected += other.faultsInjected;
    faultsSurvived += other.faultsSurvived;
    handlesLeaked += other.handlesLeaked;
    handlesMoved += other.handlesMoved;
    audioSeconds += other.audioSeconds;
    return *this;
}

CaseContext::CaseContext(const PluginUnderTest& plugin, const Settings& settings, std::string_view name)
    : plugin_(plugin), settings_(settings), name_(name), seed_(caseSeed(settings.seed, name))
{
}

void CaseContext::add(std::string line)
{
    // With 30 lines reported, the first 24 are kept and linesDropped ends at 6. A dropped fail
    // line still fails the case, because fail() counts it first.
    if (result_.lines.size() < kMaxLines)
        result_.lines.push_back(std::move(line));
    else
        ++result_.linesDropped;
}

void CaseContext::fail(std::string line)
{
    ++failures_;
    add(std::move(line));
}

void CaseContext::warn(std::string line)
{
    warned_ = true;
    add(std::move(line));
}

void CaseContext::skip(std::string reason)
{
    skipped_ = true;
    add(std::move(reason));
}

void CaseContext::note(std::string line) { add(std::move(line)); }

bool CaseContext::check(bool condition, const std::string& line)
{
    if (!condition) fail(line);
    return condition;
}

CaseResult CaseContext::result() const
{
    CaseResult r = result_;
    // A skip outranks a warning: a case that warns and then skips ends as Skip.
    r.outcome = failures_ != 0 ? Outcome::Fail
                : skipped_ ? Outcome::Skip
                : warned_  ? Outcome::Warning
                           : Outcome::Pass;
    return r;
}

std::string_view caseGroup(std::string_view name)
{
    const std::size_t dot = name.find('.');
    return dot == std::string_view::npos ? name : name.substr(0, dot);
}

}  // namespace vthost::validate
