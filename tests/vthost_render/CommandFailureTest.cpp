// How a failed command is worded: the command, its result and the plug-in's
// message read no further than its buffer; over a render, the first failed
// command of the spans in the order sent, setup, renders or setdown.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "vthost/session/EffectRender.h"
#include "vthost/session/EffectSession.h"

namespace vthost {
namespace {

TEST(CommandFailure, NamesTheCommandItsResultAndTheMessageWithinItsBuffer)
{
    struct Case {
        const char* name;
        std::string message;  // copied into returnMessage, unterminated when it fills it
        std::string expected;
    };
    const std::string full(sizeof OutData{}.returnMessage, 'x');
    const Case cases[] = {
        {"no message", "", "GlobalSetup returned -3"},
        {"a message", "out of memory", "GlobalSetup returned -3: out of memory"},
        {"a message that fills the buffer", full, "GlobalSetup returned -3: " + full},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each field after the message holds bytes that are no text, which a read past it would take.
        struct {
            OutData out;
            char after[16];
        } held;
        std::memset(&held, 'y', sizeof held);
        std::memset(held.out.returnMessage, 0, sizeof held.out.returnMessage);
        std::memcpy(held.out.returnMessage, c.message.data(), c.message.size());
        EXPECT_EQ(commandFailure("GlobalSetup", -3, held.out), c.expected);
    }
}

hostsim::SpanResult span(int32_t start, int32_t setup, std::vector<int32_t> renders, int32_t setdown)
{
    hostsim::SpanResult s;
    s.span = {start, 100};
    s.setupResult = setup;
    for (std::size_t i = 0; i < renders.size(); ++i)
        s.renders.push_back({start + int32_t(i) * 50, 50, start, 100, renders[i], 0, 0});
    s.setdownResult = setdown;
    return s;
}

TEST(CommandFailure, ARenderNamesItsFirstFailedCommandAndItsSpan)
{
    struct Case {
        const char* name;
        std::vector<hostsim::SpanResult> spans;
        std::string expected;
    };
    const Case cases[] = {
        {"nothing failed", {span(0, 0, {0, 0}, 0), span(100, 0, {0}, 0)}, ""},
        {"setup", {span(0, 0, {0}, 0), span(100, -5, {}, 0)}, "AudioSetup returned -5 (output span 100..200)"},
        {"the second render", {span(0, 0, {0, -7}, 0)}, "AudioRender of 50..100 returned -7 (output span 0..100)"},
        {"setdown after renders", {span(0, 0, {0, 0}, -9)}, "AudioSetdown returned -9 (output span 0..100)"},
        {"the earlier span's", {span(0, 0, {0}, -9), span(100, -5, {}, 0)}, "AudioSetdown returned -9 (output span 0..100)"},
        {"a render before setdown", {span(0, 0, {-7}, -9)}, "AudioRender of 0..50 returned -7 (output span 0..100)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hostsim::RenderReport report;
        report.spans = c.spans;
        EXPECT_EQ(firstFailedCommand(report), c.expected);
    }
}

}  // namespace
}  // namespace vthost
