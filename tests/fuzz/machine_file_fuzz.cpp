// Machine files: any bytes, loaded as a machine file through the bounded reader.  The loader
// either builds a machine or refuses with one netdtect::Error that names the file; nothing else
// may escape it, whatever numbers, keys or nesting the text holds.
#include <string>

#include "file_input.h"
#include "sim/machine_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = tarqdet_fuzz::InputFile(data, size);
    try {
        const auto machine = netdtect::sim::load_machine_file(path);
        FUZZ_CHECK(machine != nullptr);
    } catch (const netdtect::Error& error) {
        const std::string message = error.what();
        FUZZ_CHECK(error.path() == path, message);
        FUZZ_CHECK(message.find(path) != std::string::npos, message);
    }
    return 0;
}
