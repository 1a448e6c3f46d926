// InterruptRelay on POSIX: while one lives, SIGINT, SIGTERM and SIGHUP sent
// to this process are passed on to the children it started.
#include <signal.h>

#include <atomic>
#include <cstddef>
#include <iterator>
#include <mutex>

#include "vthost/child/ChildProcess.h"
#include "vthost/child/ChildRegistryPosix.h"

namespace vthost {

namespace {

// The children started and not yet seen end, to which an interrupt or
// termination sent to this process is passed on while an InterruptRelay
// lives: their own handlers (a render removing its temporary file) run, and
// each ends the same way, which its wait() or poll() then sees. Several
// threads may start and wait for children at once.
constexpr std::size_t kChildSlots = 256;
std::atomic<pid_t> g_children[kChildSlots];
static_assert(std::atomic<pid_t>::is_always_lock_free, "read in a signal handler");
std::atomic<int> g_interrupt{0};
static_assert(std::atomic<int>::is_always_lock_free, "written in a signal handler");

void passOnToChildren(int sig)
{
    int none = 0;
    g_interrupt.compare_exchange_strong(none, sig);
    for (const std::atomic<pid_t>& slot : g_children)
        if (const pid_t pid = slot.load(); pid > 0) ::kill(pid, sig);
}

constexpr int kRelayedSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr std::size_t kRelayedCount = std::size(kRelayedSignals);

// The relays alive, and the handlers before the first, which a forked child
// gets back.
struct Relaying {
    std::mutex mutex;
    int depth = 0;
    struct sigaction before[kRelayedCount] {};
    bool installed[kRelayedCount] = {};
};
Relaying& relaying()
{
    static Relaying state;
    return state;
}

}  // namespace

namespace childregistry {

void add(pid_t pid)
{
    for (std::atomic<pid_t>& slot : g_children) {
        pid_t empty = 0;
        if (slot.compare_exchange_strong(empty, pid)) return;
    }
}

void remove(pid_t pid)
{
    for (std::atomic<pid_t>& slot : g_children) {
        pid_t found = pid;
        slot.compare_exchange_strong(found, 0);
    }
}

void forgetInChild()
{
    Relaying& relay = relaying();
    for (std::size_t i = 0; i < kRelayedCount; ++i)
        if (relay.installed[i]) ::sigaction(kRelayedSignals[i], &relay.before[i], nullptr);
    for (std::atomic<pid_t>& slot : g_children) slot.store(0);
}

}  // namespace childregistry

InterruptRelay::InterruptRelay()
{
    Relaying& relay = relaying();
    const std::lock_guard<std::mutex> lock(relay.mutex);
    if (relay.depth++ > 0) return;
    struct sigaction action {};
    action.sa_handler = passOnToChildren;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < kRelayedCount; ++i) {
        // A signal the caller ignores (nohup) stays ignored.
        relay.installed[i] = ::sigaction(kRelayedSignals[i], nullptr, &relay.before[i]) == 0 &&
                             relay.before[i].sa_handler != SIG_IGN &&
                             ::sigaction(kRelayedSignals[i], &action, nullptr) == 0;
    }
}

InterruptRelay::~InterruptRelay()
{
    Relaying& relay = relaying();
    const std::lock_guard<std::mutex> lock(relay.mutex);
    if (--relay.depth > 0) return;
    for (std::size_t i = 0; i < kRelayedCount; ++i) {
        if (relay.installed[i]) ::sigaction(kRelayedSignals[i], &relay.before[i], nullptr);
        relay.installed[i] = false;
    }
}

int interruptReceived() { return g_interrupt.load(); }

}  // namespace vthost
