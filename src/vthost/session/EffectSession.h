// The session a host runs for one instance of an effect, written once for
// every verb that runs the plug-in (render, analyze, graph, demo, info and
// what is built on them). On a fresh Host, in this order:
//
//   PluginDataEntryFunction   the effect registers itself
//   GlobalSetup
//   ParamsSetup
//   the parameter options     held against the declarations, then applied:
//                             the instance starts with the values a project
//                             stored, before its sequence data exists
//   SequenceSetup             (scripts with an instance)
//   the caller's work         audio runs, draw events
//   SequenceSetdown           when SequenceSetup succeeded
//   GlobalSetdown             when GlobalSetup succeeded
//
// then the host's checks: rules the plug-in broke, handles still alive after
// GlobalSetdown, and whatever the work found. The first failure decides the
// outcome; the setdowns are sent all the same. vthost validate's harness
// keeps its own orders on purpose and does not use this.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "hostsim/Host.h"
#include "hostsim/Loader.h"
#include "hostsim/Session.h"
#include "vthost/cli/ParamOptions.h"

namespace vthost {

struct SessionOutcome {
    int status = 0;                     // an ExitStatus; ExitOk when all went well
    std::string failure;                // one line when status is not ExitOk
    std::vector<std::string> problems;  // host rules the plug-in broke, one line each

    bool ok() const { return status == 0; }
    // Keeps the first failure: later ones follow from it.
    void fail(int failedStatus, const std::string& why);
};

// The effect's returnMessage, up to its terminator or its 256 bytes.
std::string boundedMessage(const OutData& out);
// "GlobalSetup returned 3: the effect's message" (no message: no ": ..."):
// how every verb words a command the plug-in failed.
std::string commandFailure(const char* command, int32_t result, const OutData& out);

struct SessionScript {
    const ParamOptions* options = nullptr;  // null: the declared defaults
    double seconds = 0.0;  // the ParamList's time for commands other than AudioRender
    bool instance = true;  // SequenceSetup ... SequenceSetdown around the work
    // Each step below is called only while the outcome holds no failure; each
    // may record one.
    // After registration, with PluginDataEntryFunction's answer (a failed
    // one is recorded already).
    std::function<void(hostsim::Host&, int32_t, SessionOutcome&)> registered;
    // After a successful GlobalSetup.
    std::function<void(hostsim::Session&, SessionOutcome&)> globalSetUp;
    // After ParamsSetup, with its answer, before the options (called when it
    // failed too, whose failure is then recorded).
    std::function<void(hostsim::Session&, int32_t, SessionOutcome&)> paramsSetUp;
    // Inside the sequence (or after the options, without an instance).
    std::function<void(hostsim::Session&, SessionOutcome&)> work;
    // After GlobalSetdown, before the host's checks: where a service the
    // caller installed on the host checks what it handed out.
    std::function<void()> ended;
    // Told of every command the plug-in failed, as it happens.
    std::function<void(const char*, int32_t, const OutData&)> commandFailed;
};

// Runs the script for the opened library on host, which must be fresh
// (services the caller needs already installed), and returns the outcome
// with the host's checks applied.
SessionOutcome runSession(const hostsim::PluginLibrary& library, hostsim::Host& host, const SessionScript& script);

// "the plug-in broke 2 host rules": the failure when problems is not empty.
std::string brokenRules(std::size_t count);

}  // namespace vthost
