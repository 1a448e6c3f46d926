// A test fixture holding the built plug-in, loaded by the OS loader, and one
// host session driving it. Every test ends with the host having seen no
// violation and no handle left alive.
#pragma once

#include <gtest/gtest.h>

#include <optional>

#include "hostsim/Host.h"
#include "hostsim/Loader.h"
#include "hostsim/Session.h"

class LoadedEffect : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(library.open(hostsim::defaultPluginPath()), hostsim::LoadError::None)
            << library.errorText();
        session.emplace(host, library.filterMain());
    }

    void TearDown() override
    {
        if (session && host.globalData() != nullptr) session->globalSetdown();
        session.reset();
        EXPECT_TRUE(host.violations().empty()) << host.violations().describeAll();
        EXPECT_EQ(host.handles().describeLive(), "");
    }

    // Sends a command outside a Session, with InData and OutData the caller
    // prepared (for presets a Session does not offer).
    int32_t sendDirect(int32_t command, InData& in, OutData& out)
    {
        hostsim::HostScope scope(host, &out);
        return library.filterMain()(command, &in, &out, nullptr, nullptr, nullptr);
    }

    hostsim::Host host;
    hostsim::PluginLibrary library;
    std::optional<hostsim::Session> session;
};
