// The resource page of a detection or a verification (output/html_page.h), filled from the
// command's report and the platform calls it made, and what --html needs beside it: the command
// line as typed and the check that the command draws a page.
#pragma once

#include <string>
#include <vector>

#include "commands/detect.h"
#include "commands/verify.h"
#include "output/html_page.h"
#include "session/bus.h"
#include "session/trace.h"

namespace tarqdet {

// Keeps the program's words as typed, for the page's header.
void note_typed_command(int argc, char** argv);
// The words kept, joined as a shell would read them back ("" before any were kept).
std::string typed_command();

// --html FILE draws the page of a detect or a verify; throws a Failure (exit 2) for another
// command, and for a page that would be written over the recording of the same run.
void check_html_request(const std::string& command, const std::string& html,
                        const std::string& record);

ResourcePage detect_page(const DetectReport& report);
// calls: the platform calls of the verification, for the states of all eight pairs.
ResourcePage verify_page(const VerifyReport& report, const std::vector<TraceEntry>& calls);

}  // namespace tarqdet
