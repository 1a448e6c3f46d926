/*
 * Turns a command selector into its name with one switch, and an unlisted selector into text that
 * carries its number.
 */
#include "hostsim/CommandName.h"

#include "veltrane/VeltraneBase.h"

namespace hostsim {

std::string commandName(int32_t command)
{
    switch (command) {
    case CmdAbout: return "About";
    case CmdGlobalSetup: return "GlobalSetup";
    case CmdGlobalSetdown: return "GlobalSetdown";
    case CmdParamsSetup: return "ParamsSetup";
    case CmdSequenceSetup: return "SequenceSetup";
    case CmdSequenceResetup: return "SequenceResetup";
    case CmdSequenceFlatten: return "SequenceFlatten";
    case CmdSequenceSetdown: return "SequenceSetdown";
    case CmdEvent: return "Event";
    case CmdAudioRender: return "AudioRender";
    case CmdAudioSetup: return "AudioSetup";
    case CmdAudioSetdown: return "AudioSetdown";
    // Negative selectors land here too, so the text is never empty and two unlisted selectors stay
    // distinguishable in a message.
    default: return "command " + std::to_string(command);
    }
}

}  // namespace hostsim
