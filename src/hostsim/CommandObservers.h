// Functions called before every command a Session sends, on the sending
// thread: tools that watch sessions without being part of one (a record of
// the last commands for a crash report, a gate that ends a process before a
// command known to hang).
#pragma once

#include <cstdint>

#include "veltrane/VeltraneHost.h"

namespace hostsim {

// Before: the command is about to be sent; Returned: the entry point has
// returned (or let an exception out).
enum class CommandPhase { Before, Returned };
using CommandObserver = void (*)(CommandPhase phase, int32_t command, const InData& in, const OutData& out);

// Adds observer (once; at most 4); they are called in the order added.
void addCommandObserver(CommandObserver observer);
void notifyCommandObservers(CommandPhase phase, int32_t command, const InData& in, const OutData& out);

}  // namespace hostsim
