// The command line as a person types it: the commands and their options (CLI11), the messages
// of the command-line library put in the program's own words, and --help wrapped to the
// terminal.  The same parser reads the command a recording names.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "session/bus.h"

namespace tarqdet {

// What a person typed, word for word.
struct CommandLine {
    std::string command;                 // a name from the table of commands; "" for none
    std::string verify_type;             // verify's TYPE
    std::vector<std::string> arguments;  // verify's settings or claim's ranges
    std::string only_type;               // --type of detect and claim
    bool test_only = false;              // claim --test
    bool verbose = false;                // detect -v: the table of candidate pairs
    bool identify = false;               // verify --identify: also search for every type
    bool explain = false;                // detect and verify --explain
    std::string html;                    // --html FILE of detect and verify: the resource page
    CommonOptions common;
    BusOptions bus;
};

class Cli {
  public:
    explicit Cli(CommandLine& line);
    // Reads argv into the line.  Returns false when it printed --help or --version and the
    // program is done.  Throws a Failure with a message in the program's words, also for an
    // option given an empty value and for help that cannot be written.
    bool parse(int argc, char** argv);
    // Reads a recorded command (its words, without the program name).
    void parse(const std::vector<std::string>& words);

  private:
    // Adds the program's own options (those before a command's name).
    void make_program_options();
    // Adds the options of the command at `index` of the table, once.
    void make_options(size_t index);
    // Those of every command that one of the words names.
    void make_options_for(const std::vector<std::string>& words);
    void make_all_options();
    void note_command();
    void refuse_empty_values() const;
    std::string error_line(const CLI::ParseError& error) const;

    CommandLine& line_;
    std::unique_ptr<CLI::App> app_;
    std::vector<CLI::App*> commands_;  // in the order of the table of commands
    std::vector<bool> options_made_;   // by the same index
};

// --html FILE, for detect, verify and tarqdet --replay.
void add_html_option(CLI::App& app, CommandLine& line);

// Text wrapped at width columns: a long line breaks at a space, and its continuation lines
// start under the description column of an option list (or under the line's own indent).
std::string wrap_text(const std::string& text, size_t width);

// The width of standard output when it is a terminal, else 80.
size_t terminal_width();

}  // namespace tarqdet
