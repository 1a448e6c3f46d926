// The commands a child's hosts send, kept for when it ends without its
// answer: the one under way, which a parent asks for at a time limit.
#pragma once

#include <cstdint>

namespace vthost {

// Starts keeping them (once per process; a forked child inherits it).
void keepCommandHistory();
// The command under way on any thread, the latest started first;
// hostsim::kNoCommand for none.
int32_t commandUnderWay();

}  // namespace vthost
