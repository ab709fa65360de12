// A simulated machine built in the test and installed as libnetdtect's bus through the C
// control interface, so the module's calls reach this very object and the test can look at its
// registers afterwards.
#pragma once

#include <memory>
#include <string_view>

#include "control.h"
#include "sim/machine_file.h"

namespace sim_test {

class InstalledMachine {
  public:
    explicit InstalledMachine(std::string_view description)
        : machine_(netdtect::sim::load_machine_text(description, "test")) {
        static const NdBusOps ops = {
            "test machine",
            [](void* context, uint32_t it, uint32_t bn, uint32_t port, uint8_t* value) {
                return self(context).read(it, bn, port, value);
            },
            [](void* context, uint32_t it, uint32_t bn, uint32_t port, uint8_t value) {
                return self(context).write(it, bn, port, value);
            },
            [](void* context, uint32_t it, uint32_t bn, uint32_t port, uint32_t length) {
                return self(context).check_usage(it, bn, port, length);
            },
            [](void* context, uint32_t count, const NdResourceRecord* records) {
                return self(context).claim({records, count});
            },
            nullptr,
        };
        NdInstallBus(&ops, machine_.get());
    }
    ~InstalledMachine() { NdUseEmptyBus(); }
    InstalledMachine(const InstalledMachine&) = delete;
    InstalledMachine& operator=(const InstalledMachine&) = delete;

    netdtect::sim::Machine& operator*() { return *machine_; }
    netdtect::sim::Machine* operator->() { return machine_.get(); }

  private:
    static netdtect::sim::Machine& self(void* context) {
        return *static_cast<netdtect::sim::Machine*>(context);
    }
    std::unique_ptr<netdtect::sim::Machine> machine_;
};

}  // namespace sim_test
