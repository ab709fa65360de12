// tarqdet: runs the Tarquel adapter detection module as the network setup would, for a person.
#include <cstdio>
#include <iostream>
#include <string>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "module.h"
#include "types_command.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitUsage = 2;

// Version of the JSON documents; readers ignore keys they do not know.
constexpr int kJsonFormatVersion = 1;

int fail(const std::string& message, int status) {
    std::cerr << "tarqdet: " << message << "\n";
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Finds Tarquel ISA/EISA network adapters through the tarqdet detection module."};
    app.set_version_flag("--version", std::string("tarqdet ") + TARQDET_VERSION);
    app.require_subcommand(1);

    std::string module_path;
    bool json = false;
    app.add_option("--module", module_path, "Load this detection module instead of the built one")
        ->type_name("PATH");
    app.add_flag("--json", json, "Print one JSON document instead of text");

    CLI::App* types = app.add_subcommand("types", "List the adapter types and their parameters");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::string what = e.what();
        return fail(what, kExitUsage);
    }

    if (module_path.empty()) {
        module_path = tarqdet::default_module_path();
    }
    std::string error;
    auto module = tarqdet::Module::load(module_path, error);
    if (!module) {
        return fail(error, kExitUsage);
    }

    if (types->parsed()) {
        auto list = tarqdet::collect_types(module->api(), error);
        if (!list) {
            return fail(error, kExitUsage);
        }
        if (json) {
            nlohmann::json doc = {{"format_version", kJsonFormatVersion},
                                  {"command", "types"},
                                  {"types", tarqdet::types_to_json(*list)}};
            std::cout << doc.dump(2) << "\n";
        } else {
            std::cout << tarqdet::format_types_text(*list);
        }
    }
    return kExitOk;
}
