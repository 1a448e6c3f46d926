// The host's callbacks carry no context pointer, so each thread has a
// current Host (and the current command's OutData) that they report to.
// A HostScope sets them; Session does so around every command.
#pragma once

#include "veltrane/VeltraneHost.h"

namespace hostsim {

class Host;

// The host that callbacks on this thread report to, or null.
Host* currentHost();
// The current host; prints which callback found none and aborts.
Host& requireCurrentHost(const char* callback);
// The OutData of the command in progress on this thread, or null.
OutData* currentOutData();

// Makes host (and out, the command's OutData, whose returnMessage the text
// callbacks then bound) current on this thread until the scope ends. Nests.
class HostScope {
public:
    explicit HostScope(Host& host, OutData* out = nullptr);
    ~HostScope();
    HostScope(const HostScope&) = delete;
    HostScope& operator=(const HostScope&) = delete;

private:
    Host* previousHost_;
    OutData* previousOut_;
};

}  // namespace hostsim
