// What every decoded run must show, whatever the machine: each call in exactly one step of one
// probe, steps in call order, and (for a run of the module) nothing off the dialogue.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "explain.h"

namespace explain_test {

// Every call of the run lies in exactly one step, the steps of a probe follow one another in
// call order, and the probes of the groups too.
inline void expect_every_call_once(const explain::Explanation& out, const std::string& what) {
    std::vector<int> covered(out.calls, 0);
    size_t last = 0;
    bool any = false;
    for (const explain::ExportCall& group : out.exports) {
        for (const explain::Probe& probe : group.probes) {
            for (const explain::Step& step : probe.steps) {
                ASSERT_EQ(step.first_call.has_value(), step.last_call.has_value()) << what;
                if (!step.first_call) {
                    continue;
                }
                ASSERT_LE(*step.first_call, *step.last_call) << what;
                ASSERT_LT(*step.last_call, out.calls) << what;
                if (any) {
                    EXPECT_GT(*step.first_call, last) << what << ": steps out of call order";
                }
                for (size_t i = *step.first_call; i <= *step.last_call; ++i) {
                    ++covered[i];
                }
                last = *step.last_call;
                any = true;
            }
        }
    }
    for (size_t i = 0; i < covered.size(); ++i) {
        EXPECT_EQ(covered[i], 1) << what << ": call " << i << " lies in " << covered[i] << " steps";
    }
}

inline void expect_followed(const explain::Explanation& out, const std::string& what) {
    for (const explain::ExportCall& group : out.exports) {
        for (const explain::Probe& probe : group.probes) {
            EXPECT_NE(probe.verdict, explain::Verdict::NotFollowed)
                << what << ": " << probe.sentence;
        }
    }
    EXPECT_TRUE(out.not_followed.empty()) << what;
}

}  // namespace explain_test
