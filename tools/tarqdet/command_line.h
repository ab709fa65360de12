// The command line as a person types it: the commands and their options (CLI11), the messages
// of the command-line library put in the program's own words, and --help wrapped to the
// terminal.  The same parser reads the command a recording names.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "request.h"
#include "session/bus.h"

namespace tarqdet {

class Cli {
  public:
    // Fills the words typed into `line` (the first part of a Request; read_request reads them).
    explicit Cli(Request& line);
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

    Request& line_;
    std::unique_ptr<CLI::App> app_;
    std::vector<CLI::App*> commands_;  // in the order of the table of commands
    std::vector<bool> options_made_;   // by the same index
};

// --html FILE, for detect, verify and tarqdet --replay.
void add_html_option(CLI::App& app, Request& line);

// Text wrapped at width columns: a long line breaks at a space, and its continuation lines
// start under the description column of an option list (or under the line's own indent).
std::string wrap_text(const std::string& text, size_t width);

// The width of standard output when it is a terminal, else 80.
size_t terminal_width();

}  // namespace tarqdet
