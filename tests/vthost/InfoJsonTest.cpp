// vthost info --json, read back as a program reads it: it parses, and it
// names every parameter the plug-in declares with the name --set takes.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

#include "vthost/cli/ExitStatus.h"
#include "vthost/verbs/InfoJson.h"

namespace {

TEST(InfoJson, ParsesAndNamesEveryParameter)
{
    int status = -1;
    std::string failure;
    const std::string text = vthost::infoJson(TONVANE_PLUGIN_PATH, status, failure).dump(2);
    ASSERT_EQ(status, vthost::ExitOk) << failure;
    const nlohmann::json info = nlohmann::json::parse(text);

    EXPECT_TRUE(info.at("loaded").get<bool>());
    EXPECT_TRUE(info.at("problems").empty()) << info.at("problems").dump();
    EXPECT_FALSE(info.at("about").get<std::string>().empty());
    EXPECT_EQ(info.at("registration").at("entry_function").at("calls").size(), 1u);
    EXPECT_EQ(info.at("registration").at("entry_function").at("calls")[0].at("entry_point"), "FilterMain");

    // The effect's 13 parameters: the graph, then each band's switch, frequency, bandwidth and boost.
    const nlohmann::json& params = info.at("parameters");
    ASSERT_EQ(params.size(), 13u) << params.dump();
    EXPECT_TRUE(params[0].at("set_name").is_null());
    const char* fields[] = {"enabled", "frequency", "bandwidth", "boost"};
    for (int band = 1; band <= 3; ++band)
        for (int f = 0; f < 4; ++f) {
            const nlohmann::json& p = params[std::size_t(4 * (band - 1) + f + 1)];
            EXPECT_EQ(p.at("index"), 4 * (band - 1) + f + 2);
            EXPECT_EQ(p.at("set_name"), "band" + std::to_string(band) + "." + fields[f]) << p.dump();
            EXPECT_EQ(p.at("type"), f == 0 ? "check box" : "float slider") << p.dump();
        }
    EXPECT_EQ(params[3].at("valid_min").get<double>(), 0.1);  // the bandwidth's 0.1f as written
}

TEST(InfoJson, AFileThatIsNoPlugInIsAProblemWithItsStatus)
{
    int status = -1;
    std::string failure;
    const nlohmann::json info = nlohmann::json::parse(vthost::infoJson("no-such-plugin.so", status, failure).dump());
    EXPECT_EQ(status, vthost::ExitFileUnreadable);
    ASSERT_EQ(info.at("problems").size(), 1u);
    EXPECT_EQ(info.at("problems")[0].at("status"), vthost::ExitFileUnreadable);
    EXPECT_EQ(info.at("problems")[0].at("message"), failure);
    EXPECT_FALSE(info.at("loaded").get<bool>());
}

}  // namespace
