// The command line read with CLI11: each command's options made when a word names it, the
// library's messages put in the program's words, and --help wrapped to the terminal.
#include "command_line.h"

#include <algorithm>
#include <iostream>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

#include "commands/table.h"
#include "session/failure.h"

namespace tarqdet {

namespace {

constexpr size_t kDefaultWidth = 80;
constexpr size_t kNarrowest = 40;

constexpr const char* kDescription =
    "Finds Tarquel ISA/EISA network adapters through the tarqdet detection module.\n"
    "Exit status: 0 success; 1 the hardware does not match (a verify mismatch, a claim in "
    "conflict or refused); 2 bad usage or unusable input (a file, a recording or a module); 3 "
    "nothing could be searched; 4 a replay went otherwise than its recording.";

// The options that take a value, so that the word after one is not taken for a command.
// make_all: makes every command's options, before they are looked into.
template <typename MakeAll>
bool takes_value(const CLI::App& app, const std::string& word, MakeAll make_all) {
    auto found_in = [&word](const CLI::App& each) {
        for (const CLI::Option* option : each.get_options()) {
            if (option->check_name(word) && option->get_items_expected_max() > 0) {
                return true;
            }
        }
        return false;
    };
    if (found_in(app)) {
        return true;
    }
    make_all();
    for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; })) {
        if (found_in(*command)) {
            return true;
        }
    }
    return false;
}

// The first word that is neither an option nor an option's value must name a command; CLI11
// would call it an unexpected argument, which says less.
template <typename MakeAll>
void check_command_word(const CLI::App& app, int argc, char** argv, MakeAll make_all) {
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word.starts_with("-")) {
            if (word.find('=') == std::string::npos && takes_value(app, word, make_all)) {
                ++i;
            }
            continue;
        }
        if (find_command(word) == nullptr) {
            throw Failure(unknown_command(word));
        }
        return;
    }
}

// The words after "...: " in a message of CLI11.
std::string after_colon(const std::string& what) {
    const size_t colon = what.find(": ");
    return colon == std::string::npos ? what : what.substr(colon + 2);
}

// Help and version text that cannot be written (a closed or full standard output) is no
// success either.  False: the program is done.
bool after_help() {
    std::cout.flush();
    if (!std::cout) {
        throw Failure("cannot write to standard output");
    }
    return false;
}

std::string first_word(const std::string& text) {
    const size_t space = text.find(' ');
    return space == std::string::npos ? text : text.substr(0, space);
}

}  // namespace

Cli::Cli(Request& line) : line_(line), app_(std::make_unique<CLI::App>(kDescription)) {
    CLI::App& app = *app_;
    app.require_subcommand(0, 1);
    app.set_version_flag("-V,--version", "");
    app.get_formatter()->column_width(28);
    // A command's options are made only when a word names it (or an option word before the
    // command needs them all): making the options of every command is most of a short run's cost.
    for (const Command& each : commands()) {
        commands_.push_back(app.add_subcommand(std::string(each.name), std::string(each.summary)));
    }
    options_made_.assign(commands_.size(), false);
}

void Cli::make_program_options() {
    CLI::App& app = *app_;
    add_common_options(app, line_.common);
    // With a recording, the command may be left to it: tarqdet --replay FILE.
    add_replay_option(app, line_.bus_options);
    add_replay_run_options(app, line_.bus_options);
    app.add_flag("-v,--verbose", line_.verbose,
                 "With --replay of a detect recording: also show what happened at each candidate "
                 "base pair, as detect -v does");
    app.add_flag("--explain", line_.explain,
                 "With --replay of a detect or verify recording: also explain the replayed run's "
                 "platform calls, as detect --explain does");
    add_html_option(app, line_);
}

void Cli::make_options(size_t index) {
    if (options_made_[index]) {
        return;
    }
    options_made_[index] = true;
    const Command& each = commands()[index];
    CLI::App& command = *commands_[index];
    add_common_options(command, line_.common);
    if (each.reaches_bus) {
        add_bus_options(command, line_.bus_options);
    }
    if (each.set_up != nullptr) {
        each.set_up(command, line_);
    }
}

void Cli::make_options_for(const std::vector<std::string>& words) {
    // The program's own options come before a command's name; words that start with one leave
    // no room for them (a command takes no option of the program's after its name).
    if (words.empty() || find_command(words.front()) == nullptr) {
        make_program_options();
    }
    for (size_t index = 0; index < commands_.size(); ++index) {
        if (std::find(words.begin(), words.end(), commands_[index]->get_name()) != words.end()) {
            make_options(index);
        }
    }
}

void Cli::make_all_options() {
    for (size_t index = 0; index < commands_.size(); ++index) {
        make_options(index);
    }
}

void add_html_option(CLI::App& app, Request& line) {
    app.add_option("--html", line.html,
                   "Also write a picture of the machine's resources to FILE: one self-contained "
                   "HTML page of the candidate ports, the interrupt lines and DMA channels with "
                   "every conflict marked, and the eight pairs")
        ->type_name("FILE");
}

// An option given with an empty value ("--machine ''") is a mistake, not a wish for the
// default: an empty --port-device would open the real /dev/port, an empty --machine would run
// the built-in machine.
void Cli::refuse_empty_values() const {
    static constexpr const char* kNeedValue[] = {
        "--machine", "--port-device", "--ioports", "--interrupts", "--dma",        "--module",
        "--type",    "--record",      "--replay",  "--html",       "--bus-number",
    };
    std::vector<const CLI::App*> apps = {app_.get()};
    for (const CLI::App* command : app_->get_subcommands()) {
        apps.push_back(command);
    }
    for (const CLI::App* where : apps) {
        for (const char* name : kNeedValue) {
            const CLI::Option* option = where->get_option_no_throw(name);
            if (option == nullptr || option->count() == 0) {
                continue;
            }
            for (const std::string& value : option->results()) {
                if (value.empty()) {
                    throw Failure(std::string(name) + " needs a value");
                }
            }
        }
    }
}

void Cli::note_command() {
    for (const CLI::App* command : commands_) {
        if (command->parsed()) {
            line_.command = command->get_name();
        }
    }
}

std::string Cli::error_line(const CLI::ParseError& error) const {
    std::string what = error.what();
    std::replace(what.begin(), what.end(), '\n', ' ');
    while (!what.empty() && what.back() == ' ') {
        what.pop_back();
    }
    std::string help = "tarqdet";
    for (const CLI::App* command : app_->get_subcommands()) {
        help += " " + command->get_name();
    }
    std::string message = what;
    if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
        // The first unknown option, else the first stray word.
        const std::string words = after_colon(what);
        const size_t dash = words.find('-') == 0 ? 0 : words.find(" -");
        const std::string word =
            first_word(dash == std::string::npos ? words : words.substr(dash == 0 ? 0 : dash + 1));
        message = word.starts_with("-") ? "unknown option " + word.substr(0, word.find('='))
                                        : "unexpected argument '" + word + "'";
    } else if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr) {
        // "--machine: 1 required FILE missing", or "--type: At Most 1 required but received 2"
        // for an option given twice.
        const std::string name = what.substr(0, what.find(':'));
        message = what.find("received") != std::string::npos
                      ? "option " + name + " may be given only once"
                      : "option " + name + " needs a value";
    } else if (dynamic_cast<const CLI::ValidationError*>(&error) != nullptr) {
        // "--bus: pci not in {isa,eisa}"
        const std::string name = what.substr(0, what.find(':'));
        const std::string rest = after_colon(what);
        const size_t open = rest.find('{');
        const size_t close = rest.find('}');
        if (open != std::string::npos && close != std::string::npos) {
            std::string choices = rest.substr(open + 1, close - open - 1);
            std::replace(choices.begin(), choices.end(), ',', '|');
            message = name + ": '" + first_word(rest) + "' is not one of " + choices;
        }
    }
    return message + "; see " + help + " --help";
}

bool Cli::parse(int argc, char** argv) {
    try {
        make_options_for(std::vector<std::string>(argv + std::min(argc, 1), argv + argc));
        check_command_word(*app_, argc, argv, [this] { make_all_options(); });
        app_->parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::cout << wrap_text(app_->help(), terminal_width());
        return after_help();
    } catch (const CLI::CallForVersion&) {
        std::cout << "tarqdet " << TARQDET_VERSION << "\n";
        return after_help();
    } catch (const CLI::ParseError& e) {
        throw Failure(error_line(e));
    }
    refuse_empty_values();
    note_command();
    return true;
}

void Cli::parse(const std::vector<std::string>& words) {
    // CLI11 takes the words last first.
    std::vector<std::string> reversed(words.rbegin(), words.rend());
    make_options_for(words);
    try {
        app_->parse(reversed);
    } catch (const CLI::ParseError& e) {
        throw Failure(error_line(e));
    }
    refuse_empty_values();
    note_command();
}

std::string wrap_text(const std::string& text, size_t width) {
    width = std::max(width, kNarrowest);
    std::string out;
    size_t at = 0;
    while (at < text.size()) {
        size_t stop = text.find('\n', at);
        if (stop == std::string::npos) {
            stop = text.size();
        }
        std::string line = text.substr(at, stop - at);
        at = stop + 1;
        // Continuation lines go under the description of an option ("  --json   Print ..."),
        // else under the line's own indent.
        const size_t indent = line.find_first_not_of(' ');
        size_t hang = indent == std::string::npos ? 0 : indent;
        if (indent != std::string::npos && indent > 0) {
            const size_t gap = line.find("  ", indent);
            if (gap != std::string::npos) {
                const size_t description = line.find_first_not_of(' ', gap);
                if (description != std::string::npos && description + kNarrowest / 2 < width) {
                    hang = description;
                }
            }
        }
        while (line.size() > width) {
            size_t cut = line.rfind(' ', width);
            if (cut == std::string::npos || cut <= hang) {
                cut = line.find(' ', width);
                if (cut == std::string::npos) {
                    break;
                }
            }
            out += line.substr(0, cut) + "\n";
            const size_t next = line.find_first_not_of(' ', cut);
            line = std::string(hang, ' ') + (next == std::string::npos ? "" : line.substr(next));
        }
        out += line;
        if (stop < text.size()) {
            out += "\n";
        }
    }
    return out;
}

size_t terminal_width() {
#ifdef _WIN32
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info) != 0) {
        return static_cast<size_t>(info.srWindow.Right - info.srWindow.Left + 1);
    }
#else
    winsize size{};
    if (isatty(STDOUT_FILENO) != 0 && ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 &&
        size.ws_col > 0) {
        return size.ws_col;
    }
#endif
    return kDefaultWidth;
}

}  // namespace tarqdet
