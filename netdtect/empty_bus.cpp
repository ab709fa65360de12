// Nothing installed: an empty ISA bus.  No device answers a read (the port floats high), writes
// go nowhere, nobody holds any range, and every claim is granted.
#include "platform.h"

namespace netdtect {

namespace {
class EmptyBus final : public Bus {
  public:
    std::string description() const override { return "empty bus"; }
    uint32_t write(uint32_t, uint32_t, uint32_t, uint8_t) override { return 0; }
    uint32_t check_usage(uint32_t, uint32_t, uint32_t, uint32_t) override { return 0; }
    uint32_t claim(std::span<const NdResourceRecord>) override { return 0; }

  private:
    uint32_t read_port(uint32_t, uint32_t, uint32_t, uint8_t*) override { return 0; }
};
}  // namespace

std::unique_ptr<Bus> make_empty_bus() {
    return std::make_unique<EmptyBus>();
}

}  // namespace netdtect
