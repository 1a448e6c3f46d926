/*
 * Records each command a host sends and turns the records into text again in the parent. The
 * observer keep runs as a command starts and returns: it counts the command as under way and
 * copies its arguments into a ring belonging to the sending thread. A crashing thread sends its
 * own ring as raw Sent records, which describeCommandHistory decodes. The counters are atomic and
 * shared, so any thread can ask for the command under way.
 */
#include "vthost/child/CommandHistory.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "hostsim/CommandName.h"
#include "hostsim/CommandObservers.h"
#include "hostsim/SampleType.h"
#include "hostsim/Violations.h"
#include "vthost/child/ChildChannel.h"

namespace vthost {

namespace {

// One command and what it was sent with, as the parent reads it.
struct Sent {
    int32_t command;
    int32_t inStart, inFrames;    // InData's span
    int32_t outStart, outFrames;  // OutData's span
    int32_t quality;
    int16_t format, bytesPerSample, channels, audio;  // audio: an audio command, the rest apply
    double sampleRate;
};
// The records cross the pipe as plain bytes and are restored with memcpy, so both processes must
// agree on this layout.
static_assert(std::is_trivially_copyable_v<Sent>);

constexpr std::size_t kKept = 8;

// This thread's last commands, the latest at (count - 1) % kKept.
struct History {
    Sent sent[kKept];
    uint64_t count;
};
thread_local History t_history{};

// Commands under way (0 to 63) on every thread, and the latest started.
std::atomic<int32_t> g_underWay[64];
std::atomic<int32_t> g_latest{hostsim::kNoCommand};

bool tracked(int32_t command) { return command >= 0 && command < 64; }

void keep(hostsim::CommandPhase phase, int32_t command, const InData& in, const OutData& out)
{
    // A return only lowers the counter; the record was made at the start, so a command that
    // crashes is already in the ring.
    if (phase == hostsim::CommandPhase::Returned) {
        if (tracked(command)) g_underWay[command].fetch_sub(1);
        return;
    }
    if (tracked(command)) g_underWay[command].fetch_add(1);
    g_latest.store(command);
    const bool audio = command == CmdAudioSetup || command == CmdAudioRender;
    Sent s{command, in.startSample, in.durationSamples, out.startSample, out.durationSamples, in.quality,
           in.sourceSound.format, in.sourceSound.bytesPerSample, in.sourceSound.channelCount, int16_t(audio),
           in.sourceSound.sampleRate};
    // The ring overwrites its oldest record: with count 10, the next goes to slot 10 % 8 = 2.
    t_history.sent[t_history.count % kKept] = s;
    ++t_history.count;
}

std::string describe(const Sent& s)
{
    std::string line = hostsim::commandName(s.command);
    if (s.audio == 0) return line;
    const std::optional<hostsim::SampleType> type = hostsim::sampleTypeOf(s.format, s.bytesPerSample);
    char text[200];
    std::snprintf(text, sizeof text, ": input %d+%d, output %d+%d frames of %s x%d at %g Hz, quality %d",
                  int(s.inStart), int(s.inFrames), int(s.outStart), int(s.outFrames),
                  type ? hostsim::sampleTypeName(*type) : "an unknown format", int(s.channels), s.sampleRate,
                  int(s.quality));
    return line + text;
}

}  // namespace

void keepCommandHistory() { hostsim::addCommandObserver(keep); }

int32_t commandUnderWay()
{
    const int32_t latest = g_latest.load();
    // The latest command may have returned while an earlier one, on another thread or around it,
    // still runs; then the lowest number under way is given.
    if (tracked(latest) && g_underWay[latest].load() > 0) return latest;
    for (int32_t c = 0; c < 64; ++c)
        if (g_underWay[c].load() > 0) return c;
    return hostsim::kNoCommand;
}

void reportCommandHistory()
{
    const History& h = t_history;
    Sent ordered[kKept];
    const std::size_t n = h.count < kKept ? std::size_t(h.count) : kKept;
    // Unrolls the ring, oldest first: with count 10 and n 8, i = 0 reads slot 2 and i = 7 reads
    // slot 1, the latest.
    for (std::size_t i = 0; i < n; ++i) ordered[i] = h.sent[(h.count - n + i) % kKept];
    childchannel::writeRecordFromCrash(childchannel::kCommandsRecord, ordered, n * sizeof(Sent));
}

std::vector<std::string> describeCommandHistory(const std::string& sent)
{
    std::vector<std::string> lines;
    // An incomplete record at the end is left out.
    for (std::size_t at = 0; at + sizeof(Sent) <= sent.size(); at += sizeof(Sent)) {
        Sent s;
        std::memcpy(&s, sent.data() + at, sizeof s);
        lines.push_back(describe(s));
    }
    return lines;
}

}  // namespace vthost
