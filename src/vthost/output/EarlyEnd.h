// A hidden output file removed when the process ends before the file has
// its name: by an exit, or by any signal that can be caught (interrupts,
// a closed pipe, SIGQUIT, SIGXFSZ, the user signals, the timers, and the
// crashes of a plug-in, whose own handlers, if any, run after). One path at
// a time; handlers set before are put back and given the signal. A signal
// the process was told to ignore stays ignored.
#pragma once

#include <filesystem>

namespace vthost {

void removeOnEarlyEnd(const std::filesystem::path& path);
void forgetOnEarlyEnd();

// While one is held, a write past the file-size limit fails (EFBIG) rather
// than ending the process (SIGXFSZ), so that it is the output's error.
class FileSizeSignalIgnored {
public:
    FileSizeSignalIgnored();
    ~FileSizeSignalIgnored();
    FileSizeSignalIgnored(const FileSizeSignalIgnored&) = delete;
    FileSizeSignalIgnored& operator=(const FileSizeSignalIgnored&) = delete;
};

}  // namespace vthost
