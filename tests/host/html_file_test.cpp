// --html FILE as a file the program writes: only detect and verify draw a page, the page is
// checked before anything runs and written whole through a temporary, and a run that fails
// leaves an older page as it was.  What the page shows is tested in a browser (tests/browser).
#include <filesystem>

#include "run_host.h"
#include "temp_files.h"

namespace host_test {
namespace {

TEST(HtmlFile, OnlyDetectAndVerifyDrawOne) {
    const tarqdet_test::TempDir dir;
    const std::string page = dir.file("page.html");
    const std::string folder = dir.file("folder");
    std::filesystem::create_directory(folder);
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"claim", "--html", page}, "unknown option --html"},
        {{"types", "--html", page}, "unknown option --html"},
        {{"--replay", std::string(TARQDET_REPLAY_FIXTURES) + "/claim.rec", "--html", page},
         "--html goes with detect and verify; claim draws no picture"},
        {{"detect", "--html", page, "--record", page},
         "--html and --record name the same file " + page},
        {{"detect", "--html", ""}, "--html needs a value"},
        {{"detect", "--html", folder}, "cannot write page " + folder + ": it is a directory"},
        {{"detect", "--machine", std::string(TARQDET_EXAMPLES) + "/busy.json", "--html",
          std::string(TARQDET_EXAMPLES) + "/busy.json"},
         "is the same file as the input"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.front() + " " + c.message);
        const Result r = run(c.arguments);
        EXPECT_EQ(r.status, 2) << show(r);
        EXPECT_TRUE(r.one_error_line()) << show(r);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(page));
    }
}

// Written beside the report, by detect, verify and a replay of either, also when detect searched
// nothing (exit 3); a replay that goes otherwise than recorded (exit 4) writes none and leaves
// the older page whole; no temporary is left behind.
TEST(HtmlFile, WrittenWholeOrNotAtAll) {
    const tarqdet_test::TempDir dir;
    const std::string page = dir.file("page.html");
    struct Case {
        std::vector<std::string> arguments;
        int status;
        bool written;
    };
    const std::string fixtures = TARQDET_REPLAY_FIXTURES;
    const std::vector<Case> cases = {
        {{"detect"}, 0, true},
        {{"verify", "DOZE16", "IOADDR=0xa20", "IRQ=11"}, 1, true},
        {{"--replay", fixtures + "/verify.rec"}, 0, true},
        {{"detect", "--replay", fixtures + "/version-1/builtin.rec"}, 0, true},
        {{"detect", "--machine", machine("busy.json"), "--type", "DOZE16"}, 0, true},
        {{"--replay", fixtures + "/skipped-usage-check.rec"}, 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.front() + " " + c.arguments.back());
        tarqdet_test::write_file(page, "older page");
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.end(), {"--html", page, "-q"});
        const Result r = run(arguments);
        EXPECT_EQ(r.status, c.status) << show(r);
        const std::string written = tarqdet_test::read_file(page);
        if (c.written) {
            EXPECT_TRUE(written.starts_with("<!DOCTYPE html>")) << written.substr(0, 40);
        } else {
            EXPECT_EQ(written, "older page");
        }
        size_t files = 0;
        for ([[maybe_unused]] const auto& entry :
             std::filesystem::directory_iterator(std::filesystem::path(page).parent_path())) {
            ++files;
        }
        EXPECT_EQ(files, 1u);
    }
}

}  // namespace
}  // namespace host_test
