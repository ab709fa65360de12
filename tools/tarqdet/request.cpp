// The request of a run: read from the command line or a recording, checked, and written back
// as the words a recording names.
#include "request.h"

#include <utility>

#include "command_line.h"
#include "commands/table.h"
#include "commands/verify.h"
#include "output/numbers.h"
#include "session/failure.h"

namespace tarqdet {

namespace {

std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) {
        text += (text.empty() ? "" : " ") + word;
    }
    return text;
}

bool same_configuration(const Configuration& a, const Configuration& b) {
    return a.io_base == b.io_base && a.irq == b.irq && a.dma == b.dma;
}

// Order counts: the same ranges listed in another order are a different claim.
bool same_ranges(const std::vector<ClaimRange>& a, const std::vector<ClaimRange>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].kind != b[i].kind || a[i].start != b[i].start || a[i].length != b[i].length) {
            return false;
        }
    }
    return true;
}

// One value of the request: taken from the recording when the person left it out, refused when
// the person gave another.
class Merge {
  public:
    explicit Merge(std::string path) : path_(std::move(path)) {}

    // The caller says through given_set whether the person gave the value, since an empty string,
    // an empty optional and a false flag each mark absence differently. The texts serve only the
    // message, but they are built on every call, so whatever they read must be present even when
    // nothing conflicts.
    template <typename Value, typename Same>
    void take(Value& given, const Value& recorded, bool given_set, Same same,
              const std::string& what, const std::string& given_text,
              const std::string& recorded_text) const {
        if (!given_set) {
            given = recorded;
        } else if (!same(given, recorded)) {
            throw Failure(what + ": the command line gives " + given_text + ", but the recording " +
                          path_ + " was made with " + recorded_text +
                          " (leave it out to repeat the recorded run)");
        }
    }

  private:
    std::string path_;
};

std::string or_none(const std::string& text, const std::string& none) {
    return text.empty() ? none : text;
}

// The command, its arguments and --type, --test.
void take_recorded_command(const Merge& merge, Request& request, const Request& recorded) {
    const auto equal = [](const auto& a, const auto& b) { return a == b; };
    // The command is merged first because the branches below test request.command, which from here
    // on equals the recorded one.
    merge.take(request.command, recorded.command, !request.command.empty(), equal, "the command",
               request.command, "the command " + recorded.command);
    // Noted before the arguments are filled in from the recording further down; afterwards the two
    // cases could not be told apart.
    const bool arguments_given = !request.arguments.empty();
    const std::string given_arguments = "'" + joined(request.arguments) + "'";
    const std::string recorded_arguments = "'" + or_none(joined(recorded.arguments), "none") + "'";
    if (request.command == "verify") {
        merge.take(request.verify_type, recorded.verify_type, !request.verify_type.empty(), equal,
                   "TYPE", request.verify_type, recorded.verify_type);
        // The parsed settings are compared, not the words, so another spelling with the same
        // values is accepted. A side without settings counts as different.
        merge.take(
            request.configuration, recorded.configuration, arguments_given,
            [](const auto& a, const auto& b) { return a && b && same_configuration(*a, *b); },
            "the settings", given_arguments, recorded_arguments);
        // A flag can only be given as true, so its own value serves as given_set: left out, it
        // takes the recorded value; given, it conflicts only with a recording made without it.
        merge.take(request.identify, recorded.identify, request.identify, equal, "--identify",
                   "--identify", "a verification alone");
    } else if (request.command == "claim") {
        // Ranges typed against a recorded claim that had none are refused, and the message shows
        // the recorded ones as 'none'.
        merge.take(
            request.ranges, recorded.ranges, arguments_given,
            [](const auto& a, const auto& b) { return same_ranges(a, b); }, "the ranges",
            given_arguments, "the ranges " + recorded_arguments);
        merge.take(request.test_only, recorded.test_only, request.test_only, equal, "--test",
                   "--test", "claims that were kept");
    }
    // Arguments the person typed again stay as typed; they mean what the recorded ones meant.
    if (!arguments_given) {
        request.arguments = recorded.arguments;
    }
    merge.take(request.only_type, recorded.only_type, !request.only_type.empty(), equal, "--type",
               "--type " + request.only_type,
               recorded.only_type.empty() ? "every type searched" : "--type " + recorded.only_type);
}

}  // namespace

// Turns the words the parser stored into checked values: the bus, the settings of verify and the
// ranges of claim. It serves the command line and a recording's words alike. What is merely
// absent, such as the command or the settings of verify, passes here, because a recording may
// still supply it; check_complete refuses it later.
void read_request(Request& request) {
    // A claim of ranges given searches nothing: it touches no port.
    request.bus = check_bus_options(request.bus_options,
                                    !(request.command == "claim" && !request.arguments.empty()));
    // An unknown or empty command is let through here and reported by check_complete.
    if (const Command* command = find_command(request.command);
        command != nullptr && !command->reaches_bus) {
        // (Given before the command word, these options are the program's own.)
        for (const auto& [value, name] :
             {std::pair{&request.bus_options.replay, "--replay"},
              std::pair{&request.bus_options.record, "--record"},
              std::pair{&request.bus_options.bus, "--bus"},
              std::pair{&request.bus_options.bus_number, "--bus-number"}}) {
            // The first option found in the order listed is the one named, so --replay is reported
            // ahead of --bus when both are given.
            if (!value->empty()) {
                throw Failure(std::string(name) + " goes with " + command_names(true) + "; " +
                              request.command + " touches no bus");
            }
        }
    }
    if (!request.arguments.empty() && !request.only_type.empty()) {
        throw Failure("--type chooses adapters to search for; it cannot go with ranges");
    }
    if (request.command == "verify" && !request.arguments.empty()) {
        request.configuration = parse_settings(request.arguments);
    } else if (request.command == "claim") {
        request.ranges = parse_claim_ranges(request.arguments);
    }
}

// Rebuilds the request a recording was made with by parsing its words under the same rules as a
// typed command line. A recording without words yields a request with an empty command and only
// the bus set, which take_recorded recognises.
Request recorded_request(const RecordedRun& run, const std::string& path) {
    Request request;
    if (!run.words.empty()) {
        Cli cli(request);
        try {
            cli.parse(run.words);
            read_request(request);
        } catch (const Failure& failure) {
            // The failure is wrapped so that the person sees the fault lies in the recording's
            // command, not in what they typed.
            throw Failure("recording " + path + ": its command `" + joined(run.words) +
                          "` does not read: " + failure.what());
        }
        if (const Command* command = find_command(request.command);
            command == nullptr || !command->reaches_bus) {
            throw Failure("recording " + path + ": its command `" + joined(run.words) +
                          "` names none of " + command_names(true));
        }
    }
    // Set after read_request, which assigns request.bus as a whole and would overwrite these
    // values.
    request.bus.interface_type = run.bus.interface_type;
    request.bus.number = run.bus.number;
    return request;
}

// Completes the person's request from the recording and throws where the two disagree. It expects
// a recorded request from recorded_request, and the person's own already through read_request,
// since settings and ranges are compared in parsed form.
void take_recorded(Request& request, const Request& recorded, const std::string& path) {
    const Merge merge(path);
    const auto equal = [](const auto& a, const auto& b) { return a == b; };
    // A recording of format version 1 names its bus alone.
    if (recorded.command.empty() && request.command.empty()) {
        throw Failure("the recording " + path +
                      " is of format version 1, which does not name its command; give the "
                      "command, e.g. tarqdet detect --replay " +
                      path);
    }
    // Without a recorded command, the person's command, arguments and options stand as typed and
    // only the bus is merged.
    if (!recorded.command.empty()) {
        take_recorded_command(merge, request, recorded);
    }
    const auto& type = request.bus.interface_type;
    // The recorded type is dereferenced for the message even when nothing conflicts, so the
    // recorded request must hold both a bus type and a bus number.
    merge.take(request.bus.interface_type, recorded.bus.interface_type, type.has_value(), equal,
               "--bus", type ? "--bus " + bus_option_value(*type) : "",
               "--bus " + bus_option_value(*recorded.bus.interface_type));
    const auto& number = request.bus.number;
    merge.take(request.bus.number, recorded.bus.number, number.has_value(), equal, "--bus-number",
               number ? "--bus-number " + std::to_string(*number) : "",
               "--bus-number " + std::to_string(*recorded.bus.number));
}

// The last check before a run, made once any recording has been merged, because a value missing
// from the command line may have come from there. On success it returns the table's command for
// the request.
const Command& check_complete(const Request& request) {
    if (request.command.empty()) {
        throw Failure("no command given " + command_list_hint());
    }
    // The parser read the name, from the command line or from the recording.
    const Command* command = find_command(request.command);
    if (command == nullptr) {
        throw Failure(unknown_command(request.command));
    }
    // Tested before the settings, so a bare "verify" gets the message that shows the whole form.
    if (request.command == "verify" && request.verify_type.empty()) {
        throw Failure(
            "verify needs an adapter type and its settings: verify TYPE IOADDR=... IRQ=... "
            "[DMA=...]");
    }
    // Besides detect, -v is accepted with explain, and with verify when --explain is given too.
    if (request.verbose && request.command != "detect" && request.command != "explain" &&
        !(request.command == "verify" && request.explain)) {
        throw Failure("-v (--verbose) goes with detect; " + request.command +
                      " has no table of pairs");
    }
    if (request.explain && request.command != "detect" && request.command != "verify") {
        throw Failure("--explain goes with detect and verify; " + request.command +
                      (request.command == "explain" ? " explains a recording by itself"
                                                    : " makes no probe to explain"));
    }
    if (request.command == "verify" && !request.configuration) {
        throw Failure(kVerifyNeedsSettings);
    }
    return *command;
}

// The counterpart of recorded_request: these words, parsed again, give the same command, arguments
// and options. A claim with --type DOZE16 and --test becomes "claim", "--type", "DOZE16",
// "--test". The bus is left out because a recording carries it separately, and --verbose and
// --explain because they are not compared on replay.
std::vector<std::string> request_words(const Request& request) {
    std::vector<std::string> words = {request.command};
    if (request.command == "verify") {
        // The type goes ahead of the arguments, as in verify TYPE IOADDR=... IRQ=..., since it is
        // kept apart from them in the request.
        words.push_back(request.verify_type);
    }
    words.insert(words.end(), request.arguments.begin(), request.arguments.end());
    if (!request.only_type.empty()) {
        words.insert(words.end(), {"--type", request.only_type});
    }
    if (request.test_only) {
        words.push_back("--test");
    }
    if (request.identify) {
        words.push_back("--identify");
    }
    return words;
}

}  // namespace tarqdet
