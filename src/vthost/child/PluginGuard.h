// vthost's answer never comes from a process the plug-in can end: main runs
// each verb in a child process and takes the exit status from the child's
// verdict. A child that ends any other way (a crash, abort(), exit() or
// _exit() from inside the plug-in's code, at load or in a command) makes
// vthost fail with ExitPluginEnded and one line saying how it ended.
//
// A child process rather than exit and signal handlers: a handler cannot
// see _exit(), ExitProcess() or a stack overflow, and runs inside the
// process the plug-in may have damaged; the parent runs none of the
// plug-in's code, so whatever it reports is vthost's own.
#pragma once

#include <cstdint>
#include <string>

#include "vthost/child/ChildProcess.h"
#include "vthost/cli/Verb.h"

namespace vthost {

// Runs verb with args in a child process and returns its status, or
// reports how the child ended otherwise; a child still running at the time
// limit the arguments set (Verb::timeout) is stopped, naming the command
// the plug-in was in.
int runVerbGuarded(const Verb& verb, const Arguments& args);
// Runs verb with args in this process; an exception ends it as ExitInternal.
int runVerb(const Verb& verb, const Arguments& args);

// In a child that runs a verb: should the plug-in call exit() or crash,
// tells the parent which command it was in. Once per process; a forked
// child inherits it.
void watchThePlugin();
// In a child its parent gives a time limit: at the limit, tells the parent
// which command is under way.
void answerAtTimeLimit();
// The time limit verb's args set, in seconds; 0 for none.
double timeLimitOf(const Verb& verb, const Arguments& args);

// What openPlugin tells the parent around mapping a library, so that a
// failure can say it came while loading.
void noteLoading();
void noteLoaded();
// Whether the child ended after noteLoading and before noteLoaded.
bool endedWhileLoading(const ChildEnd& end);
// The command the plug-in was in when it crashed or called exit() in a
// child that watchThePlugin watched: "GlobalSetup"; "" when unknown.
std::string commandEndedIn(const ChildEnd& end);
// The same command's number; hostsim::kNoCommand when unknown.
int32_t commandNumberEndedIn(const ChildEnd& end);

// Whether the child was ended by a signal from another process: one whose
// sender it saw, or SIGKILL, which vthost sends only at a time limit.
bool endedFromOutside(const ChildEnd& end);
// What is known of where such a signal came from: ", sent by process 4242
// from outside: not the plug-in's doing"; "" for any other end.
std::string outsideSender(const ChildEnd& end);

// "the plug-in crashed while loading the library: the process was killed by
// signal 11 (Segmentation fault)", for a child that gave no verdict.
std::string describeUnanswered(const ChildEnd& end);

}  // namespace vthost
