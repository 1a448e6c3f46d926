// The plug-in a validation run looks at: its file, read without running any
// of it (the registration resource, the exports), and its two entry points,
// from the library loaded through hostsim's loader when the file is of this
// platform, or given directly (a linked-in effect, a fuzzer's).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "hostsim/Loader.h"
#include "veltrane/VeltraneHost.h"
#include "vthost/reader/LibraryFile.h"
#include "vthost/reader/ReadError.h"

namespace vthost::validate {

class PluginUnderTest {
public:
    // Reads the file at path and, with load set, loads it when it reads as
    // a library of this platform (a file that does not is never mapped); see
    // contents(), loaded() and the problems. Without load the entry points
    // stay out of this process: a supervisor's view, whose cases load the
    // library in processes of their own.
    explicit PluginUnderTest(const std::filesystem::path& path, bool load = true);
    // Entry points without a file: the cases that read the file skip.
    PluginUnderTest(FilterMainFn filterMain, PluginDataEntryFn dataEntry, std::string name);
    PluginUnderTest(const PluginUnderTest&) = delete;
    PluginUnderTest& operator=(const PluginUnderTest&) = delete;

    const std::string& name() const { return name_; }
    bool hasFile() const { return !path_.empty(); }
    const std::filesystem::path& path() const { return path_; }

    // The file as a library, or null (readProblem() says why).
    const reader::LibraryContents* contents() const { return contents_ ? &*contents_ : nullptr; }
    const std::string& readProblem() const { return readProblem_; }
    reader::ErrorKind readErrorKind() const { return readErrorKind_; }

    // Whether the file is a library of another platform, which is read but not loaded.
    bool foreign() const { return contents_ && !reader::isNativeLibrary(*contents_); }
    // Whether the file exists and is a library of some kind, readable or not.
    bool isLibraryFile() const;

    // Whether both entry points are at hand.
    bool loaded() const { return filterMain_ != nullptr && dataEntry_ != nullptr; }
    hostsim::LoadError loadError() const { return loadError_; }
    const std::string& loadProblem() const { return loadProblem_; }

    FilterMainFn filterMain() const { return filterMain_; }
    PluginDataEntryFn dataEntry() const { return dataEntry_; }

private:
    std::filesystem::path path_;
    std::string name_;
    std::optional<reader::LibraryContents> contents_;
    std::string readProblem_;
    reader::ErrorKind readErrorKind_ = reader::ErrorKind::FileUnreadable;
    hostsim::PluginLibrary library_;
    hostsim::LoadError loadError_ = hostsim::LoadError::None;
    std::string loadProblem_;
    FilterMainFn filterMain_ = nullptr;
    PluginDataEntryFn dataEntry_ = nullptr;
};

}  // namespace vthost::validate
