#include "controllers.h"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace netdtect::sim {

namespace {

// The controllers' field encodings: entry i is what field value i stands for.
constexpr std::array<uint32_t, 4> kSetupIrq = {9, 3, 10, 11};  // Variants 1-3, bits 0-1
constexpr std::array<uint32_t, 8> kIndexedIrq = {9, 10, 11, 12, 15, 3, 5, 7};
constexpr std::array<uint32_t, 8> kIndexedDma = {5, 6, 7, 0, 1, 3, 255, 255};
constexpr std::array<uint32_t, 8> kWideIrq = {3, 5, 7, 9, 10, 11, 14, 15};
constexpr std::array<uint32_t, 8> kWideDma = {0, 1, 3, 5, 6, 7, 255, 255};

// Reportable values, ascending, as people read them in error messages.
constexpr std::array<uint32_t, 4> kSetupIrqAllowed = {3, 9, 10, 11};
constexpr std::array<uint32_t, 4> kVariant1DmaAllowed = {0, 5, 6, 7};
constexpr std::array<uint32_t, 1> kNoDmaAllowed = {0};
constexpr std::array<uint32_t, 8> kIndexedIrqAllowed = {3, 5, 7, 9, 10, 11, 12, 15};
constexpr std::array<uint32_t, 6> kIndexedDmaAllowed = {0, 1, 3, 5, 6, 7};
constexpr std::array<uint32_t, 8> kWideIrqAllowed = {3, 5, 7, 9, 10, 11, 14, 15};
constexpr std::array<uint32_t, 7> kWideDmaAllowed = {0, 1, 3, 5, 6, 7, 255};

template <size_t N>
uint8_t field_of(const std::array<uint32_t, N>& table, uint32_t value) {
    const auto* found = std::find(table.begin(), table.end(), value);
    return static_cast<uint8_t>(found - table.begin());
}

bool contains(std::span<const uint32_t> values, uint32_t value) {
    return std::find(values.begin(), values.end(), value) != values.end();
}

// What every model's ports do alike: the register's offset is the port's low bits, a read
// delivers what peek() shows and then lets the model react to it (on_read: a busy line that
// toggles, an identification nibble that moves on), and a write goes to the model's store().
// The model's routines are called by name, not through the table of virtual routines, so an
// access costs the one virtual call into the device and no second one.
template <typename Model, typename Base = Controller>
class RegisterBlock : public Base {
  public:
    uint32_t read(uint32_t port, uint8_t* value) noexcept final {
        const uint32_t offset = port % Controller::kPorts;
        auto& model = static_cast<Model&>(*this);
        *value = model.Model::peek(offset);
        model.on_read(offset, value);
        return PortDevice::kAnswered;
    }
    uint32_t write(uint32_t port, uint8_t value) noexcept final {
        static_cast<Model&>(*this).store(port % Controller::kPorts, value);
        return PortDevice::kAnswered;
    }

  protected:
    using Base::Base;
    // A read changes nothing, unless the model says otherwise.
    static void on_read(uint32_t, uint8_t*) noexcept {}
};

// ---- Variants 0 and 5 look alike to the register tests: a six-bit read/write register at
// B+2 and a stable status byte at B+3, whose bits 1 and 2 tell the parts apart.  Variant 5
// keeps its configuration byte at B+1; Variant 0 is a part that neither adapter type is built
// on.
class StatusController : public RegisterBlock<StatusController> {
  public:
    void on_read(uint32_t offset, uint8_t* value) noexcept {
        if (offset == kStatusPort && flicker_) {
            *value ^= phase_;
            phase_ ^= kStatusFlickerBit;
        }
    }
    void store(uint32_t offset, uint8_t value) noexcept {
        if (offset == kSixBitPort) {
            six_bit_ = value & kSixBits;
        }
    }
    uint8_t peek(uint32_t offset) const override {
        switch (offset) {
            case kConfigPort32:
                return config_;
            case kSixBitPort:
                return six_bit_;
            case kStatusPort:
                return status_;
            default:
                return 0x00;
        }
    }

  protected:
    StatusController(int variant, uint32_t irq, uint32_t dma, const ControllerConfig& config,
                     uint8_t config_byte, uint8_t status, uint8_t six_bit)
        : RegisterBlock(variant, irq, dma),
          flicker_(config.status_flicker),
          config_(config_byte),
          status_(status),
          six_bit_(six_bit) {}

  private:
    bool flicker_;
    uint8_t phase_ = 0;
    uint8_t config_;
    uint8_t status_;
    uint8_t six_bit_;
};

class Variant0 final : public StatusController {
  public:
    explicit Variant0(const ControllerConfig& config)
        : StatusController(0, 0, 0, config, 0x00, kStatusVariant0, 0x11) {}
};

// ---- Variant 1: setup byte S0 at B+2, setup register S1 at B+3.
class Variant1 final : public RegisterBlock<Variant1> {
  public:
    static constexpr uint32_t kSetupS0 = kPortB2;
    static constexpr uint32_t kSetupS1 = kPortB3;
    // The bits outside the IRQ and DMA fields, as the part leaves them.
    static constexpr uint8_t kS0Undecoded = 0x50;
    static constexpr uint8_t kS1Undecoded = 0x81;

    Variant1(const ControllerConfig& config, uint32_t irq, uint32_t dma)
        : RegisterBlock(1, irq, dma) {
        setup_ = static_cast<uint8_t>(kS0Undecoded | field_of(kSetupIrq, irq));
        uint8_t dma_field = 0;  // DMA 5; the window switch turns it off
        if (config.dma_disabled_by_window) {
            window_dma_off_ = true;
        } else {
            dma_field =
                dma == 0 ? kSetupDmaNone : static_cast<uint8_t>(dma - kSetupDmaFirstChannel);
        }
        control_ = static_cast<uint8_t>(kS1Undecoded | (dma_field << kSetupDmaShift));
    }
    void on_read(uint32_t offset, uint8_t*) noexcept {
        if (offset == kSetupS1) {
            busy_ ^= kBit6;
        }
    }
    void store(uint32_t offset, uint8_t value) noexcept {
        if (offset == kSetupS1) {
            control_ = value & static_cast<uint8_t>(~kBit6);
        }
    }
    uint8_t peek(uint32_t offset) const override {
        switch (offset) {
            case kSetupS0:
                return setup_;
            case kSetupS1:
                return static_cast<uint8_t>(control_ | busy_);
            default:
                return 0x00;
        }
    }

  private:
    uint8_t setup_;
    uint8_t control_;
    uint8_t busy_ = 0;
};

// ---- Variants 2 and 3: the setup byte S0 at B and a read/write register at B+1.  Variant 2
// has at B+2 a read-only byte that no six-bit register would give back, and no status byte.
// Variant 3 keeps a power-on flag in bit 6 of B+1, set at reset, cleared by a write of 0 and
// never set again by one; and it has the six-bit register and the status byte.
template <int kVariant>
class SetupController final : public RegisterBlock<SetupController<kVariant>> {
    static constexpr bool kPowerOnFlag = kVariant == 3;
    // The bits of S0 outside the IRQ field, as the part leaves them.
    static constexpr uint8_t kS0Undecoded = kPowerOnFlag ? 0x30 : 0x20;

  public:
    explicit SetupController(uint32_t irq)
        : RegisterBlock<SetupController>(kVariant, irq, 0),
          setup_(static_cast<uint8_t>(kS0Undecoded | field_of(kSetupIrq, irq))) {}
    void store(uint32_t offset, uint8_t value) noexcept {
        if (offset == kPortB1) {
            control_ = kPowerOnFlag
                           ? static_cast<uint8_t>((value & ~kBit6) | (control_ & value & kBit6))
                           : value;
        } else if (kPowerOnFlag && offset == kSixBitPort) {
            six_bit_ = value & kSixBits;
        }
    }
    uint8_t peek(uint32_t offset) const override {
        switch (offset) {
            case kPortB0:
                return setup_;
            case kPortB1:
                return control_;
            case kPortB2:
                return kPowerOnFlag ? six_bit_ : 0x3C;
            default:  // the status byte, kStatusPort
                return kPowerOnFlag ? kStatusVariant3 : 0x00;
        }
    }

  private:
    uint8_t setup_;
    uint8_t control_ = kPowerOnFlag ? (kBit6 | 0x05) : 0x15;  // Variant 3: the power-on flag set
    uint8_t six_bit_ = 0x2A;
};
using Variant2 = SetupController<2>;
using Variant3 = SetupController<3>;

// ---- Variant 4: index and data port.
class Variant4 final : public RegisterBlock<Variant4, IndexedController> {
  public:
    Variant4(const ControllerConfig& config, uint32_t irq, uint32_t dma)
        : RegisterBlock(4, irq, dma), phase_(config.id_phase % std::size(kIdentificationNibbles)) {
        uint8_t dma_field = 0;
        uint8_t register6 = 0x00;
        if (dma == 0) {
            switch (config.dma_off) {
                case DmaOff::Field3:
                    dma_field = 3;
                    break;
                case DmaOff::Field6:
                    dma_field = 6;
                    break;
                case DmaOff::Field7:
                    dma_field = 7;
                    break;
                case DmaOff::Register6:
                    register6 |= kRegister6Bit6;
                    break;
            }
        } else {
            dma_field = field_of(kIndexedDma, dma);
        }
        const auto config_byte =
            static_cast<uint8_t>(field_of(kIndexedIrq, irq) | dma_field << kConfigDmaShift);
        // Bits 0 and 3, the low bits of the two fields, flipped: another IRQ and, mostly, another
        // DMA channel.
        constexpr uint8_t kDecoyFlip = 0x01 | 0x01 << kConfigDmaShift;
        const auto decoy = static_cast<uint8_t>(config_byte ^ kDecoyFlip);
        uint32_t selected = kRegister2;
        switch (config.config_select) {
            case ConfigSelect::Register5:
                registers_[kRegister5] = kRegister5Bit0;
                break;
            case ConfigSelect::Register6:
                register6 |= kRegister6Bit7;
                break;
            case ConfigSelect::Register0:
                selected = kRegister0;
                break;
        }
        registers_[kRegister6] = register6;
        registers_[selected] = config_byte;
        registers_[selected == kRegister2 ? kRegister0 : kRegister2] = decoy;
        registers_[kRegister1] = 0x5A;
        registers_[kRegister3] = 0xA5;
    }
    void on_read(uint32_t offset, uint8_t*) noexcept {
        if (offset == kIdentificationPort) {
            phase_ = (phase_ + 1) % std::size(kIdentificationNibbles);
        }
    }
    void store(uint32_t offset, uint8_t value) noexcept {
        if (offset == kIndexPort) {
            index_ = value & kIndexMask;
        } else if (offset == kDataPort) {
            registers_[index_] = value;
        }
    }
    uint8_t peek(uint32_t offset) const override {
        switch (offset) {
            case kIdentificationPort:  // also the index port, which answers in bits 0-3
                return static_cast<uint8_t>(kIdentificationNibbles[phase_] << kIdentificationShift |
                                            index_);
            case kDataPort:
                return registers_[index_];
            default:
                return 0x00;
        }
    }
    uint8_t indexed_register(uint32_t number) const override {
        return registers_[number & kIndexMask];
    }
    uint8_t selected_index() const override { return index_; }

  private:
    std::array<uint8_t, kIndexedRegisters> registers_{};
    uint8_t index_ = 0;
    uint32_t phase_;
};

// ---- Variant 5: the 32-bit controller.
class Variant5 final : public StatusController {
  public:
    Variant5(const ControllerConfig& config, uint32_t irq, uint32_t dma)
        : StatusController(5, irq, dma, config, config_byte(irq, dma), kStatusVariant5, 0x15) {}

  private:
    // Bit 7, outside the two fields, reads 1.
    static constexpr uint8_t kConfigUndecoded = 0x80;
    static uint8_t config_byte(uint32_t irq, uint32_t dma) {
        const uint8_t dma_field = dma == 255 ? 6 : field_of(kWideDma, dma);
        return static_cast<uint8_t>(field_of(kWideIrq, irq) | dma_field << kConfigDmaShift |
                                    kConfigUndecoded);
    }
};

}  // namespace

// ---- The variants: one row each, with what it reports, what a machine file may set on it,
// and how it is built.
using MakeController = std::unique_ptr<Controller> (*)(const ControllerConfig&, uint32_t irq,
                                                       uint32_t dma);

// A row names only what its variant has: no reportable values, no default, no knob is the
// member's own default.
struct VariantRow {
    int number = 0;
    std::span<const uint32_t> irqs = {};  // reportable values, ascending; empty: reports none
    std::span<const uint32_t> dmas = {};
    uint32_t default_irq = 0;
    uint32_t default_dma = 0;
    bool dma_off_through_window = false;  // may set dma_disabled_by_window
    bool status_can_flicker = false;      // may set status_flicker
    bool indexed = false;                 // may set id_phase, config_select, dma_off
    MakeController make = nullptr;
};

namespace {

template <typename Model>
std::unique_ptr<Controller> make_with_config(const ControllerConfig& config, uint32_t irq,
                                             uint32_t dma) {
    return std::make_unique<Model>(config, irq, dma);
}
template <typename Model>
std::unique_ptr<Controller> make_with_irq(const ControllerConfig&, uint32_t irq, uint32_t) {
    return std::make_unique<Model>(irq);
}
std::unique_ptr<Controller> make_variant0(const ControllerConfig& config, uint32_t, uint32_t) {
    return std::make_unique<Variant0>(config);
}

constexpr VariantRow kVariants[] = {
    {.number = 0, .status_can_flicker = true, .make = make_variant0},
    {.number = 1,
     .irqs = kSetupIrqAllowed,
     .dmas = kVariant1DmaAllowed,
     .default_irq = 3,
     .default_dma = 5,
     .dma_off_through_window = true,
     .make = make_with_config<Variant1>},
    {.number = 2,
     .irqs = kSetupIrqAllowed,
     .dmas = kNoDmaAllowed,
     .default_irq = 10,
     .make = make_with_irq<Variant2>},
    {.number = 3,
     .irqs = kSetupIrqAllowed,
     .dmas = kNoDmaAllowed,
     .default_irq = 11,
     .make = make_with_irq<Variant3>},
    {.number = 4,
     .irqs = kIndexedIrqAllowed,
     .dmas = kIndexedDmaAllowed,
     .default_irq = 10,
     .default_dma = 5,
     .indexed = true,
     .make = make_with_config<Variant4>},
    {.number = 5,
     .irqs = kWideIrqAllowed,
     .dmas = kWideDmaAllowed,
     .default_irq = 11,
     .default_dma = 3,
     .status_can_flicker = true,
     .make = make_with_config<Variant5>},
};

}  // namespace

const VariantRow* find_variant(int variant) {
    const auto* row = std::find_if(std::begin(kVariants), std::end(kVariants),
                                   [variant](const VariantRow& r) { return r.number == variant; });
    return row != std::end(kVariants) ? row : nullptr;
}

std::string unknown_variant(int64_t variant) {
    std::string allowed;
    for (const VariantRow& row : kVariants) {
        allowed += (allowed.empty() ? "" : ", ") + std::to_string(row.number);
    }
    return "unknown variant " + std::to_string(variant) + " (allowed: " + allowed + ")";
}

bool has_indexed_knobs(int variant) {
    const VariantRow* row = find_variant(variant);
    return row != nullptr && row->indexed;
}

std::span<const uint32_t> allowed_irqs(int variant) {
    const VariantRow* row = find_variant(variant);
    return row != nullptr ? row->irqs : std::span<const uint32_t>{};
}

std::span<const uint32_t> allowed_dmas(int variant) {
    const VariantRow* row = find_variant(variant);
    return row != nullptr ? row->dmas : std::span<const uint32_t>{};
}

std::string list_values(std::span<const uint32_t> values) {
    std::string text;
    for (const uint32_t value : values) {
        if (!text.empty()) {
            text += ", ";
        }
        text += std::to_string(value);
    }
    return text;
}

std::optional<ConfigProblem> check_config(const ControllerConfig& config) {
    const int variant = config.variant;
    const std::string name = "variant " + std::to_string(variant);
    const VariantRow* row = find_variant(variant);
    if (row == nullptr) {
        return ConfigProblem{"variant", unknown_variant(variant)};
    }
    if (row->irqs.empty()) {
        if (config.irq) {
            return ConfigProblem{"irq", "variant 0 reports no IRQ (leave irq out)"};
        }
        if (config.dma) {
            return ConfigProblem{"dma", "variant 0 reports no DMA channel (leave dma out)"};
        }
    }
    if (config.irq && !contains(row->irqs, *config.irq)) {
        return ConfigProblem{"irq", name + " cannot report IRQ " + std::to_string(*config.irq) +
                                        " (allowed: " + list_values(row->irqs) + ")"};
    }
    if (config.dma && !contains(row->dmas, *config.dma)) {
        return ConfigProblem{"dma", name + " cannot report DMA " + std::to_string(*config.dma) +
                                        " (allowed: " + list_values(row->dmas) + ")"};
    }
    if (config.dma_disabled_by_window) {
        if (!row->dma_off_through_window) {
            return ConfigProblem{"dma_disabled_by_window",
                                 "only variant 1 takes its DMA channel off through the window, "
                                 "not " +
                                     name};
        }
        if (config.dma.value_or(0) != 0) {
            return ConfigProblem{"dma",
                                 "a DMA channel disabled through the window reports DMA 0, "
                                 "not " +
                                     std::to_string(*config.dma)};
        }
    }
    if (config.status_flicker && !row->status_can_flicker) {
        return ConfigProblem{
            "status_flicker",
            "only variants 0 and 5 have the status byte that can flicker, not " + name};
    }
    return std::nullopt;
}

std::unique_ptr<Controller> Controller::make(const ControllerConfig& config) {
    if (const auto problem = check_config(config)) {
        throw std::invalid_argument(problem->message);
    }
    // check_config refused every variant without a row.
    const VariantRow& row = *find_variant(config.variant);
    const uint32_t irq = config.irq.value_or(row.default_irq);
    const uint32_t dma = config.dma_disabled_by_window ? 0 : config.dma.value_or(row.default_dma);
    return row.make(config, irq, dma);
}

}  // namespace netdtect::sim
