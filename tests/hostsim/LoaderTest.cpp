// The loader's distinct failures, and registration through a loaded library.
#include <gtest/gtest.h>

#include <fstream>

#include "hostsim/Host.h"
#include "hostsim/Loader.h"

namespace hostsim {
namespace {

// Paths are built from the executable's directory, so the tests do not depend on the working
// directory.
std::filesystem::path besideTests(const char* name) { return executableDirectory() / name; }

TEST(Loader, EachFailureHasItsOwnKind)
{
    std::filesystem::path notLibrary = besideTests("hostsim_not_a_library.txt");
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // loader opens the file.
    std::ofstream(notLibrary) << "plain text, no library\n";
    struct Case {
        std::filesystem::path path;
        LoadError error;
        std::vector<std::string> missing;
    };
    // The cases go from no file, through a file that is no library, to libraries lacking one or
    // both entry points. Missing names are compared in order, FilterMain first.
    const Case cases[] = {
        {besideTests("hostsim_no_such_file.so"), LoadError::FileMissing, {}},
        {notLibrary, LoadError::NotLoadable, {}},
        {besideTests(FIXTURE_MAIN_ONLY), LoadError::MissingExport, {"PluginDataEntryFunction"}},
        {besideTests(FIXTURE_NO_ENTRY), LoadError::MissingExport, {"FilterMain", "PluginDataEntryFunction"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        PluginLibrary library;
        EXPECT_EQ(library.open(c.path), c.error) << library.errorText();
        EXPECT_FALSE(library.isOpen());
        // Stays null even for the library that does export FilterMain: a failed open keeps none of
        // the entry points it found.
        EXPECT_EQ(library.filterMain(), nullptr);
        EXPECT_EQ(library.missingExports(), c.missing);
        // The error text has to begin with the name of its kind, as rfind at position 0 can match
        // only there.
        EXPECT_EQ(library.errorText().rfind(loadErrorName(c.error), 0), 0u) << library.errorText();
        for (const std::string& name : c.missing)
            EXPECT_NE(library.errorText().find(name), std::string::npos) << library.errorText();
    }
    // Removed only after the loop, because the second case still has to open it.
    std::filesystem::remove(notLibrary);
}

TEST(Loader, OpensAndRegistersACompleteLibrary)
{
    PluginLibrary library;
    ASSERT_EQ(library.open(besideTests(FIXTURE_FULL)), LoadError::None) << library.errorText();
    ASSERT_TRUE(library.isOpen());
    // The fixture adds 1000 to the command, so 1004 proves that the pointer leads into the loaded
    // library.
    EXPECT_EQ(library.filterMain()(4, nullptr, nullptr, nullptr, nullptr, nullptr), 1004);

    Host host;
    // The arranged -7 travels from the host's register function through the fixture's data entry
    // and back out of registerEffect.
    host.registration().setResult(-7);
    EXPECT_EQ(host.registerEffect(library.dataEntry()), -7);
    ASSERT_EQ(host.registration().calls().size(), 1u);
    const RegistrationCall& call = host.registration().calls()[0];
    EXPECT_EQ(call.hostPtr, host.registration().hostPointer());
    EXPECT_EQ(call.nameKey, "$$$/Fixture/Name=Fixture");
    EXPECT_EQ(call.matchName, "TEST Fixture");
    EXPECT_EQ(call.categoryKey, "$$$/Fixture/Category=Tests");
    EXPECT_EQ(call.entryPointName, "FilterMain");
    EXPECT_EQ(call.kind, 0x65464B54u);
    EXPECT_EQ(call.interfaceMajor, 13);
    EXPECT_EQ(call.interfaceMinor, 15);
    EXPECT_EQ(call.flagsValue, 1);
    EXPECT_TRUE(host.violations().empty()) << host.violations().describeAll();

    PluginLibrary moved = std::move(library);
    // The moved-from object is read on purpose: a move has to leave it closed, so that only one
    // object owns the loaded library.
    EXPECT_FALSE(library.isOpen());
    EXPECT_TRUE(moved.isOpen());
    moved.close();
    // Closing clears the entry points, which would otherwise point into a library that is no
    // longer held open.
    EXPECT_EQ(moved.dataEntry(), nullptr);
}

TEST(Loader, DefaultPathIsBesideTheExecutable)
{
    std::filesystem::path path = defaultPluginPath();
    EXPECT_EQ(path.parent_path(), executableDirectory());
#if defined(_WIN32)
    EXPECT_EQ(path.filename(), "Tonvane.vtx");
#else
    EXPECT_EQ(path.filename(), "Tonvane.so");
#endif
}

}  // namespace
}  // namespace hostsim
