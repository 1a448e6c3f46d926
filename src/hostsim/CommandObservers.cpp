/*
 * Keeps a lock-free, process-wide table of callbacks that fills from the front and is never
 * cleared, so notifying can stop at the first empty slot.
 */
#include "hostsim/CommandObservers.h"

#include <atomic>
#include <cstddef>

namespace hostsim {

namespace {

constexpr std::size_t kMaxObservers = 4;
std::atomic<CommandObserver> g_observers[kMaxObservers];

}  // namespace

void addCommandObserver(CommandObserver observer)
{
    for (std::atomic<CommandObserver>& slot : g_observers) {
        // Reset for each slot, because a failed exchange overwrites it with the slot's occupant.
        CommandObserver expected = nullptr;
        if (slot.load() == observer || slot.compare_exchange_strong(expected, observer)) return;
    }
}

void notifyCommandObservers(CommandPhase phase, int32_t command, const InData& in, const OutData& out)
{
    for (std::atomic<CommandObserver>& slot : g_observers) {
        const CommandObserver observer = slot.load(std::memory_order_acquire);
        // Slots have no gaps, so none after this is filled.
        if (observer == nullptr) return;
        observer(phase, command, in, out);
    }
}

}  // namespace hostsim
