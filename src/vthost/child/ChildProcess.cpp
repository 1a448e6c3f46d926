/*
 * Holds the platform-independent half of child reporting: the child's side frames notes, verdicts
 * and crash data as records, and the parent's side turns the received bytes back into a ChildEnd.
 * Ordinary reports build the record as a string, while the crash path writes header and body
 * straight from memory it already has. Both must keep the layout that parseRecords expects.
 */
#include "vthost/child/ChildProcess.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "vthost/child/ChildChannel.h"

namespace vthost {

namespace {

// Every report is one record: its kind, its length (4 bytes, little-endian)
// and its bytes.
constexpr char kNote = 'N';
constexpr char kVerdict = 'V';

// One flag per process; a fork copies its value, so the child has to clear it through
// forgetVerdict before its own verdict can go out.
bool g_verdictSent = false;

// The length goes lowest byte first: 300 bytes is 0x12C, sent as 2C 01 00 00.
std::string record(char kind, const std::string& bytes)
{
    std::string out(1, kind);
    const uint32_t size = uint32_t(bytes.size());
    for (int i = 0; i < 4; ++i) out.push_back(char((size >> (8 * i)) & 0xff));
    return out + bytes;
}

}  // namespace

namespace childchannel {

void parseRecords(const std::string& bytes, ChildEnd& end)
{
    std::size_t at = 0;
    while (bytes.size() - at >= 5) {
        uint32_t size = 0;
        // The uint8_t cast keeps bytes of 0x80 and above from being sign-extended into the higher
        // bits of the length.
        for (int i = 0; i < 4; ++i) size |= uint32_t(uint8_t(bytes[at + 1 + std::size_t(i)])) << (8 * i);
        // Comparing with what is left, instead of adding size to at, cannot overflow, and it keeps
        // at within bytes, so the subtraction in the loop condition never wraps.
        if (bytes.size() - at - 5 < size) break;
        const std::string body = bytes.substr(at + 5, size);
        if (bytes[at] == kVerdict) {
            end.hasVerdict = true;
            end.verdict = body;
        } else if (bytes[at] == kNote) {
            end.lastNote = body;
        } else if (bytes[at] == kSenderRecord && body.size() == 24) {
            // The body must be exactly 4 + 4 + 8 + 8 bytes before the copies read it; memcpy is
            // used because the string's data need not be aligned for these integers.
            int32_t sig = 0, code = 0;
            int64_t pid = 0, own = 0;
            std::memcpy(&sig, body.data(), 4);
            std::memcpy(&code, body.data() + 4, 4);
            std::memcpy(&pid, body.data() + 8, 8);
            std::memcpy(&own, body.data() + 16, 8);
            // si_code above 0: the kernel, for what the process did; else a
            // process sent it (kill, tgkill, sigqueue).
            end.sender = code > 0 ? ChildEnd::Sender::Fault
                         : pid == own ? ChildEnd::Sender::Itself
                                      : ChildEnd::Sender::Outside;
            end.senderPid = pid;
        } else if (bytes[at] == kFramesRecord) {
            end.frames = body;
        } else if (bytes[at] == kModulesRecord) {
            end.modules = body;
        } else if (bytes[at] == kCommandsRecord) {
            end.commands = body;
        }
        // A record of unknown kind, or a sender record of another size, is stepped over by its
        // length, so the ones after it are still read.
        at += 5 + size;
    }
}

void forgetVerdict() { g_verdictSent = false; }

}  // namespace childchannel

std::string ChildEnd::describe() const
{
    switch (kind) {
    case Kind::Exited: return "ended with exit status " + std::to_string(code);
    case Kind::Crashed: return childchannel::describeCrash(code);
    case Kind::TimedOut: {
        char text[48];
        std::snprintf(text, sizeof text, "gave no answer in %g s", seconds);
        return text;
    }
    case Kind::NotStarted: return "could not be started: " + startProblem;
    }
    return "ended";
}

void reportNote(const std::string& note)
{
    if (reportsToParent()) childchannel::write(record(kNote, note));
}


void reportNoteFromCrash(const char* text, std::size_t size)
{
    childchannel::writeRecordFromCrash(kNote, text, size > 64 ? 64 : size);
}

void childchannel::writeRecordFromCrash(char kind, const void* bytes, std::size_t size)
{
    if (!reportsToParent()) return;
    // The header is built on the stack because record() would allocate, which a crashed process
    // may not be able to do.
    char header[5] = {kind};
    for (int i = 0; i < 4; ++i) header[1 + i] = char((uint64_t(size) >> (8 * i)) & 0xff);
    writeRaw(header, 5);
    writeRaw(static_cast<const char*>(bytes), size);
}

void reportVerdict(const std::string& verdict)
{
    // parseRecords keeps the last verdict it meets, so the rule that the first one counts is
    // enforced here, on the sending side.
    if (!reportsToParent() || g_verdictSent) return;
    g_verdictSent = true;
    childchannel::write(record(kVerdict, verdict));
}

}  // namespace vthost
