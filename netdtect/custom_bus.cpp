// A bus whose routines the caller supplies (tests, benchmarks, fuzzing).
#include "platform.h"

namespace netdtect {

namespace {
// Passes port accesses, usage checks and claims to the caller's routines, with context_ as their
// first argument. A null routine makes its call answer 0, as EmptyBus does.
class CustomBus final : public Bus {
  public:
    CustomBus(const NdBusOps& ops, void* context) : ops_(ops), context_(context) {}
    ~CustomBus() override {
        // Runs once, as the bus goes away; with no destroy routine, context_ is left as it is.
        if (ops_.destroy) {
            ops_.destroy(context_);
        }
    }
    // A copy would hand the same context_ to destroy twice.
    CustomBus(const CustomBus&) = delete;
    CustomBus& operator=(const CustomBus&) = delete;

    std::string description() const override {
        return ops_.name ? std::string("custom bus ") + ops_.name : "custom bus";
    }
    uint32_t write(uint32_t it, uint32_t bn, uint32_t port, uint8_t value) override {
        return ops_.write ? ops_.write(context_, it, bn, port, value) : 0;
    }
    uint32_t check_usage(uint32_t it, uint32_t bn, uint32_t port, uint32_t length) override {
        return ops_.check_usage ? ops_.check_usage(context_, it, bn, port, length) : 0;
    }
    uint32_t claim(std::span<const NdResourceRecord> records) override {
        // An empty span still reaches the routine, with a count of 0.
        return ops_.claim
                   ? ops_.claim(context_, static_cast<uint32_t>(records.size()), records.data())
                   : 0;
    }

  private:
    uint32_t read_port(uint32_t it, uint32_t bn, uint32_t port, uint8_t* value) override {
        // Without a read routine, *value stays unwritten.
        return ops_.read ? ops_.read(context_, it, bn, port, value) : 0;
    }

    // Copied, so the caller's struct may go; the text behind name must outlive the bus.
    NdBusOps ops_;
    void* context_;
};
}  // namespace

std::unique_ptr<Bus> make_custom_bus(const NdBusOps& ops, void* context) {
    return std::make_unique<CustomBus>(ops, context);
}

}  // namespace netdtect
