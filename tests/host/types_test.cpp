// `tarqdet types`, and what every command has: --help at each level and --version.
#include "run_host.h"

namespace host_test {
namespace {

TEST(TypesCommand, TextTableListsBothTypesWithTheirParameters) {
    const Result r = run({"types"});
    ASSERT_EQ(r.status, 0) << show(r);
    EXPECT_EQ(r.err, "");
    // The match includes the column gaps, so a change in any column's width or order fails here
    // even when the words stay the same.
    EXPECT_NE(r.out.find("TYPE     ID    ITEM3  PARAMETER  DISPLAY NAME  ALLOWED VALUES"),
              std::string::npos)
        << r.out;
    EXPECT_NE(
        r.out.find("DOZE16   1000  500    IOADDR     -             0xa20 0xa24 0xa50 0xa54\n"),
        std::string::npos)
        << r.out;
    // The name is padded to the width of the PARAMETER heading plus a gap of two: 3 letters and 8
    // spaces make 11, as 9 and 2 do.
    EXPECT_NE(r.out.find("DMA        DMA Level"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("VODU32   1100"), std::string::npos) << r.out;
}

TEST(TypesCommand, JsonDocumentDescribesEachParameter) {
    const Result r = run({"types", "--json"});
    ASSERT_EQ(r.status, 0) << show(r);
    const auto doc = r.json();
    EXPECT_EQ(doc["format_version"], 2);
    EXPECT_EQ(doc["command"], "types");
    // Fatal on purpose: the document is const, and indexing a const JSON array past its end is
    // undefined.
    ASSERT_EQ(doc["types"].size(), 2u);
    const auto& vodu = doc["types"][1];
    EXPECT_EQ(vodu["option_name"], "VODU32");
    EXPECT_EQ(vodu["netcard_id"], 1100);
    ASSERT_EQ(vodu["parameters"].size(), 3u);
    EXPECT_EQ(vodu["parameters"][0]["name"], "IOADDR");
    EXPECT_EQ(vodu["parameters"][0]["values"].size(), 8u);
    EXPECT_EQ(vodu["parameters"][2]["display_name"], "DMA Level");
    // A parameter without a display name carries null here, not an empty string.
    EXPECT_TRUE(vodu["parameters"][1]["display_name"].is_null());
}

TEST(TypesCommand, TheOptionsWorkBeforeOrAfterTheCommand) {
    const Result before = run({"--json", "types"});
    const Result after = run({"types", "--json"});
    ASSERT_EQ(before.status, 0) << show(before);
    EXPECT_EQ(before.out, after.out);
}

TEST(TypesCommand, TraceOfStaticQueriesIsEmpty) {
    const Result r = run({"types", "--json", "--trace"});
    ASSERT_EQ(r.status, 0) << show(r);
    // A missing key would read as null, which differs from an empty array, so the trace has to be
    // present as well as empty.
    EXPECT_EQ(r.json()["trace"], nlohmann::json::array());
}

TEST(HelpAndVersion, EveryLevelHasHelp) {
    std::vector<std::vector<std::string>> levels = {{"--help"}, {"claim", "-h"}};
    const std::vector<std::string> commands = listed_commands();
    // listed_commands() returns nothing when the "Subcommands:" heading is not found; the loop
    // below would then check only the two fixed levels and still pass.
    ASSERT_FALSE(commands.empty());
    for (const std::string& command : commands) {
        levels.push_back({command, "--help"});
    }
    for (const auto& arguments : levels) {
        const Result r = run(arguments);
        EXPECT_EQ(r.status, 0) << arguments.front() << "\n" << show(r);
        EXPECT_NE(r.out.find("Usage:"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("--json"), std::string::npos) << r.out;
    }
    EXPECT_NE(run({"detect", "--help"}).out.find("--real-hardware"), std::string::npos);
    EXPECT_NE(run({"claim", "--help"}).out.find("--test"), std::string::npos);
}

// The message for a missing or unknown command names the commands --help lists, in its order.
TEST(HelpAndVersion, CommandMessagesNameTheListedCommands) {
    const std::vector<std::string> commands = listed_commands();
    // front() needs one entry, and the " and " before the last name needs a second.
    ASSERT_GE(commands.size(), 2u);
    std::string names = commands.front();
    for (size_t i = 1; i < commands.size(); ++i) {
        // With three commands a, b and c, i = 1 appends ", b" and i = 2, the last, appends " and
        // c", giving "a, b and c".
        names += (i + 1 == commands.size() ? " and " : ", ") + commands[i];
    }
    const std::string list = "(the commands are " + names + "); see tarqdet --help";
    for (const auto& [arguments, start] :
         std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{}, "tarqdet: no command given "}, {{"frob"}, "tarqdet: unknown command 'frob' "}}) {
        const Result r = run(arguments);
        EXPECT_EQ(r.status, 2) << show(r);
        // Equality rather than a search, so extra lines on standard error fail too.
        EXPECT_EQ(r.err, start + list + "\n");
    }
}

TEST(HelpAndVersion, VersionNamesTheProgram) {
    const Result r = run({"--version"});
    EXPECT_EQ(r.status, 0) << show(r);
    // The version macro has to be a string literal, since it is joined to its neighbours at
    // compile time.
    EXPECT_EQ(r.out, "tarqdet " TARQDET_EXPECTED_VERSION "\n");
}

}  // namespace
}  // namespace host_test
