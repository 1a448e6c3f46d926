/*
 * Gathers what is known of a plug-in before a case runs: the file's parsed contents and, once the
 * library loads, its two entry points. Reading and loading are separate steps, and a failure of
 * either is kept as a kind and a text, so a caller can ask later which step stopped.
 */
#include "vthost/validate/PluginUnderTest.h"

#include <system_error>
#include <utility>

namespace vthost::validate {

PluginUnderTest::PluginUnderTest(const std::filesystem::path& path) : path_(path), name_(path.string())
{
    try {
        contents_ = reader::readLibrary(reader::readFile(path));
    } catch (const reader::ReadError& e) {
        readProblem_ = e.what();
        readErrorKind_ = e.kind();
    }
    // A file that could not be read has no contents_ and still goes on to the load below; only one
    // read as another platform's library stops here.
    if (contents_ && !reader::isNativeLibrary(*contents_)) {
        loadError_ = hostsim::LoadError::NotLoadable;
        loadProblem_ = "a " + reader::describeFormat(*contents_) + " cannot be loaded on this platform";
        return;
    }
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    loadError_ = library_.open(ec ? path : absolute);
    if (loadError_ != hostsim::LoadError::None) {
        loadProblem_ = library_.errorText();
        return;
    }
    // Reached only after a load without error, so the entry points are not taken from a library
    // that failed to open.
    filterMain_ = library_.filterMain();
    dataEntry_ = library_.dataEntry();
}

PluginUnderTest::PluginUnderTest(FilterMainFn filterMain, PluginDataEntryFn dataEntry, std::string name)
    : name_(std::move(name)), readProblem_("no file: the entry points were given directly"),
      filterMain_(filterMain), dataEntry_(dataEntry)
{
}

// A file whose reading ended in Malformed or NoRegistration still counts as a library, which lets
// the cases run on it.
bool PluginUnderTest::isLibraryFile() const
{
    return contents_.has_value() || readErrorKind_ == reader::ErrorKind::Malformed ||
           readErrorKind_ == reader::ErrorKind::NoRegistration;
}

}  // namespace vthost::validate
