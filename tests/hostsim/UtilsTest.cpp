// The utils table: maths straight from the C library, counted; sprintf and
// strcpy as the C library's, bounded in returnMessage.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "hostsim/Host.h"

namespace hostsim {
namespace {

TEST(UtilsMaths, BitIdenticalToStdAndCountedPerFunction)
{
    Host host;
    HostScope scope(host);
    const UtilCallbacks* u = host.makeInData().utils;
    // Holds both zeros because ceil, sin, sqrt and tan keep the sign of -0.0, while log10 gives
    // minus infinity for either.
    const double inputs[] = {0.0, -0.0, 1e-300, 0.1, 0.5, 1.0, 2.5, 3.141592653589793, 100.0, 1e15};
    for (double x : inputs) {
        SCOPED_TRACE(x);
        double r[7] = {u->ceil(x), u->cos(x),  u->log10(x), u->pow(x, 0.75),
                       u->sin(x),  u->sqrt(x), u->tan(x)};
        double s[7] = {std::ceil(x), std::cos(x),  std::log10(x), std::pow(x, 0.75),
                       std::sin(x),  std::sqrt(x), std::tan(x)};
        // Compares bytes because 0.0 == -0.0 holds for doubles: a lost sign would pass an ordinary
        // comparison.
        EXPECT_EQ(std::memcmp(r, s, sizeof r), 0);
    }
    // One call beyond the loop, to show that functions are counted apart: cos reaches 10 + 1 = 11
    // and the total is 7 * 10 + 1 = 71. The std:: calls don't count.
    u->cos(1.0);
    const UtilsCalls& calls = host.utilsCalls();
    EXPECT_EQ(calls.mathCount(MathFunction::Ceil), 10u);
    EXPECT_EQ(calls.mathCount(MathFunction::Cos), 11u);
    EXPECT_EQ(calls.mathCount(MathFunction::Tan), 10u);
    EXPECT_EQ(calls.mathTotal(), 71u);
    host.utilsCalls().reset();
    EXPECT_EQ(calls.mathTotal(), 0u);
}

// out is declared before scope because the scope takes its address; that is how the host can tell
// writes into returnMessage from writes elsewhere.
class UtilsText : public ::testing::Test {
protected:
    Host host;
    OutData out = host.makeOutData();
    HostScope scope{host, &out};
    const UtilCallbacks* u = host.makeInData().utils;
};

TEST_F(UtilsText, SprintfFormatsLikeTheCLibrary)
{
    // The arguments are variadic, so their types have to match %ld exactly, hence the casts to
    // long. The result is the length without the terminator, here 13.
    int32_t n = u->sprintf(out.returnMessage, "Tonvane, v%ld.%ld", long(1), long(8));
    EXPECT_EQ(n, 13);
    EXPECT_STREQ(out.returnMessage, "Tonvane, v1.8");
    char elsewhere[64];
    // %5.2f pads 2.50 to five characters, so the length is 1 + 1 + 5 + 1 + 2 = 10.
    EXPECT_EQ(u->sprintf(elsewhere, "%s|%5.2f|%d", "a", 2.5, -3), 10);
    EXPECT_STREQ(elsewhere, "a| 2.50|-3");

    const std::vector<TextCall>& calls = host.utilsCalls().textCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_TRUE(calls[0].intoReturnMessage);
    EXPECT_EQ(calls[0].text, "Tonvane, v1.8");
    EXPECT_FALSE(calls[1].intoReturnMessage);
    EXPECT_EQ(calls[1].dest, elsewhere);
    EXPECT_TRUE(host.violations().empty()) << host.violations().describeAll();
}

TEST_F(UtilsText, WritesIntoReturnMessageAreBounded)
{
    // Longer than the whole message buffer, so the write overflows from either offset.
    const std::string longText(300, 'x');
    struct Case {
        const char* what;
        std::size_t offset;  // where in returnMessage the write starts
        bool useSprintf;
    };
    const Case cases[] = {
        {"sprintf at the start", 0, true},
        {"strcpy at the start", 0, false},
        {"sprintf near the end", 250, true},
        {"strcpy near the end", 250, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host.violations().clear();
        // Set again for every case. If a write ran past the buffer it would change this value.
        out.startSample = 0x5A5A5A5A;  // the member just after returnMessage
        char* dest = out.returnMessage + c.offset;
        if (c.useSprintf)
            u->sprintf(dest, "%s", longText.c_str());
        else
            u->strcpy(dest, longText.c_str());
        // What is left from the starting point to the end of the buffer. One byte of it goes to
        // the terminator, so a write near the end keeps just a few characters.
        std::size_t room = VT_RETURN_MESSAGE_SIZE - c.offset;
        EXPECT_EQ(std::strlen(dest), room - 1);
        EXPECT_EQ(out.startSample, 0x5A5A5A5A);
        EXPECT_EQ(host.violations().count(ViolationKind::MessageOverflow), 1u);
        // The call list isn't emptied between cases, so the latest call is at the back. It records
        // the text as cut, not as passed in.
        EXPECT_EQ(host.utilsCalls().textCalls().back().text, std::string(room - 1, 'x'));
    }

    host.violations().clear();
    std::string fits(255, 'y');
    u->strcpy(out.returnMessage, fits.c_str());
    // The string holds no percent sign, so as a format it is copied as it stands. At 255
    // characters it fits in full by both routes.
    u->sprintf(out.returnMessage, fits.c_str());
    EXPECT_EQ(out.returnMessage, fits);
    EXPECT_TRUE(host.violations().empty()) << host.violations().describeAll();
}

TEST_F(UtilsText, NullArgumentsAreViolations)
{
    char buffer[8] = "keep";
    u->strcpy(nullptr, "a");
    // Answers the destination as strcpy does, even though the null source means that nothing is
    // copied.
    EXPECT_EQ(u->strcpy(buffer, nullptr), buffer);
    u->sprintf(nullptr, "a");
    u->sprintf(buffer, nullptr);
    EXPECT_STREQ(buffer, "keep");
    EXPECT_EQ(host.violations().count(ViolationKind::BadArgument), 4u);
    // The four refused calls are logged as violations but not recorded as text calls.
    EXPECT_TRUE(host.utilsCalls().textCalls().empty());
}

}  // namespace
}  // namespace hostsim
