/*
 * Reads the library file first and maps it only when it reads as one of this platform. An early
 * return in the file constructor leaves both entry points null and a reason in loadProblem_.
 */
#include "vthost/validate/harness/PluginUnderTest.h"

#include <utility>

#include "vthost/cli/ExitStatus.h"
#include "vthost/session/OpenPlugin.h"

namespace vthost::validate {

PluginUnderTest::PluginUnderTest(const std::filesystem::path& path, bool load) : path_(path), name_(path.string())
{
    try {
        contents_ = reader::readLibrary(reader::readFile(path));
    } catch (const reader::ReadError& e) {
        readProblem_ = e.what();
        readErrorKind_ = e.kind();
        loadError_ = hostsim::LoadError::NotLoadable;
        loadProblem_ = "not loaded, the file does not read as a library: " + readProblem_;
        return;
    }
    if (!reader::isNativeLibrary(*contents_)) {
        loadError_ = hostsim::LoadError::NotLoadable;
        loadProblem_ = "another platform's library (" + reader::describeFormat(*contents_) + "), not loadable here";
        return;
    }
    // Not loading by request is no error: loadError_ stays None, so loaded() is what tells whether
    // the entry points are there.
    if (!load) {
        loadProblem_ = "not loaded in this process";
        return;
    }
    if (mapPlugin(path, library_, loadProblem_) != ExitOk) {
        loadError_ = library_.error();
        return;
    }
    loadProblem_.clear();
    filterMain_ = library_.filterMain();
    dataEntry_ = library_.dataEntry();
}

// path_ stays empty and readErrorKind_ keeps its default, so hasFile() and isLibraryFile() are
// both false.
PluginUnderTest::PluginUnderTest(FilterMainFn filterMain, PluginDataEntryFn dataEntry, std::string name)
    : name_(std::move(name)), readProblem_("no file: the entry points were given directly"),
      filterMain_(filterMain), dataEntry_(dataEntry)
{
}

bool PluginUnderTest::isLibraryFile() const
{
    // These two kinds of read error count as a library too, though contents_ is empty.
    return contents_.has_value() || readErrorKind_ == reader::ErrorKind::Malformed ||
           readErrorKind_ == reader::ErrorKind::NoRegistration;
}

}  // namespace vthost::validate
