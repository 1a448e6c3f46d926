/*
 * Counts the heap, lock, sleep and blocking system calls that an effect makes while its
 * AudioRender runs. The constructor maps address ranges to roles and points import slots at
 * wrappers; watchRenders arms the watching thread around a render. A Watched object hands an
 * outermost counted call on an armed thread to record, which uses the caller's address and, where
 * needed, the stack to tell whose call it is. Results gather in the global g_seen, which report
 * turns into names and frames. As this state is global, one watch can be on at a time.
 */
#include "vthost/validate/harness/RealtimeWatch.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "hostsim/CommandObservers.h"
#include "vthost/validate/harness/ImportSlots.h"
#include "vthost/validate/harness/WatchedCalls.h"

namespace vthost::validate {

namespace {

using watch::functionCount;
using watch::functions;

constexpr int kMaxCalls = 160;
constexpr int kMaxFrames = 48;
constexpr int kMaxRanges = 1024;

// Where code lies: the effect's module, a runtime library the watch looks
// through, or any other module (the host's).
enum class Role { Effect, Runtime, Host };

struct Range {
    uintptr_t start, end;
    Role role;
};

// What the watch has seen; written only on the watching thread while it is armed.
struct Seen {
    int64_t effect[kMaxCalls];
    int64_t host[kMaxCalls];
    int64_t renders;
    bool hasFirst;
    int first;
    uintptr_t frames[kMaxFrames];
    int through;       // frames before the effect's
    int effectFrames;  // the effect's, after them
};

Seen g_seen;
Range g_ranges[kMaxRanges];
int g_rangeCount = 0;
// Filled once per function and kept when a watch ends, so a later watch reuses the same addresses.
std::atomic<void*> g_original[kMaxCalls];
std::atomic<bool> g_on{false};
uint64_t g_thread = 0;

// A thread's state: the watched calls under way on it (the ones inside them
// are not counted) above the lowest bit, which says that its AudioRender is
// under way.
constexpr unsigned kArmed = 1;
constexpr unsigned kOneCall = 2;

Role roleOf(uintptr_t address)
{
    for (int i = 0; i < g_rangeCount; ++i)
        if (address >= g_ranges[i].start && address < g_ranges[i].end) return g_ranges[i].role;
    // Code in no listed module, such as one loaded after the watch began, is looked through and
    // not taken for the host's.
    return Role::Runtime;
}

int placeOf(void* const* frames, int count, uintptr_t caller)
{
    for (int i = 0; i < count; ++i)
        if (uintptr_t(frames[i]) == caller) return i;
    return -1;
}

// A call is the effect's when, from its caller outward, the first code past
// the runtime libraries is the effect's; the host's, on the effect's behalf,
// when it is the host's and the effect's code is further out (a callback).
void record(int id, uintptr_t caller)
{
    void* frames[kMaxFrames];
    int count = 0, from = 0, effectAt = 0;
    if (roleOf(caller) != Role::Effect) {
        count = watch::captureFrames(frames, kMaxFrames);
        from = placeOf(frames, count, caller);
        // The caller is not among the captured frames, so whose call it is cannot be told and it
        // goes uncounted.
        if (from < 0) return;
        Role decided = Role::Runtime;
        effectAt = -1;
        for (int i = from; i < count && effectAt < 0; ++i) {
            const Role r = roleOf(uintptr_t(frames[i]));
            if (r == Role::Runtime) continue;
            // decided keeps the nearest role past the runtime, while the loop goes on outward
            // until it meets the effect.
            if (decided == Role::Runtime) decided = r;
            if (r == Role::Effect) effectAt = i;
        }
        // Host code with no effect code further out is the host's own
        // (around the entry point), no callback of the effect's.
        if (effectAt < 0) return;
        if (decided == Role::Host) {
            ++g_seen.host[id];
            return;
        }
    }
    ++g_seen.effect[id];
    if (g_seen.hasFirst) return;
    // No frames yet means the effect itself was the caller; the stack is captured here, for the
    // first call, and later direct calls skip it.
    if (count == 0) {
        count = watch::captureFrames(frames, kMaxFrames);
        from = std::max(placeOf(frames, count, caller), 0);
        effectAt = from;
    }
    int end = effectAt;
    while (end < count && roleOf(uintptr_t(frames[end])) == Role::Effect) ++end;
    g_seen.hasFirst = true;
    g_seen.first = id;
    // Frames runtime, runtime, effect, effect, host from the caller outward give through 2 and
    // effectFrames 2; the host's is not stored.
    g_seen.through = effectAt - from;
    g_seen.effectFrames = end - effectAt;
    for (int i = from; i < end; ++i) g_seen.frames[i - from] = uintptr_t(frames[i]);
}

void* replacementOf(const char* symbol, void* slotHeld)
{
    for (int id = 0; id < functionCount(); ++id) {
        if (std::strcmp(symbol, functions()[id].symbol) != 0) continue;
        void* wrapper = watch::wrapperOf(id);
        if (wrapper == nullptr) return nullptr;
        // The original is known before any slot leads to its wrapper.
        if (g_original[id].load() == nullptr) g_original[id].store(watch::originalFor(id, slotHeld));
        // With no original to forward to, the slot is left alone.
        return g_original[id].load() != nullptr ? wrapper : nullptr;
    }
    return nullptr;
}

bool patchesModule(const std::string& path) { return watch::patchesModule(path); }

void watchRenders(hostsim::CommandPhase phase, int32_t command, const InData&, const OutData&)
{
    if (command != CmdAudioRender || !g_on.load() || watch::threadId() != g_thread) return;
    if (phase == hostsim::CommandPhase::Before) ++g_seen.renders;
    // Changes the lowest bit alone, as the count of calls under way sits above it.
    const unsigned state = watch::threadState() & ~kArmed;
    watch::setThreadState(phase == hostsim::CommandPhase::Before ? state | kArmed : state);
}

std::vector<CallCount> countsByName(const int64_t* counts)
{
    std::vector<CallCount> to;
    for (CallKind kind : {CallKind::Heap, CallKind::Lock, CallKind::Sleep, CallKind::SystemCall})
        for (int id = 0; id < functionCount(); ++id) {
            const watch::Function& f = functions()[id];
            if (f.kind != kind || counts[id] == 0) continue;
            bool merged = false;
            // Symbols shown under one name share an entry: counts of 3 and 2 become one of 5. The
            // comma expression adds and sets merged.
            for (CallCount& c : to)
                if (std::strcmp(c.shown, f.shown) == 0) merged = (c.count += counts[id], true);
            if (!merged) to.push_back({f.shown, kind, counts[id]});
        }
    return to;
}

}  // namespace

namespace watch {

void* original(int id) { return g_original[id].load(std::memory_order_relaxed); }

Watched::Watched(int id, bool counted, void* caller)
{
    const unsigned state = threadState();
    // Raised before record runs, so that watched calls made while it captures the stack count as
    // inner ones.
    setThreadState(state + kOneCall);
    // Armed with no call under way is 1, and 1 / 2 is 0, so the call is recorded; inside another
    // the state is 3, 3 / 2 is 1, and it is not.
    if (state / kOneCall == 0 && counted && (state & kArmed) != 0) record(id, uintptr_t(caller));
}

Watched::~Watched() { setThreadState(threadState() - kOneCall); }

}  // namespace watch

const char* callKindName(CallKind kind)
{
    switch (kind) {
    case CallKind::Heap: return "heap";
    case CallKind::Lock: return "lock";
    case CallKind::Sleep: return "sleep";
    case CallKind::SystemCall: return "blocking system call";
    }
    return "?";
}

std::string watchedFunctions(CallKind kind)
{
    std::string names;
    for (int id = 0; id < functionCount(); ++id) {
        const watch::Function& f = functions()[id];
        if (f.kind != kind) continue;
        bool named = false;
        for (int before = 0; before < id && !named; ++before)
            named = functions()[before].kind == kind && std::strcmp(functions()[before].shown, f.shown) == 0;
        if (!named) names += (names.empty() ? "" : ", ") + std::string(f.shown);
    }
    return names;
}

struct RealtimeWatch::Patch {
    ImportPatch imports{replacementOf, patchesModule};
};

RealtimeWatch::RealtimeWatch(const void* effectCode)
{
    if (g_on.load()) {
        problem_ = "another real-time watch is on in this process";
        return;
    }
    // The count arrays are indexed by function id, so a longer table would write past them.
    if (functionCount() > kMaxCalls) {
        problem_ = "the table of watched functions is longer than the watch counts";
        return;
    }
    watch::prepareFrames();
    g_rangeCount = 0;
    bool found = false;
    for (const LoadedModule& m : loadedModules()) {
        if (g_rangeCount == kMaxRanges) break;
        const bool effect = uintptr_t(effectCode) >= m.start && uintptr_t(effectCode) < m.end;
        if (effect && m.path.empty()) {
            problem_ = "the effect is linked into this program, whose calls cannot be told from the host's";
            return;
        }
        found = found || effect;
        // The effect is tested first, so its module keeps that role even where isRuntime would
        // accept its path.
        g_ranges[g_rangeCount++] = {m.start, m.end,
                                    effect                   ? Role::Effect
                                    : watch::isRuntime(m.path) ? Role::Runtime
                                                             : Role::Host};
    }
    if (!found) {
        problem_ = "the effect's entry point lies in no loaded module";
        return;
    }
    std::memset(&g_seen, 0, sizeof g_seen);
    // Renders on threads other than the one constructing the watch are not armed.
    g_thread = watch::threadId();
    hostsim::addCommandObserver(watchRenders);
    patch_ = new Patch;
    problem_ = patch_->imports.problem();
    // Last, once the ranges, the cleared counts and the slots are in place; until then
    // watchRenders arms nothing.
    g_on.store(true);
}

RealtimeWatch::~RealtimeWatch()
{
    // Off before the slots are put back, so that no further render is armed meanwhile.
    g_on.store(false);
    watch::setThreadState(watch::threadState() & ~kArmed);
    delete patch_;
}

WatchReport RealtimeWatch::report() const
{
    WatchReport r;
    r.renders = g_seen.renders;
    r.effect = countsByName(g_seen.effect);
    r.host = countsByName(g_seen.host);
    if (g_seen.hasFirst) {
        r.firstCall = functions()[g_seen.first].shown;
        const uintptr_t* frames = g_seen.frames;
        // The first through frames lead from the caller to the effect; the effect's own follow
        // directly.
        const uintptr_t* effect = frames + g_seen.through;
        r.firstThrough.assign(frames, effect);
        r.firstEffectFrames.assign(effect, effect + g_seen.effectFrames);
    }
    return r;
}

}  // namespace vthost::validate
