// The commands a child's hosts send, kept for when it ends without its
// answer: the last ones each thread sent, with their arguments, for a crash
// report; and the one under way, which a parent asks for at a time limit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vthost {

// Starts keeping them (once per process; a forked child inherits it).
void keepCommandHistory();
// The command under way on any thread, the latest started first;
// hostsim::kNoCommand for none.
int32_t commandUnderWay();
// From a signal handler or an exception filter: sends this thread's last
// commands to the parent. It allocates nothing.
void reportCommandHistory();
// In the parent: one line per command as a child sent them, oldest first,
// "AudioRender: input 0+4096, output 0+4096 frames of float32 x2 at 48000 Hz,
// quality 1".
std::vector<std::string> describeCommandHistory(const std::string& sent);

}  // namespace vthost
