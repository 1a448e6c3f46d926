// Texts from the host's dictionary around the 256-byte returnMessage: a text
// of 255 characters arrives whole, longer ones arrive cut to 255 and
// terminated, and nothing is written past the buffer (hostsim's sprintf and
// strcpy record an overflow as a violation). A text is used as a format only
// when what it could print fits.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "host/EffectIdentity.h"
#include "host/Messages.h"
#include "testkit/EffectInstance.h"

namespace tonvane {
namespace {

constexpr char kOutOfMemoryKey[] = "VT/Tonvane/LStr/0007";
constexpr char kAboutKey[] = "VT/Tonvane/LStr/0000";

std::string xs(std::size_t n) { return std::string(n, 'x'); }

struct LengthCase {
    const char* what;
    std::string text;      // the dictionary's text
    std::string expected;  // what returnMessage holds
};

// The returnMessage of a command, read only up to its terminator within the buffer.
std::string messageIn(const OutData& out)
{
    const void* end = std::memchr(out.returnMessage, '\0', sizeof out.returnMessage);
    EXPECT_NE(end, nullptr) << "returnMessage holds no terminator";
    return end != nullptr ? std::string(out.returnMessage) : std::string();
}

// For each case: a fresh instance whose dictionary gives key the case's
// text, then the message that send (the command or call under test) leaves,
// and nothing left behind.
void expectMessages(const char* key, const std::vector<LengthCase>& cases,
                    const std::function<const OutData&(testkit::EffectInstance&)>& send)
{
    for (const LengthCase& c : cases) {
        SCOPED_TRACE(c.what);
        testkit::EffectInstance effect;
        ASSERT_EQ(effect.setUp(testkit::EffectInstance::Stage::Global), ErrNone);
        effect.host.strings().setTranslation(key, c.text);
        EXPECT_EQ(messageIn(send(effect)), c.expected);
        EXPECT_EQ(effect.setDown(), ErrNone);
        EXPECT_EQ(effect.leftovers(), "");
    }
}

TEST(MessageLengthTest, AReportArrivesWholeUpTo255CharactersAndCutBeyond)
{
    expectMessages(kOutOfMemoryKey,
                   {
                       {"255 characters", xs(255), xs(255)},
                       {"256 characters", xs(256), xs(255)},
                       {"257 characters", xs(257), xs(255)},
                       {"255 printed from 256 with a %%", "%%" + xs(254), "%" + xs(254)},
                       {"256 printed from 257 with a %%", "%%" + xs(255), "%%" + xs(253)},
                       {"a directive", "%s" + xs(300), "%s" + xs(253)},
                   },
                   [](testkit::EffectInstance& effect) -> const OutData& {
                       effect.beginDirectCalls();
                       EXPECT_EQ(reportOutOfMemory(&effect.in, &effect.out), ErrOutOfMemory);
                       EXPECT_NE(effect.out.outFlags & OutFlagDisplayErrorMessage, 0);
                       effect.endDirectCalls();
                       return effect.out;
                   });
}

// About's two "%ld" may print 11 characters each: the text is a format only
// when it then still fits, and is copied as it stands otherwise.
TEST(MessageLengthTest, AboutIsFormattedOnlyWhenTheLongestVersionWouldFit)
{
    const std::string version = std::to_string(kVersionMajor) + "." + std::to_string(kVersionMinor);
    expectMessages(kAboutKey,
                   {
                       {"at most 255 printed", "%ld.%ld" + xs(232), version + xs(232)},
                       {"256 printed at most", "%ld.%ld" + xs(233), "%ld.%ld" + xs(233)},
                       {"255 as it stands", "%ld.%ld" + xs(248), "%ld.%ld" + xs(248)},
                       {"256 as it stands", "%ld.%ld" + xs(249), "%ld.%ld" + xs(248)},
                       {"257 as it stands", "%ld.%ld" + xs(250), "%ld.%ld" + xs(248)},
                   },
                   [](testkit::EffectInstance& effect) -> const OutData& {
                       EXPECT_EQ(effect.session.about(), ErrNone);
                       return effect.session.lastOut();
                   });
}

}  // namespace
}  // namespace tonvane
