/*
 * Keeps the list of registered string tables and answers lookups from the descriptors they point
 * to, logging each call along the way. registerStrings checks a descriptor and adds a Table;
 * lookupString finds that Table by the reference answered at registration, has resolve turn the
 * entry's key into text, and stores the text in the Table so the returned pointer outlives the
 * call. unregisterStrings drops the Table together with its stored texts. Misuse is recorded in
 * the violation log, and the call still returns a usable answer. Descriptors and entries are read
 * in place, so they must stay in memory while registered.
 */
#include "hostsim/StringService.h"

#include <cstdio>
#include <cstring>

namespace hostsim {

namespace {

constexpr char kEmpty[] = "";
// Bounds the scan for the terminating zero in resolve; a longer key is cut at this length.
constexpr std::size_t kMaxKeyLength = 65536;
constexpr char kKeyStart[] = "$$$/";

std::string pointerText(const void* p)
{
    char text[32];
    std::snprintf(text, sizeof text, "%p", p);
    return text;
}

// The search resumes behind the inserted text, so a replacement is not itself searched again. from
// must not be empty, or the loop would not end.
void replaceAll(std::string& text, const std::string& from, const std::string& to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

}  // namespace

void StringService::setTranslation(const std::string& path, const std::string& text)
{
    translations_[path] = text;
}

bool StringService::isRegistered(StringTableRef ref) const
{
    for (const Table& table : tables_)
        if (table.ref == ref) return true;
    return false;
}

StringService::Table* StringService::find(StringTableRef ref)
{
    for (Table& table : tables_)
        if (table.ref == ref) return &table;
    return nullptr;
}

int32_t StringService::registerStrings(StringTableRef* ref, int32_t code)
{
    if (ref == nullptr) {
        log_.record(ViolationKind::BadArgument, "registerStrings with a null reference address");
        return ErrBadArgument;
    }
    // Logged before the checks, so refused calls appear too. The reference stays valid because
    // nothing is appended to registerCalls_ before answer fills in the outcome.
    RegisterStringsCall& call = registerCalls_.emplace_back(RegisterStringsCall{*ref, code, *ref, 0});
    auto answer = [&](int32_t result) {
        call.answered = *ref;
        call.result = result;
        return result;
    };
    // A forced failure comes before the descriptor is looked at, so *ref stays as given.
    if (failCode_ != 0) return answer(failCode_);

    const auto* descriptor = static_cast<const StringDescriptorWords*>(*ref);
    if (descriptor == nullptr) {
        log_.record(ViolationKind::BadArgument, "registerStrings of a null reference");
        return answer(ErrBadArgument);
    }
    if (descriptor->prefix == 0 || descriptor->table == 0 || descriptor->entryCount == 0 ||
        descriptor->entryCount > kMaxEntries || descriptor->zero != 0) {
        log_.record(ViolationKind::BadArgument,
                    "registerStrings of a damaged descriptor at " + pointerText(descriptor) +
                        " (entry count " + std::to_string(descriptor->entryCount) + ")");
        return answer(ErrBadArgument);
    }
    // A repeat is a violation but still succeeds, and adds no second Table: one unregisterStrings
    // ends the registration.
    if (isRegistered(*ref)) {
        log_.record(ViolationKind::ProtocolError,
                    "registerStrings of a table already registered: " + pointerText(*ref));
        return answer(ErrNone);
    }
    // The Table goes into the list first, because the address of its replacement member may serve
    // as the reference and must be final.
    Table& table = tables_.emplace_back();
    table.descriptor = descriptor;
    table.ref = replace_ ? static_cast<StringTableRef>(&table.replacement) : *ref;
    *ref = table.ref;
    return answer(ErrNone);
}

std::string StringService::resolve(const char* key)
{
    std::size_t length = 0;
    while (length < kMaxKeyLength && key[length] != '\0') ++length;
    std::string full(key, length);
    std::size_t equals = full.find('=');
    // sizeof counts the terminating zero, hence the - 1: four characters are compared.
    if (full.compare(0, sizeof kKeyStart - 1, kKeyStart) != 0 || equals == std::string::npos) {
        log_.record(ViolationKind::BadArgument, "malformed localization key \"" + full + "\"");
        return kEmpty;
    }
    // For "$$$/VT/A=Hi" the first '=' is at 8, so the path is the 4 characters from 4, "VT/A", and
    // the default starts at 9, "Hi". Later '=' signs belong to the default.
    std::string path = full.substr(sizeof kKeyStart - 1, equals - (sizeof kKeyStart - 1));
    auto translated = translations_.find(path);
    std::string text = translated != translations_.end() ? translated->second : full.substr(equals + 1);
    // Done after the choice of text, so placeholders work in translations as well as in defaults.
    replaceAll(text, "#{cr}", kLineBreak);
    replaceAll(text, "#{copy}", kCopyrightSign);
    return text;
}

const char* StringService::lookupString(StringTableRef ref, int32_t id, int32_t zero1, int32_t zero2)
{
    Table* table = find(ref);
    if (table == nullptr) {
        log_.record(ViolationKind::UnknownStringTable,
                    "lookupString of id " + std::to_string(id) + " in unregistered table " +
                        pointerText(ref));
        lookupCalls_.push_back(LookupCall{ref, id, kEmpty});
        return kEmpty;
    }
    // Only recorded; the lookup goes on and answers as usual.
    if (zero1 != 0 || zero2 != 0)
        log_.record(ViolationKind::BadArgument, "lookupString with non-zero reserved arguments");
    const auto* entries = reinterpret_cast<const StringEntryWords*>(table->descriptor->table);
    // The order matters: entries[id] is read only once id is known to be within the table.
    if (id < 0 || uint64_t(id) >= table->descriptor->entryCount || entries[id].key == 0) {
        log_.record(ViolationKind::StringIdOutOfRange,
                    "lookupString of id " + std::to_string(id) + " in a table of " +
                        std::to_string(table->descriptor->entryCount) + " entries" +
                        (id >= 0 && uint64_t(id) < table->descriptor->entryCount ? ", entry has no key"
                                                                                 : ""));
        lookupCalls_.push_back(LookupCall{ref, id, kEmpty});
        return kEmpty;
    }
    std::string text = resolve(reinterpret_cast<const char*>(entries[id].key));
    lookupCalls_.push_back(LookupCall{ref, id, text});
    // The caller holds a pointer into these strings. push_back on a deque leaves existing elements
    // where they are, so earlier answers for the same id survive a changed translation. Only a
    // text that differs from the last one is added: answers "A", "A", "B" store two strings.
    std::deque<std::string>& answers = table->answers[id];
    if (answers.empty() || answers.back() != text) answers.push_back(std::move(text));
    return answers.back().c_str();
}

void StringService::unregisterStrings(StringTableRef* ref)
{
    if (ref == nullptr) {
        log_.record(ViolationKind::BadArgument, "unregisterStrings with a null reference address");
        return;
    }
    unregisterCalls_.push_back(*ref);
    for (auto it = tables_.begin(); it != tables_.end(); ++it) {
        if (it->ref == *ref) {
            // Destroys the stored answers and any replacement reference with the Table. *ref
            // itself is not changed.
            tables_.erase(it);
            return;
        }
    }
    log_.record(ViolationKind::UnknownStringTable,
                "unregisterStrings of a table that is not registered: " + pointerText(*ref));
}

}  // namespace hostsim
