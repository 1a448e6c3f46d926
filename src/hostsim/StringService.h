// The host's localized strings: registerStrings, lookupString and
// unregisterStrings of the interact table.
//
// A registered table is the effect's descriptor (four 64-bit words: prefix
// address, entry count, table address, zero) whose entries are four 64-bit
// words each (key address, three reserved). An entry's key reads
// "$$$/path=default"; lookupString answers the translation set for path, else
// the default, with "#{cr}" turned into "\n" and "#{copy}" into the copyright
// sign in UTF-8. Answers stay valid until the table is unregistered.
#pragma once

#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "hostsim/Violations.h"
#include "veltrane/VeltraneHost.h"

namespace hostsim {

struct StringDescriptorWords {
    uint64_t prefix;      // address of the zero-terminated prefix
    uint64_t entryCount;  // the end entry included
    uint64_t table;       // address of the first entry
    uint64_t zero;
};
struct StringEntryWords {
    uint64_t key;  // address of "$$$/path=default", or 0
    uint64_t reserved[3];
};
static_assert(sizeof(StringDescriptorWords) == 32 && sizeof(StringEntryWords) == 32);

// Line break that "#{cr}" becomes.
inline constexpr char kLineBreak[] = "\n";
// "#{copy}": U+00A9 in UTF-8.
inline constexpr char kCopyrightSign[] = "\xC2\xA9";

struct RegisterStringsCall {
    StringTableRef given;     // *ref as the effect passed it
    int32_t code;             // the number passed with it
    StringTableRef answered;  // *ref as the host left it
    int32_t result;
};
struct LookupCall {
    StringTableRef ref;
    int32_t id;
    std::string text;  // the answer
};

class StringService {
public:
    // Entry counts above this are taken for a damaged descriptor.
    static constexpr uint64_t kMaxEntries = 4096;

    explicit StringService(ViolationLog& log) : log_(log) {}
    StringService(const StringService&) = delete;
    StringService& operator=(const StringService&) = delete;

    // Sets the text answered for a key path such as "VT/Tonvane/LStr/0004".
    void setTranslation(const std::string& path, const std::string& text);
    void clearTranslations() { translations_.clear(); }

    // Makes the next registerStrings calls answer code (0 restores success); nothing is registered.
    void failRegistration(int32_t code) { failCode_ = code; }
    // When on, registerStrings replaces *ref by a reference of the host's own.
    void replaceReference(bool on) { replace_ = on; }

    // Tables registered and not yet unregistered.
    std::size_t registeredCount() const { return tables_.size(); }
    bool isRegistered(StringTableRef ref) const;
    const std::vector<RegisterStringsCall>& registerCalls() const { return registerCalls_; }
    const std::vector<LookupCall>& lookupCalls() const { return lookupCalls_; }
    void clearLookupCalls() { lookupCalls_.clear(); }
    // References passed to unregisterStrings, in order, known or not.
    const std::vector<StringTableRef>& unregisterCalls() const { return unregisterCalls_; }

    // The interact callbacks' work.
    int32_t registerStrings(StringTableRef* ref, int32_t code);
    const char* lookupString(StringTableRef ref, int32_t id, int32_t zero1, int32_t zero2);
    void unregisterStrings(StringTableRef* ref);

private:
    struct Table {
        StringTableRef ref;  // as answered to the effect
        const StringDescriptorWords* descriptor;
        std::map<int32_t, std::deque<std::string>> answers;  // every text handed out, kept
        char replacement = 0;  // its address is the reference when the host replaces it
    };

    Table* find(StringTableRef ref);
    std::string resolve(const char* key);

    ViolationLog& log_;
    std::map<std::string, std::string> translations_;
    std::list<Table> tables_;  // stable: a replaced reference is a member's address
    int32_t failCode_ = 0;
    bool replace_ = false;
    std::vector<RegisterStringsCall> registerCalls_;
    std::vector<LookupCall> lookupCalls_;
    std::vector<StringTableRef> unregisterCalls_;
};

}  // namespace hostsim
