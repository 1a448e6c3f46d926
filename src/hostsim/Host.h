// The host stand-in: one effect loaded into one host. It owns the services
// the plug-in reaches through InData (handles, utils, interact callbacks,
// suites) and the violation log they all write to. Callbacks reach it
// through the current HostScope; Session makes one around every command.
#pragma once

#include "hostsim/CurrentHost.h"
#include "hostsim/HandleTable.h"
#include "hostsim/Utils.h"
#include "hostsim/Violations.h"
#include "veltrane/VeltraneHost.h"

namespace hostsim {

// 44100 Hz, two channels, 32-bit float samples, no data.
SoundDesc defaultSound();

class Host {
public:
    Host();
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    ViolationLog& violations() { return violations_; }
    HandleTable& handles() { return handles_; }
    UtilsCalls& utilsCalls() { return utils_; }

    // The effect's own reference, for InData built by makeInData.
    VtEffectRef effectRef() const;

    // InData as the host fills it outside a Session: callback tables, this
    // host's effectRef and global data, quality 0, defaultSound(), no spans.
    InData makeInData() const;
    // OutData as the host fills it before a command: zero but for globalData.
    OutData makeOutData() const;

    // The global data handle the host passes with every command.
    VtHandle globalData() const { return globalData_; }
    void setGlobalData(VtHandle handle) { globalData_ = handle; }

private:
    ViolationLog violations_;
    HandleTable handles_;
    UtilsCalls utils_;
    VtHandle globalData_ = nullptr;
    char effectTag_ = 0;  // its address is this host's effectRef
};

}  // namespace hostsim
