// What a child that crashed says of it, beside how it ended: a backtrace of
// the thread that crashed (function names where the library has symbols,
// module and offset where not) and the last commands its host sent, with
// their arguments.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vthost/child/ChildProcess.h"

namespace vthost {

// Loads in advance what reportCrash needs (the unwinder), outside any crash.
void prepareCrashReport();
// In a crashing child, from its signal handler (context: the handler's
// ucontext_t) or its exception filter (context: the EXCEPTION_POINTERS; null:
// the stack from where it is called): sends the crashed thread's frames, this
// process's modules (POSIX) and the thread's last commands to the parent.
// On POSIX it allocates nothing once prepareCrashReport has run.
void reportCrash(void* context);

// In the parent: the crashed thread's frames as a child sent them, one line
// each, the crash first: "#0 abort (libc.so.6+0x2672e)",
// "#3 (anonymous namespace)::abortInRender (broken.so+0x1d3c)"; on Windows
// functions are named where they are exports: "#4 FilterMain+0x2b
// (broken.vtx+0x13eb)". None when it sent none.
std::vector<std::string> crashFrames(const ChildEnd& end);
// The report's lines: "backtrace of the crashed thread:", its frames
// indented, "last commands sent, oldest first:", those indented; none when
// the child sent nothing of its crash.
std::vector<std::string> crashReport(const ChildEnd& end);

// Return addresses of this process named as crashFrames names its frames,
// without the number: "(anonymous namespace)::f (broken.so+0x1d3c)".
std::vector<std::string> nameReturnAddresses(const std::vector<uintptr_t>& addresses);

}  // namespace vthost
