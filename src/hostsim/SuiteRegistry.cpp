/*
 * Holds one Entry per suite name and version, and lets the effect acquire and release the tables
 * through two plain functions. Those functions look up the current Host and pass the call to its
 * registry, where acquire and release update the Entry's counts and append to the event log. The
 * outstanding count ties them together: acquire raises it, release needs it above zero, and
 * checkAllReleased reports and clears what is left after a command. Entries are not erased, so
 * counts outlast the removal or replacement of a table.
 */
#include "hostsim/SuiteRegistry.h"

#include "hostsim/CommandName.h"
#include "hostsim/CurrentHost.h"
#include "hostsim/Host.h"

namespace hostsim {

namespace {

std::string suiteName(const std::string& name, int32_t version)
{
    return "\"" + name + "\" v" + std::to_string(version);
}

}  // namespace

void SuiteRegistry::registerSuite(const std::string& name, int32_t version, const void* table)
{
    // Reuses the Entry if there is one, so its counts carry over to the new table.
    Entry& entry = suites_[Key{name, version}];
    entry.table = table;
    // Registering a null table leaves the suite unavailable, as removeSuite does.
    entry.registered = table != nullptr;
    entry.failing = false;
}

void SuiteRegistry::removeSuite(const std::string& name, int32_t version)
{
    auto it = suites_.find(Key{name, version});
    if (it == suites_.end()) return;
    // Outstanding acquisitions stay counted, so the effect can still release a suite withdrawn
    // while it holds it.
    it->second.table = nullptr;
    it->second.registered = false;
}

void SuiteRegistry::setFailing(const std::string& name, int32_t version, bool failing)
{
    // Creates the Entry if needed, so a suite can be marked before it is registered; a later
    // registerSuite clears the mark again.
    suites_[Key{name, version}].failing = failing;
}

bool SuiteRegistry::offers(const std::string& name, int32_t version) const
{
    auto it = suites_.find(Key{name, version});
    return it != suites_.end() && it->second.registered && !it->second.failing;
}

SuiteCounts SuiteRegistry::counts(const std::string& name, int32_t version) const
{
    auto it = suites_.find(Key{name, version});
    return it != suites_.end() ? it->second.counts : SuiteCounts{};
}

std::string SuiteRegistry::describeEvents() const
{
    std::string text;
    for (const BrokerEvent& e : events_) {
        if (!text.empty()) text += ", ";
        switch (e.kind) {
        case BrokerEvent::Kind::Acquire: text += e.ok ? "acquire " : "failed acquire "; break;
        case BrokerEvent::Kind::Release: text += e.ok ? "release " : "unmatched release "; break;
        case BrokerEvent::Kind::Call: text += "call "; break;
        }
        text += e.suite;
        // Calls read "call X.fn" without a version; acquisitions and releases end in the version
        // number.
        if (e.kind == BrokerEvent::Kind::Call)
            text += "." + e.function;
        else
            text += " " + std::to_string(e.version);
    }
    return text;
}

std::vector<std::string> SuiteRegistry::stillAcquired() const
{
    std::vector<std::string> names;
    for (const auto& [key, entry] : suites_)
        if (entry.counts.outstanding > 0)
            names.push_back(suiteName(key.first, key.second) + " (" +
                            std::to_string(entry.counts.outstanding) + ")");
    return names;
}

// Clearing changes only outstanding, not released. With 3 acquired and 1 released, 2 are reported
// and outstanding drops to 0, while released stays 1. A late release of one of those 2 then counts
// as unmatched.
bool SuiteRegistry::checkAllReleased(int32_t command)
{
    bool clean = true;
    for (auto& [key, entry] : suites_) {
        if (entry.counts.outstanding <= 0) continue;
        clean = false;
        log_.record(ViolationKind::SuiteStillAcquired,
                    suiteName(key.first, key.second) + " still acquired " +
                        std::to_string(entry.counts.outstanding) + " time(s) when " +
                        commandName(command) + " returned");
        // The host takes the suite back, so the next command starts clean.
        entry.counts.outstanding = 0;
    }
    return clean;
}

void SuiteRegistry::noteCall(const std::string& name, int32_t version, const std::string& function)
{
    // Logged as given: the suite need not be registered, and no counts change.
    events_.push_back(BrokerEvent{BrokerEvent::Kind::Call, name, version, true, function});
}

int32_t SuiteRegistry::acquire(const char* name, int32_t version, const void** suite)
{
    if (name == nullptr || suite == nullptr) {
        log_.record(ViolationKind::BadArgument, name == nullptr ? "acquire of a suite without a name"
                                                                : "acquire without an address for the suite");
        // Clears the caller's pointer when only the name is missing, so no stale table is left in
        // it.
        if (suite != nullptr) *suite = nullptr;
        return ErrBadArgument;
    }
    // Asking for an unknown suite creates an unregistered Entry, which gives the failed attempt a
    // place to be counted. A later release of it is then reported as ReleaseWithoutAcquire, not
    // UnknownSuite.
    Entry& entry = suites_[Key{name, version}];
    bool available = entry.registered && !entry.failing;
    // Logged before the outcome is acted on, so failed attempts appear in the sequence too.
    events_.push_back(BrokerEvent{BrokerEvent::Kind::Acquire, name, version, available, ""});
    if (!available) {
        *suite = nullptr;
        ++entry.counts.failedAcquires;
        return ErrSuiteUnavailable;
    }
    *suite = entry.table;
    ++entry.counts.acquired;
    ++entry.counts.outstanding;
    return ErrNone;
}

int32_t SuiteRegistry::release(const char* name, int32_t version)
{
    if (name == nullptr) {
        log_.record(ViolationKind::BadArgument, "release of a suite without a name");
        return ErrBadArgument;
    }
    auto it = suites_.find(Key{name, version});
    // No Entry means the suite was never registered, marked or asked for. find is used so that the
    // release does not create one.
    if (it == suites_.end()) {
        events_.push_back(BrokerEvent{BrokerEvent::Kind::Release, name, version, false, ""});
        log_.record(ViolationKind::UnknownSuite, "release of " + suiteName(name, version) +
                                                     ", which the broker has never offered");
        return ErrBadArgument;
    }
    Entry& entry = it->second;
    // Tested before the decrement, so outstanding cannot go below zero here. An unmatched release
    // is logged but changes no count.
    bool matched = entry.counts.outstanding > 0;
    events_.push_back(BrokerEvent{BrokerEvent::Kind::Release, name, version, matched, ""});
    if (!matched) {
        log_.record(ViolationKind::ReleaseWithoutAcquire,
                    "release of " + suiteName(name, version) + " without an acquisition");
        return ErrBadArgument;
    }
    --entry.counts.outstanding;
    ++entry.counts.released;
    return ErrNone;
}

namespace {

int32_t brokerAcquire(const char* name, int32_t version, const void** suite)
{
    // The broker's functions receive no context argument, so the registry has to be reached
    // through the current Host.
    return requireCurrentHost("suite acquire").suites().acquire(name, version, suite);
}

int32_t brokerRelease(const char* name, int32_t version)
{
    return requireCurrentHost("suite release").suites().release(name, version);
}

// One constant table serves all Hosts, as it holds no state of its own.
constexpr SuiteBroker kBroker = {brokerAcquire, brokerRelease};

}  // namespace

const SuiteBroker* suiteBrokerTable() { return &kBroker; }

}  // namespace hostsim
