// The host's record of everything it caught the plug-in doing wrong. Every
// part of hostsim writes here; tests assert that it stays empty.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace hostsim {

enum class ViolationKind {
    UnknownHandle,        // a handle the host never made (or null)
    DisposedHandle,       // a handle used after disposeHandle
    DoubleDispose,        // disposeHandle of a handle already disposed
    UnlockUnlocked,       // unlockHandle without a matching lockHandle
    HandleOverrun,        // bytes written just outside a handle's content
    StaleWrite,           // bytes written where a handle's content was before it moved
    MessageOverflow,      // sprintf/strcpy past the end of returnMessage
    MessageUnterminated,  // returnMessage holds no terminator in its 256 bytes
    BadArgument,          // a null or malformed argument to a host callback
    BadParamDeclaration,  // addParam given a declaration the host rejects
    UnknownStringTable,   // a string-table reference the host did not register
    StringIdOutOfRange,   // lookupString of an id the table does not have
    UnknownSuite,         // release of a suite the broker does not offer
    ReleaseWithoutAcquire,
    SuiteStillAcquired,   // a suite not released by the end of a command
    UnknownEffectRef,     // an effectRef that names no instance of this host
    ProtocolError,        // a call or answer the host does not expect at this point
    ExceptionEscaped,     // a C++ exception crossed the entry point
};

// The enumerator's name, e.g. "DoubleDispose".
const char* violationKindName(ViolationKind kind);

// Marks a violation that happened outside any command.
inline constexpr int32_t kNoCommand = INT32_MIN;

struct Violation {
    ViolationKind kind;
    std::string text;  // what happened, naming the handle, suite or table
    int32_t command;   // the command being sent, or kNoCommand

    // One line: "DoubleDispose during AudioSetdown: disposeHandle of ...".
    std::string describe() const;
};

class ViolationLog {
public:
    // Appends a violation attributed to the current command.
    void record(ViolationKind kind, std::string text);

    bool empty() const { return entries_.empty(); }
    std::size_t size() const { return entries_.size(); }
    const std::vector<Violation>& entries() const { return entries_; }
    // Number of recorded violations of one kind.
    std::size_t count(ViolationKind kind) const;
    // Every violation's describe(), one per line; "" when empty.
    std::string describeAll() const;
    void clear() { entries_.clear(); }

    // The command that later violations are attributed to (kNoCommand: none).
    int32_t currentCommand() const { return command_; }
    void setCurrentCommand(int32_t command) { command_ = command; }

private:
    std::vector<Violation> entries_;
    int32_t command_ = kNoCommand;
};

}  // namespace hostsim
