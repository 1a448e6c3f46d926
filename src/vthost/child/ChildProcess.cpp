#include "vthost/child/ChildProcess.h"

#include <cstdint>
#include <cstdio>

#include "vthost/child/ChildChannel.h"

namespace vthost {

namespace {

// Every report is one record: its kind, its length (4 bytes, little-endian)
// and its bytes.
constexpr char kNote = 'N';
constexpr char kVerdict = 'V';

bool g_verdictSent = false;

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
        for (int i = 0; i < 4; ++i) size |= uint32_t(uint8_t(bytes[at + 1 + std::size_t(i)])) << (8 * i);
        if (bytes.size() - at - 5 < size) break;
        const std::string body = bytes.substr(at + 5, size);
        if (bytes[at] == kVerdict) {
            end.hasVerdict = true;
            end.verdict = body;
        } else if (bytes[at] == kNote) {
            end.lastNote = body;
        }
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
    if (!reportsToParent()) return;
    char buffer[5 + 64];
    if (size > 64) size = 64;
    buffer[0] = kNote;
    for (int i = 0; i < 4; ++i) buffer[1 + i] = char((size >> (8 * i)) & 0xff);
    for (std::size_t i = 0; i < size; ++i) buffer[5 + i] = text[i];
    childchannel::writeRaw(buffer, 5 + size);
}

void reportVerdict(const std::string& verdict)
{
    if (!reportsToParent() || g_verdictSent) return;
    g_verdictSent = true;
    childchannel::write(record(kVerdict, verdict));
}

}  // namespace vthost
