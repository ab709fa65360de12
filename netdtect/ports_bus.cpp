// The real-ports bus: the machine's own ISA port space, reached through the kernel's port device
// (/dev/port, where the byte at offset N is I/O port N), with the kernel's table of claimed I/O
// ranges (/proc/ioports) deciding what may be touched.
//
// Safety comes first: a real machine's ports belong to drivers that the kernel is running, and a
// stray write to the interrupt controller or a disk controller can take the machine down.  So
// every access, not only the usage check, is held against the table: a port inside a listed
// range is neither read nor written, because on many devices a read has side effects too (it
// pops a keyboard byte or clears a UART's pending interrupt).  Which ranges are in use follows
// the kernel's resource tree (see ioports_table.h): root PCI bus windows are not claims, what
// lies below them and every other entry is.  When the table cannot be read or makes no sense
// every range counts as in use.
//
// The table is read when the bus is made and again at each usage check and claim, so that a
// driver loaded in the meantime is seen; accesses go by the table of the latest check.  A table
// that could be read at set-up but not at a later check is a failure of the run (failure()):
// the host stops and says why instead of reporting a search that saw nothing.
//
// Only ISA (interface type 1) and EISA (2) bus 0 are this machine's port space.  Any other bus
// is unknown here: its ports read 0xFF with a failure status, writes are refused, and every range
// on it is in use.
//
// Claims cannot be registered with the kernel from a user process, so the set of claims lives in
// this process: a claim of I/O ports on the bus is refused when it overlaps a range in use, a
// claim of an interrupt when the kernel's list of interrupts (/proc/interrupts) has a line for
// it, a claim of a DMA channel when the list of DMA channels (/proc/dma) names it; a granted call
// replaces the held set.  Memory is not in any of these tables and is granted.
#include "ports_bus.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "error.h"
#include "ioports_table.h"

namespace netdtect {

namespace {

// Platform statuses for the failures of this bus.
constexpr uint32_t kErrorAccessDenied = 5;  // the port lies in a range somebody holds
constexpr uint32_t kErrorWriteFault = 29;   // the port device refused the write
constexpr uint32_t kErrorReadFault = 30;    // the port device refused the read

// One past the last port of the x86 port space.
constexpr uint64_t kPortSpaceEnd = 0x10000;

bool reaches_port_space(uint32_t interface_type, uint32_t bus_number) {
    return (interface_type == ND_INTERFACE_ISA || interface_type == ND_INTERFACE_EISA) &&
           bus_number == 0;
}

bool inside_port_space(uint64_t port, uint64_t length) {
    return port < kPortSpaceEnd && port + length <= kPortSpaceEnd;
}

class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

class PortsBus final : public Bus {
  public:
    PortsBus(std::unique_ptr<FileDescriptor> device, PortsBusFiles files, IoportsTable table)
        : device_(std::move(device)), files_(std::move(files)), table_(std::move(table)) {}

    std::string description() const override {
        return "real ports via " + files_.port_device + " (ioports from " + files_.ioports + ")";
    }

    uint32_t read_port(uint32_t interface_type, uint32_t bus_number, uint32_t port,
                       uint8_t* value) override {
        if (const uint32_t refused = refuse_access(interface_type, bus_number, port)) {
            return refused;
        }
        uint8_t byte = 0;
        ssize_t n;
        do {
            n = ::pread(device_->get(), &byte, 1, static_cast<off_t>(port));
        } while (n < 0 && errno == EINTR);
        if (n != 1) {
            return kErrorReadFault;
        }
        *value = byte;
        return NO_ERROR;
    }

    uint32_t write(uint32_t interface_type, uint32_t bus_number, uint32_t port,
                   uint8_t value) override {
        if (const uint32_t refused = refuse_access(interface_type, bus_number, port)) {
            return refused;
        }
        ssize_t n;
        do {
            n = ::pwrite(device_->get(), &value, 1, static_cast<off_t>(port));
        } while (n < 0 && errno == EINTR);
        return n == 1 ? NO_ERROR : kErrorWriteFault;
    }

    uint32_t check_usage(uint32_t interface_type, uint32_t bus_number, uint32_t port,
                         uint32_t length) override {
        if (!reaches_port_space(interface_type, bus_number) || !inside_port_space(port, length)) {
            return ERROR_INVALID_PARAMETER;
        }
        holder_.reset();
        refresh();
        if (!table_) {
            holder_ = Holder{port, uint64_t{port} + length - 1, table_error_};
            return ERROR_INVALID_DATA;
        }
        return check_ports(port, length) ? STATUS_CONFLICTING_ADDRESSES : NO_ERROR;
    }

    uint32_t claim(std::span<const NdResourceRecord> records) override {
        holder_.reset();
        refresh();
        for (const NdResourceRecord& record : records) {
            if (record.Length == 0) {
                continue;
            }
            if (refuse_claim(record)) {
                // A refused call leaves the set of the previous call in force.
                return STATUS_CONFLICTING_ADDRESSES;
            }
        }
        return NO_ERROR;
    }

    const Holder* holder() const override { return holder_ ? &*holder_ : nullptr; }
    std::string run_failure() const override { return failure_; }

    // The kernel's three tables as they read now: every range of the table of I/O ports (with
    // its nesting), every interrupt and DMA channel listed.  A table that cannot be read now is
    // left out; the run's own checks report that failure.
    std::vector<HeldResource> held_resources() const override {
        std::vector<HeldResource> held;
        try {
            const IoportsTable table = load_ioports_table(files_.ioports);
            for (const IoportsEntry& entry : table.entries()) {
                held.push_back({ND_HELD_PORTS, entry.first, entry.last,
                                static_cast<uint32_t>(entry.depth),
                                entry.name.empty() ? kUnnamedHolder : entry.name, files_.ioports});
            }
        } catch (const Error&) {
        }
        const auto add_numbers = [&held](uint32_t kind, const std::string& path, auto load) {
            try {
                for (const NumberHolder& entry : load(path)) {
                    held.push_back({kind, entry.number, entry.number, 0,
                                    entry.name.empty() ? kUnnamedHolder : entry.name, path});
                }
            } catch (const Error&) {
            }
        };
        add_numbers(ND_HELD_INTERRUPT, files_.interrupts, load_interrupts);
        add_numbers(ND_HELD_DMA, files_.dma, load_dma_channels);
        return held;
    }

  private:
    // True, with the holder kept, when [port, port + length) is in use by the table.
    bool check_ports(uint64_t port, uint64_t length) {
        if (const IoportsEntry* entry = table_->holder(port, length)) {
            holder_ = Holder{entry->first, entry->last,
                             entry->name.empty() ? kUnnamedHolder : entry->name};
            return true;
        }
        return false;
    }

    // True, with the holder kept, when the record may not be granted.
    bool refuse_claim(const NdResourceRecord& record) {
        const uint64_t last = uint64_t{record.Start} + record.Length - 1;
        switch (record.ResourceKind) {
            case ND_HELD_PORTS:
                if (!reaches_port_space(record.InterfaceType, record.BusNumber) ||
                    !inside_port_space(record.Start, record.Length)) {
                    holder_ = Holder{record.Start, last, "nothing on this machine's port space"};
                    return true;
                }
                if (!table_) {
                    holder_ = Holder{record.Start, last, table_error_};
                    return true;
                }
                return check_ports(record.Start, record.Length);
            case ND_HELD_INTERRUPT:
                return refuse_number(record, files_.interrupts, load_interrupts, "an interrupt");
            case ND_HELD_DMA:
                return refuse_number(record, files_.dma, load_dma_channels, "a DMA channel");
            default:
                return false;
        }
    }

    // An interrupt or DMA channel: held when the kernel's list names any number of the record.
    template <typename Load>
    bool refuse_number(const NdResourceRecord& record, const std::string& path, Load load,
                       const char* what) {
        const uint64_t last = uint64_t{record.Start} + record.Length - 1;
        std::vector<NumberHolder> listed;
        try {
            listed = load(path);
        } catch (const Error& error) {
            holder_ = Holder{record.Start, last, error.what()};
            return true;
        }
        for (const NumberHolder& entry : listed) {
            if (entry.number >= record.Start && entry.number <= last) {
                holder_ = Holder{entry.number, entry.number,
                                 entry.name.empty() ? std::string(what) + " user listed in " + path
                                                    : entry.name};
                return true;
            }
        }
        return false;
    }

    // Why a single-port access must not happen, or 0 when it may.
    uint32_t refuse_access(uint32_t interface_type, uint32_t bus_number, uint32_t port) const {
        if (!reaches_port_space(interface_type, bus_number) || !inside_port_space(port, 1)) {
            return ERROR_INVALID_PARAMETER;
        }
        if (!table_) {
            return ERROR_INVALID_DATA;
        }
        return table_->in_use(port, 1) ? kErrorAccessDenied : NO_ERROR;
    }

    void refresh() {
        try {
            table_ = load_ioports_table(files_.ioports);
        } catch (const Error& error) {
            table_.reset();
            table_error_ = error.what();
            if (failure_.empty()) {
                failure_ = "the table of I/O ports could not be read again: " + table_error_;
            }
        }
    }

    std::unique_ptr<FileDescriptor> device_;
    PortsBusFiles files_;
    std::optional<IoportsTable> table_;  // empty while the table cannot be read or makes no sense
    std::string table_error_;            // why, when it is empty
    std::string failure_;                // the first re-read that failed
    std::optional<Holder> holder_;
};

}  // namespace

std::unique_ptr<Bus> make_ports_bus(const PortsBusFiles& files) {
    const std::string& port_device = files.port_device;
    auto device = std::make_unique<FileDescriptor>(::open(port_device.c_str(), O_RDWR | O_CLOEXEC));
    if (device->get() < 0) {
        const int open_errno = errno;
        std::string reason = std::strerror(open_errno);
        if ((open_errno == EACCES || open_errno == EPERM) && ::geteuid() != 0) {
            reason += " (run as root)";
        } else if (open_errno == EPERM) {
            // Root is refused raw port access when the kernel is locked down (Secure Boot).
            reason += " (the kernel forbids raw port access; is lockdown on?)";
        }
        throw Error({.kind = ErrorKind::Device, .path = port_device, .reason = std::move(reason)});
    }
    IoportsTable table = load_ioports_table(files.ioports);
    // The lists are read now only to refuse the bus at once when they cannot be; every claim
    // reads them again.
    load_interrupts(files.interrupts);
    load_dma_channels(files.dma);
    return std::make_unique<PortsBus>(std::move(device), files, std::move(table));
}

}  // namespace netdtect
