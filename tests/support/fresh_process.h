// A test body run in a process of its own, for the few tests that look at state a process sets
// once and never undoes (the module's one-time conversion of its masks, the default bus that the
// first platform call makes).  The body runs in a death test's child that is started anew from
// the test binary, not forked from the running tests, so it begins with the state of a freshly
// loaded library whatever ran before it.  The body's objects are gone before the child exits,
// so a temporary file made there is removed as usual.  Its assertions count as usual: the child
// writes each failure to its stderr and exits with 1, and the test fails showing them.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace tarqdet_test {

namespace detail {
[[noreturn]] inline void exit_with_failures() {
    const testing::TestResult& result =
        *testing::UnitTest::GetInstance()->current_test_info()->result();
    for (int i = 0; i < result.total_part_count(); ++i) {
        const testing::TestPartResult& part = result.GetTestPartResult(i);
        if (part.failed()) {
            std::fprintf(stderr, "%s:%d: %s\n", part.file_name() ? part.file_name() : "?",
                         part.line_number(), part.message());
        }
    }
    std::exit(result.Failed() ? 1 : 0);
}
}  // namespace detail

template <typename Body>
void in_fresh_process(Body body) {
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            body();
            detail::exit_with_failures();
        },
        testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}

}  // namespace tarqdet_test
