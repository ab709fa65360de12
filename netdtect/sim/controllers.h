// The adapters' controllers: the 4-port register block at an adapter's I/O base, one model per
// controller variant.  Each model behaves as the silicon does under the identification and
// register tests the driver runs, and carries its IRQ and DMA setting in the register fields the
// driver decodes.
//
// Register maps, offsets from the I/O base (unlisted offsets read 0 and ignore writes):
//   Variant 0  +1 config (read-only, 0)      +2 six-bit read/write   +3 status 0x04 (read-only)
//   Variant 1  +2 IRQ field bits 0-1, read-only
//              +3 read/write, DMA field bits 4-5; bit 6 is a busy line that toggles on every
//                 read and ignores writes
//   Variant 2  +0 IRQ field bits 0-1, read-only   +1 read/write (all eight bits)
//              +2 read-only 0x3C                 +3 read-only 0x00
//   Variant 3  +0 IRQ field bits 0-1, read-only
//              +1 read/write except bit 6, a power-on flag: set at reset, cleared by writing 0,
//                 never set again by a write
//              +2 six-bit read/write (bits 6-7 read 0)   +3 status 0x02 (read-only)
//   Variant 4  +2 index port: a write selects register (value & 15); a read answers the index in
//                 bits 0-3 and the next identification nibble (9, 2, 4, 6, 9, ...) in bits 4-7
//              +3 data port: reads and writes the selected register (sixteen, all read/write).
//                 Register 6 bit 7 or register 5 bit 0 selects register 2 as the configuration
//                 byte, else register 0: IRQ field bits 0-2, DMA field bits 3-5.  Register 6
//                 bit 6 takes the DMA channel off the bus.  The register not selected holds a
//                 different configuration, so a wrong selection shows.
//   Variant 5  +1 configuration byte, read-only: IRQ field bits 0-2, DMA field bits 3-5
//              +2 six-bit read/write   +3 status 0x08 (read-only)
#ifndef NETDTECT_SIM_CONTROLLERS_H
#define NETDTECT_SIM_CONTROLLERS_H

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "port_map.h"

namespace netdtect::sim {

// ---- The register map, named once: the models below and the tests that look behind the
// ports use these names.

// The four ports, as offsets from the I/O base B.  Variant 4 answers at the identification port
// B+2, which is also its index port, and at the data port B+3.  Variants 0, 3 and 5 have their
// six-bit register at B+2 and their status byte at B+3; Variant 5 its configuration byte at B+1.
enum : uint32_t { kPortB0 = 0, kPortB1 = 1, kPortB2 = 2, kPortB3 = 3 };
enum : uint32_t { kIdentificationPort = kPortB2, kIndexPort = kPortB2, kDataPort = kPortB3 };
enum : uint32_t { kSixBitPort = kPortB2, kStatusPort = kPortB3, kConfigPort32 = kPortB1 };

// Variant 4's sixteen registers behind the index port, which keeps four bits.  The configuration
// byte is register 2 when register 6 bit 7 is set or, with that bit clear, register 5 bit 0;
// else it is register 0.  Register 6 bit 6 takes the DMA channel off the bus, and bit 5 is the
// one the driver's readout sets and leaves set.
inline constexpr uint32_t kIndexedRegisters = 16;
inline constexpr uint8_t kIndexMask = 0x0F;
enum : uint32_t { kRegister0 = 0, kRegister1, kRegister2, kRegister3, kRegister5 = 5, kRegister6 };
enum : uint8_t { kRegister5Bit0 = 0x01 };
enum : uint8_t { kRegister6Bit5 = 0x20, kRegister6Bit6 = 0x40, kRegister6Bit7 = 0x80 };
// The identification nibbles B+2 shows in its bits 4-7, read by read.
inline constexpr uint8_t kIdentificationNibbles[4] = {0x9, 0x2, 0x4, 0x6};
inline constexpr uint32_t kIdentificationShift = 4;

// A configuration byte (Variants 4 and 5): the IRQ field in bits 0-2, the DMA field in bits 3-5.
// A setup byte S0 (Variants 1 to 3): the IRQ field in bits 0-1.  Variant 1's setup register S1
// at B+3: the DMA field in bits 4-5, channels 5, 6 and 7, and field 3 for none.
inline constexpr uint32_t kConfigDmaShift = 3;
inline constexpr uint32_t kSetupDmaShift = 4;
inline constexpr uint32_t kSetupDmaFirstChannel = 5;
inline constexpr uint8_t kSetupDmaNone = 3;
// Bit 6 of the three-bit registers: Variant 1's busy line at B+3, Variant 3's power-on flag at
// B+1.  The six-bit registers hold bits 0-5.
enum : uint8_t { kBit6 = 0x40, kSixBits = 0x3F };
// The status bytes at B+3, whose bits 1 and 2 tell the six-bit parts apart; bit 0 is the one a
// flickering status byte toggles.
enum : uint8_t { kStatusVariant0 = 0x04, kStatusVariant3 = 0x02, kStatusVariant5 = 0x08 };
enum : uint8_t { kStatusFlickerBit = 0x01 };

// How a Variant 4 controller presents its configuration byte.
enum class ConfigSelect {
    Register5,  // register 6 bit 7 clear, register 5 bit 0 set: register 2
    Register6,  // register 6 bit 7 set: register 2 (register 5 is not consulted)
    Register0,  // both clear: register 0
};

// How a Variant 4 controller says "no DMA channel".
enum class DmaOff {
    Field3,     // DMA field 3
    Field6,     // DMA field 6 (decodes to 255, which means none)
    Field7,     // DMA field 7
    Register6,  // register 6 bit 6 set, DMA field 0
};

struct ControllerConfig {
    int variant = 4;
    std::optional<uint32_t> irq;          // default: the variant's own (controllers.cpp)
    std::optional<uint32_t> dma;          // default: the variant's own
    bool dma_disabled_by_window = false;  // Variant 1: DMA off through the window's switch
    bool status_flicker = false;          // Variants 0, 5: status bit 0 toggles on every read
    uint8_t id_phase = 0;                 // Variant 4: identification nibble of the first read
    ConfigSelect config_select = ConfigSelect::Register5;
    DmaOff dma_off = DmaOff::Field3;
};

// The variants are one table in controllers.cpp; these answer from it.
struct VariantRow;
// The row of a variant, or null for a number no controller has.
const VariantRow* find_variant(int variant);
// "unknown variant 7 (allowed: 0, 1, 2, 3, 4, 5)"
std::string unknown_variant(int64_t variant);
// Whether a machine file may set id_phase, config_select and dma_off on the variant.
bool has_indexed_knobs(int variant);
// The values a variant can report, in ascending order; empty for Variant 0.
std::span<const uint32_t> allowed_irqs(int variant);
std::span<const uint32_t> allowed_dmas(int variant);
// "3, 9, 10, 11"
std::string list_values(std::span<const uint32_t> values);

// Why this configuration cannot be built ("variant 1 cannot report IRQ 12 (allowed: ...)"), or
// nothing when it can.  field names the offending key: "irq", "dma" or another option.
struct ConfigProblem {
    std::string field;
    std::string message;
};
std::optional<ConfigProblem> check_config(const ControllerConfig& config);

class Controller : public Device {
  public:
    static constexpr uint32_t kPorts = 4;

    // Throws std::invalid_argument with check_config's message when the configuration is bad.
    static std::unique_ptr<Controller> make(const ControllerConfig& config);

    int variant() const { return variant_; }
    // What the driver should read back: the IRQ and DMA encoded in the registers.  Variant 0
    // reports nothing (both 0).
    uint32_t irq() const { return irq_; }
    uint32_t dma() const { return dma_; }
    // Whether the adapter's window must show the DMA-off switch.
    bool wants_window_dma_off() const { return window_dma_off_; }

  protected:
    Controller(int variant, uint32_t irq, uint32_t dma) : variant_(variant), irq_(irq), dma_(dma) {}
    bool window_dma_off_ = false;

  private:
    int variant_;
    uint32_t irq_;
    uint32_t dma_;
};

// The Variant 4 register file, for tests that look behind the index port.
class IndexedController : public Controller {
  public:
    virtual uint8_t indexed_register(uint32_t number) const = 0;
    virtual uint8_t selected_index() const = 0;

  protected:
    using Controller::Controller;
};

}  // namespace netdtect::sim

#endif  // NETDTECT_SIM_CONTROLLERS_H
