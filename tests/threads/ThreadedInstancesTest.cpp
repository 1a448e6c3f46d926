// Several instances at once on threads of their own, through the effect's
// code linked in: each gives what it gives alone, and the registered string
// table, the effect's one piece of shared data, is never written. Built
// with ThreadSanitizer by the tsan preset, which makes any data shared
// between instances a failure.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "host/Dispatch.h"
#include "host/StringTable.h"
#include "vthost/validate/cases/ThreadedInstances.h"
#include "vthost/validate/harness/Signals.h"

namespace {

using namespace vthost::validate;

constexpr int kInstances = 4;

// The effect with state shared by every instance: each AudioRender writes
// the process's count of renders so far into its first output byte.
std::atomic<unsigned> gRenders{0};
int32_t sharesACounter(int32_t command, InData* in, OutData* out, ParamList params, void* output, void* extra)
{
    const int32_t result = tonvane::dispatchCommand(command, in, out, params, output, extra);
    if (command == CmdAudioRender && out->durationSamples > 0 && out->destSound.data != nullptr)
        *static_cast<unsigned char*>(out->destSound.data) = static_cast<unsigned char>(gRenders++);
    return result;
}

std::vector<InstanceScript> scripts()
{
    std::vector<InstanceScript> all;
    for (int i = 0; i < kInstances; ++i) all.push_back(instanceScript(i, 100 + uint64_t(i), true));
    return all;
}

struct TableBytes {
    unsigned char table[sizeof tonvane::gStringTable];
    unsigned char descriptor[sizeof tonvane::gStringTableDescriptor];
    static TableBytes now()
    {
        TableBytes bytes;
        std::memcpy(bytes.table, tonvane::gStringTable, sizeof bytes.table);
        std::memcpy(bytes.descriptor, &tonvane::gStringTableDescriptor, sizeof bytes.descriptor);
        return bytes;
    }
    bool operator==(const TableBytes& other) const
    {
        return std::memcmp(this, &other, sizeof *this) == 0;
    }
};

class ThreadedInstances : public ::testing::TestWithParam<bool> {};

TEST_P(ThreadedInstances, EachInstanceOnItsThreadGivesWhatItGivesAlone)
{
    const bool moving = GetParam();
    const std::vector<InstanceScript> all = scripts();
    const TableBytes before = TableBytes::now();
    std::vector<InstanceRun> alone;
    for (const InstanceScript& script : all) alone.push_back(runInstance(&tonvane::dispatchCommand, script, moving));
    const std::vector<InstanceRun> together = runTogether(&tonvane::dispatchCommand, all, moving);

    ASSERT_EQ(together.size(), all.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE("instance " + std::to_string(i + 1));
        for (const std::string& line : alone[i].problems) ADD_FAILURE() << "alone: " << line;
        for (const std::string& line : together[i].problems) ADD_FAILURE() << "on its thread: " << line;
        EXPECT_EQ(differences(all[i], alone[i], together[i]), std::vector<std::string>{});
        // Every plan of both layers rendered the whole layer and drew something.
        std::vector<std::size_t> sizes;
        for (const LayerRenders& renders : all[i].layers)
            for (std::size_t p = 0; p < renders.plans.size(); ++p) sizes.push_back(renders.layer.samples.size());
        ASSERT_EQ(together[i].outputs.size(), sizes.size());
        for (std::size_t p = 0; p < sizes.size(); ++p) EXPECT_EQ(together[i].outputs[p].size(), sizes[p]);
        // Two sound formats, so both of the kept states' entries are used.
        EXPECT_NE(describeLayer(all[i].layers[0].layer), describeLayer(all[i].layers[1].layer));
        for (const Picture& picture : together[i].pictures) EXPECT_FALSE(picture.strokes.empty());
        EXPECT_EQ(together[i].handlesMoved != 0, moving);
    }
    EXPECT_TRUE(TableBytes::now() == before) << "the registered string table was written";
}

INSTANTIATE_TEST_SUITE_P(Handles, ThreadedInstances, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Moving" : "Still"; });

TEST(ThreadedInstancesComparison, StateSharedBetweenInstancesShowsAsADifference)
{
    const std::vector<InstanceScript> all = scripts();
    std::vector<InstanceRun> alone;
    for (const InstanceScript& script : all) alone.push_back(runInstance(sharesACounter, script, false));
    const std::vector<InstanceRun> together = runTogether(sharesACounter, all, false);
    for (std::size_t i = 0; i < all.size(); ++i)
        EXPECT_FALSE(differences(all[i], alone[i], together[i]).empty()) << "instance " << i + 1;
}

}  // namespace
