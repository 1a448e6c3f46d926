// A test fixture holding the built plug-in, loaded by the OS loader, and the
// test kit's instance of it over the library's entry point. Every test ends
// with the host having seen no violation and no handle left alive.
#pragma once

#include <gtest/gtest.h>

#include "hostsim/Loader.h"
#include "testkit/EffectInstance.h"

class LoadedEffect : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(opened, hostsim::LoadError::None) << library.errorText(); }

    void TearDown() override
    {
        if (effect.host.globalData() != nullptr) effect.session.globalSetdown();
        EXPECT_TRUE(effect.host.violations().empty()) << effect.host.violations().describeAll();
        EXPECT_EQ(effect.host.handles().describeLive(), "");
    }

    hostsim::PluginLibrary library;
    const hostsim::LoadError opened = library.open(hostsim::defaultPluginPath());
    // Over a null entry point when the library did not open: SetUp then
    // ends the test before any command is sent.
    testkit::EffectInstance effect{library.filterMain()};
};
