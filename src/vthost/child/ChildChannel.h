// What the platform halves of ChildProcess share: the records a child
// sends and how they read, and the channel a child writes to.
#pragma once

#include <cstddef>
#include <string>

#include "vthost/child/ChildProcess.h"

namespace vthost::childchannel {

// The kinds of record a crashing child sends beside its notes: who sent
// the signal (int32 signal, int32 si_code, int64 sender's pid, int64 own
// pid), the crashed thread's frames, its modules, its last commands.
inline constexpr char kSenderRecord = 'S';
inline constexpr char kFramesRecord = 'B';
inline constexpr char kModulesRecord = 'M';
inline constexpr char kCommandsRecord = 'H';

// Writes a record of kind from a signal handler or an exception filter: it
// allocates nothing. A record holds at most 4 GiB.
void writeRecordFromCrash(char kind, const void* bytes, std::size_t size);

// Reads the records the parent received into end; an incomplete last
// record (the child died while writing it) is dropped.
void parseRecords(const std::string& bytes, ChildEnd& end);
// Writes bytes to this process's channel to its parent (platform); writeRaw
// allocates nothing.
void writeRaw(const char* bytes, std::size_t size);
inline void write(const std::string& bytes) { writeRaw(bytes.data(), bytes.size()); }
// How a crash with this code reads: "was killed by signal 11 (...)" (platform).
std::string describeCrash(unsigned long code);
// A forked child has sent no verdict yet, whatever its parent had.
void forgetVerdict();

}  // namespace vthost::childchannel
