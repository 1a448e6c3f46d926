// The suite broker (InData suiteBroker): named, versioned function tables
// that tests and the drawing stand-ins register. The broker counts
// acquisitions and releases per suite, logs every call in order, and flags a
// release without an acquisition; Session checks after every command that
// nothing is still acquired.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "hostsim/Violations.h"
#include "veltrane/VeltraneHost.h"

namespace hostsim {

struct SuiteCounts {
    uint64_t acquired = 0;        // successful acquisitions
    uint64_t failedAcquires = 0;  // acquisitions answered with null
    uint64_t released = 0;        // releases matched to an acquisition
    int64_t outstanding = 0;      // acquisitions not yet released
};

struct BrokerEvent {
    enum class Kind {
        Acquire,  // ok: the suite was handed out
        Release,  // ok: an acquisition was given back
        Call,     // a suite function reported itself (noteCall)
    };
    Kind kind;
    std::string suite;
    int32_t version;
    bool ok;
    std::string function;  // with Call only
};

class SuiteRegistry {
public:
    explicit SuiteRegistry(ViolationLog& log) : log_(log) {}
    SuiteRegistry(const SuiteRegistry&) = delete;
    SuiteRegistry& operator=(const SuiteRegistry&) = delete;

    // Offers table under (name, version), replacing any earlier table; it also clears a failure.
    void registerSuite(const std::string& name, int32_t version, const void* table);
    // Withdraws a suite: acquiring it answers null. Its counts stay.
    void removeSuite(const std::string& name, int32_t version);
    // While failing, acquiring the suite answers null although it is registered.
    void setFailing(const std::string& name, int32_t version, bool failing);
    // Whether (name, version) is registered and not failing.
    bool offers(const std::string& name, int32_t version) const;

    // Counts of one suite (all zero for one never seen).
    SuiteCounts counts(const std::string& name, int32_t version) const;
    // Every acquire, release and noted call, in order.
    const std::vector<BrokerEvent>& events() const { return events_; }
    void clearEvents() { events_.clear(); }
    // "acquire X 3, release X 3, call X.fn": the events, compactly.
    std::string describeEvents() const;
    // Suites with acquisitions not yet released, as "name v3 (2)".
    std::vector<std::string> stillAcquired() const;
    // Records a SuiteStillAcquired violation per suite still acquired, naming the
    // command, then forgets those acquisitions; true if none was outstanding.
    bool checkAllReleased(int32_t command);

    // Suite functions call this so the event log shows where they ran.
    void noteCall(const std::string& name, int32_t version, const std::string& function);

    // The broker's work. A release returns ErrBadArgument when it matches no acquisition.
    int32_t acquire(const char* name, int32_t version, const void** suite);
    int32_t release(const char* name, int32_t version);

private:
    using Key = std::pair<std::string, int32_t>;
    struct Entry {
        const void* table = nullptr;
        bool registered = false;
        bool failing = false;
        SuiteCounts counts;
    };

    ViolationLog& log_;
    std::map<Key, Entry> suites_;
    std::vector<BrokerEvent> events_;
};

// The broker table InData suiteBroker points at; it reports to the current Host.
const SuiteBroker* suiteBrokerTable();

}  // namespace hostsim
