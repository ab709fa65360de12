// Files for the replay tests.
#pragma once

#include "temp_files.h"

namespace replay_test {

using tarqdet_test::read_file;
using tarqdet_test::TempDir;
using tarqdet_test::write_file;

}  // namespace replay_test
