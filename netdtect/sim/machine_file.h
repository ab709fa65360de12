// Machine description files (JSON), and the built-in machine.  See docs/machine-files.md.
#ifndef NETDTECT_SIM_MACHINE_FILE_H
#define NETDTECT_SIM_MACHINE_FILE_H

#include <memory>
#include <string>
#include <string_view>

#include "../error.h"
#include "machine.h"

namespace netdtect::sim {

// Reads and checks a whole description; throws the Error of kind Content, the origin as its path,
// on the first problem: "ORIGIN: /adapters/1/irq: variant 1 cannot report IRQ 12 (allowed: 3,
// 9, 10, 11)".  Nothing is built until the description has passed every check.  A machine file
// that cannot be read throws the Error of kind Unreadable (read_file.h).
MachineSpec parse_machine(std::string_view text, std::string_view origin);
std::unique_ptr<Machine> load_machine_text(std::string_view text, std::string_view origin);
std::unique_ptr<Machine> load_machine_file(const std::string& path);

// The machine the library answers with when nobody chose one.
std::string_view builtin_machine_text();
std::unique_ptr<Machine> make_builtin_machine();

}  // namespace netdtect::sim

#endif  // NETDTECT_SIM_MACHINE_FILE_H
