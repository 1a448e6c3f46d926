/*
 * Turns recorded violations into text and counts them by kind. ViolationLog stamps each entry with
 * the command current at that moment, and describe later combines that command with the kind's
 * name and the message into one line. Entries stay in the order in which they were recorded.
 */
#include "hostsim/Violations.h"

#include "hostsim/CommandName.h"

namespace hostsim {

const char* violationKindName(ViolationKind kind)
{
    switch (kind) {
    case ViolationKind::UnknownHandle: return "UnknownHandle";
    case ViolationKind::DisposedHandle: return "DisposedHandle";
    case ViolationKind::DoubleDispose: return "DoubleDispose";
    case ViolationKind::UnlockUnlocked: return "UnlockUnlocked";
    case ViolationKind::HandleOverrun: return "HandleOverrun";
    case ViolationKind::StaleWrite: return "StaleWrite";
    case ViolationKind::MessageOverflow: return "MessageOverflow";
    case ViolationKind::MessageUnterminated: return "MessageUnterminated";
    case ViolationKind::BadArgument: return "BadArgument";
    case ViolationKind::BadParamDeclaration: return "BadParamDeclaration";
    case ViolationKind::UnknownStringTable: return "UnknownStringTable";
    case ViolationKind::StringIdOutOfRange: return "StringIdOutOfRange";
    case ViolationKind::UnknownSuite: return "UnknownSuite";
    case ViolationKind::ReleaseWithoutAcquire: return "ReleaseWithoutAcquire";
    case ViolationKind::SuiteStillAcquired: return "SuiteStillAcquired";
    case ViolationKind::UnknownEffectRef: return "UnknownEffectRef";
    case ViolationKind::ProtocolError: return "ProtocolError";
    case ViolationKind::ExceptionEscaped: return "ExceptionEscaped";
    }
    // Reached only by a value that is no enumerator. With no default case, compilers can warn when
    // a new kind lacks a name.
    return "UnknownViolation";
}

std::string Violation::describe() const
{
    std::string line = violationKindName(kind);
    // Without a command the line reads, for example, "BadArgument outside any command: sprintf
    // with a null format".
    line += command == kNoCommand ? " outside any command" : " during " + commandName(command);
    line += ": ";
    line += text;
    return line;
}

void ViolationLog::record(ViolationKind kind, std::string text)
{
    // The command is copied in now, so setCurrentCommand has to run before the work it covers;
    // changing it later leaves existing entries as they are.
    entries_.push_back(Violation{kind, std::move(text), command_});
}

std::size_t ViolationLog::count(ViolationKind kind) const
{
    std::size_t n = 0;
    for (const Violation& v : entries_)
        if (v.kind == kind) ++n;
    return n;
}

std::string ViolationLog::describeAll() const
{
    std::string all;
    for (const Violation& v : entries_) {
        all += v.describe();
        all += '\n';
    }
    return all;
}

}  // namespace hostsim
