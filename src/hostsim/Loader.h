// Opens an effect library with the OS loader and finds its two exports by
// name. Each way of failing has its own kind and a one-line text.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "veltrane/VeltraneHost.h"

namespace hostsim {

enum class LoadError {
    None,
    FileMissing,    // no file at the path
    NotLoadable,    // the OS loader refused it (not a library, wrong architecture, ...)
    MissingExport,  // loaded, but FilterMain or PluginDataEntryFunction is not exported
};

// "none", "file missing", "not a loadable library", "missing export".
const char* loadErrorName(LoadError error);

// "Tonvane.so" (Linux) or "Tonvane.vtx" (Windows) beside the running executable.
std::filesystem::path defaultPluginPath();
// The directory of the running executable.
std::filesystem::path executableDirectory();

class PluginLibrary {
public:
    PluginLibrary() = default;
    ~PluginLibrary();
    PluginLibrary(PluginLibrary&& other) noexcept;
    PluginLibrary& operator=(PluginLibrary&& other) noexcept;
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    // Opens the library and resolves both exports; on failure nothing stays open.
    LoadError open(const std::filesystem::path& path);
    // Unloads the library; the entry points are dead afterwards.
    void close();

    bool isOpen() const { return library_ != nullptr; }
    FilterMainFn filterMain() const { return filterMain_; }
    PluginDataEntryFn dataEntry() const { return dataEntry_; }

    // The last open's failure kind, and one line saying what went wrong and where.
    LoadError error() const { return error_; }
    const std::string& errorText() const { return errorText_; }
    // The export names open did not find.
    const std::vector<std::string>& missingExports() const { return missing_; }

private:
    void* library_ = nullptr;
    FilterMainFn filterMain_ = nullptr;
    PluginDataEntryFn dataEntry_ = nullptr;
    LoadError error_ = LoadError::None;
    std::string errorText_;
    std::vector<std::string> missing_;
};

}  // namespace hostsim
