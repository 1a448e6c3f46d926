#include "vthost/child/CommandHistory.h"

#include <atomic>

#include "hostsim/CommandObservers.h"
#include "hostsim/Violations.h"

namespace vthost {

namespace {

// Commands under way (0 to 63) on every thread, and the latest started.
std::atomic<int32_t> g_underWay[64];
std::atomic<int32_t> g_latest{hostsim::kNoCommand};

bool tracked(int32_t command) { return command >= 0 && command < 64; }

void keep(hostsim::CommandPhase phase, int32_t command, const InData&, const OutData&)
{
    if (phase == hostsim::CommandPhase::Returned) {
        if (tracked(command)) g_underWay[command].fetch_sub(1);
        return;
    }
    if (tracked(command)) g_underWay[command].fetch_add(1);
    g_latest.store(command);
}

}  // namespace

void keepCommandHistory() { hostsim::addCommandObserver(keep); }

int32_t commandUnderWay()
{
    const int32_t latest = g_latest.load();
    if (tracked(latest) && g_underWay[latest].load() > 0) return latest;
    for (int32_t c = 0; c < 64; ++c)
        if (g_underWay[c].load() > 0) return c;
    return hostsim::kNoCommand;
}

}  // namespace vthost
