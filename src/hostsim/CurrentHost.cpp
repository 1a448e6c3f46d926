/*
 * Keeps a host and an OutData pointer per thread, which scopes replace and put back, so they must
 * end in reverse order of creation.
 */
#include "hostsim/CurrentHost.h"

#include <cstdio>
#include <cstdlib>

namespace hostsim {

namespace {
thread_local Host* tHost = nullptr;
thread_local OutData* tOut = nullptr;
}  // namespace

Host* currentHost() { return tHost; }

Host& requireCurrentHost(const char* callback)
{
    if (tHost == nullptr) {
        std::fprintf(stderr, "hostsim: host callback %s called with no current Host (no HostScope)\n",
                     callback);
        std::abort();
    }
    return *tHost;
}

OutData* currentOutData() { return tOut; }

// The initialisers save the enclosing scope's pair before the body overwrites it.
HostScope::HostScope(Host& host, OutData* out) : previousHost_(tHost), previousOut_(tOut)
{
    tHost = &host;
    tOut = out;
}

HostScope::~HostScope()
{
    tHost = previousHost_;
    tOut = previousOut_;
}

}  // namespace hostsim
