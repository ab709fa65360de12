// How a command gives up: one line for the person, and the exit status that goes with it.
// Commands throw a Failure; main prints "tarqdet: <message>" on standard error and exits.
#pragma once

#include <stdexcept>
#include <string>

namespace tarqdet {

// The exit statuses, one meaning each (the manual page's EXIT STATUS, the README and --help say
// the same).
inline constexpr int kExitOk = 0;
// The hardware does not match what was asked: a verification that failed, a claim in conflict
// or refused.
inline constexpr int kExitMismatch = 1;
// Bad usage, a file or module that cannot be used, or a module that refused a call.
inline constexpr int kExitUsage = 2;
// Nothing could be searched: every range the command would have probed is in use.
inline constexpr int kExitNothingSearched = 3;
// A replay went otherwise than its recording.
inline constexpr int kExitDiverged = 4;

class Failure : public std::runtime_error {
  public:
    explicit Failure(const std::string& message, int status = kExitUsage)
        : std::runtime_error(message), status_(status) {}
    int status() const { return status_; }

  private:
    int status_;
};

}  // namespace tarqdet
