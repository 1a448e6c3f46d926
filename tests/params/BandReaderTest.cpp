// readBand on lists made by hand: which entries it reads (band k: switch
// 2 + 4k, frequency 3 + 4k, bandwidth 4 + 4k, boost/cut 5 + 4k; the end of
// the span 14 entries later), and that a missing one writes nothing.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "params/ParamLayout.h"

namespace {

using tonvane::BandEndValues;
using tonvane::BandValues;

constexpr int kEntries = 14;

// A render's list of 28 entries; slider k holds 100 k + 0.5 at the start and
// 100 k + 0.25 at the end, a switch is on at the start and off at the end.
struct RenderList {
    std::array<ParamRecord, 2 * kEntries> records{};
    std::vector<ParamRecord*> entries;

    RenderList()
    {
        for (int i = 0; i < 2 * kEntries; ++i) {
            const int k = i % kEntries;
            const bool start = i < kEntries;
            if (k >= 2 && (k - 2) % 4 == 0)
                records[std::size_t(i)].u.checkBox.value = start ? 7 : 0;
            else
                records[std::size_t(i)].u.floatSlider.value = 100.0 * k + (start ? 0.5 : 0.25);
            entries.push_back(&records[std::size_t(i)]);
        }
    }
};

bool sameBytes(const void* a, const void* b, std::size_t size) { return std::memcmp(a, b, size) == 0; }

TEST(BandReaderTest, ReadsEachBandsEntriesAtTheStartAndTheEnd)
{
    RenderList list;
    for (int band = 0; band < 3; ++band) {
        SCOPED_TRACE(band);
        BandValues start{};
        BandEndValues end{};
        ASSERT_TRUE(tonvane::readBand(list.entries.data(), band, &start, &end));
        const int first = 2 + 4 * band;
        EXPECT_TRUE(start.enabled);
        EXPECT_EQ(start.frequency, 100.0 * (first + 1) + 0.5);
        EXPECT_EQ(start.bandwidth, 100.0 * (first + 2) + 0.5);
        EXPECT_EQ(start.boostCut, 100.0 * (first + 3) + 0.5);
        EXPECT_EQ(end.frequency, 100.0 * (first + 1) + 0.25);
        EXPECT_EQ(end.bandwidth, 100.0 * (first + 2) + 0.25);
        EXPECT_EQ(end.boostCut, 100.0 * (first + 3) + 0.25);
    }
    list.records[2].u.checkBox.value = 0;
    BandValues start{};
    ASSERT_TRUE(tonvane::readBand(list.entries.data(), 0, &start, nullptr));
    EXPECT_FALSE(start.enabled);
}

// The graph's list has 14 entries: without `end` nothing past them is read
// (the sanitizer build would see it), and the start values are the same.
TEST(BandReaderTest, WithoutAnEndOnlyTheFirstFourteenEntriesAreRead)
{
    RenderList list;
    std::vector<ParamRecord*> graphList(list.entries.begin(), list.entries.begin() + kEntries);
    for (int band = 0; band < 3; ++band) {
        SCOPED_TRACE(band);
        BandValues fromGraph{}, fromRender{};
        BandEndValues end{};
        ASSERT_TRUE(tonvane::readBand(graphList.data(), band, &fromGraph, nullptr));
        ASSERT_TRUE(tonvane::readBand(list.entries.data(), band, &fromRender, &end));
        EXPECT_TRUE(sameBytes(&fromGraph, &fromRender, sizeof fromGraph));
    }
}

// A missing record fails the read and leaves both results as they were; the
// end's switch is never read, and the end's sliders only when asked for.
TEST(BandReaderTest, AMissingEntryFailsTheReadAndWritesNothing)
{
    struct Case {
        int entry;  // of band 1
        bool withEnd;
        bool read;
    };
    const Case cases[] = {
        {6, true, false},  {7, true, false},  {8, true, false},  {9, true, false},
        {6, false, false}, {7, false, false}, {8, false, false}, {9, false, false},
        {21, true, false}, {22, true, false}, {23, true, false},
        {21, false, true}, {22, false, true}, {23, false, true},
        {20, true, true},  {20, false, true},
        {2, true, true},   {13, true, true},  {24, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "entry " << c.entry << (c.withEnd ? " with end" : ""));
        RenderList list;
        list.entries[std::size_t(c.entry)] = nullptr;
        BandValues start;
        BandEndValues end;
        std::memset(&start, 0x5a, sizeof start);
        std::memset(&end, 0x5a, sizeof end);
        const BandValues startBefore = start;
        const BandEndValues endBefore = end;
        const bool read = tonvane::readBand(list.entries.data(), 1, &start, c.withEnd ? &end : nullptr);
        EXPECT_EQ(read, c.read);
        if (read) {
            EXPECT_EQ(start.frequency, 100.0 * 7 + 0.5);
        } else {
            EXPECT_TRUE(sameBytes(&start, &startBefore, sizeof start));
        }
        if (!read || !c.withEnd) {
            EXPECT_TRUE(sameBytes(&end, &endBefore, sizeof end));
        }
    }
    BandValues start{};
    BandEndValues end{};
    EXPECT_FALSE(tonvane::readBand(nullptr, 0, &start, &end));
    EXPECT_FALSE(tonvane::readBand(nullptr, 0, &start, nullptr));
}

}  // namespace
