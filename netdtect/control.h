/*
 * What hosts and tests may ask of our stand-in platform library beyond the four platform
 * routines: which bus answers them (the simulated machine, the empty bus, a bus of the caller's
 * own), and the trace of every platform call.
 *
 * A plain C interface, so that it crosses a DLL boundary without sharing a C++ runtime.  Every
 * routine that can fail returns 0 on success and non-zero on failure, with a one-line message
 * in the caller's error buffer (always terminated when error_size > 0); NdLastError and
 * NdLastErrorPart hand out the same failure in its parts.
 */
#ifndef NETDTECT_CONTROL_H
#define NETDTECT_CONTROL_H

#include <stddef.h>
#include <stdint.h>

/* The platform routines' header: detect/netdtect.h in the source tree, installed beside this
 * one as <tarqdet/netdtect/netdtect.h>. */
#include "netdtect.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The interface type that names a bus in every platform call, with the bus number: the buses
 * this library knows. */
typedef enum NdInterfaceType { ND_INTERFACE_ISA = 1, ND_INTERFACE_EISA = 2 } NdInterfaceType;

/* The adapters decode two port ranges that move together: the I/O base selects the 4 ports of
 * the controller and, with them, the 16-port window of the card.  These are the card's eight
 * jumper settings, in the order the module searches them; a pair's index here is the number a
 * machine file gives as "pair" and the host's trace and table show. */
typedef struct NdCandidatePair {
    uint32_t io_base;
    uint32_t window_base;
} NdCandidatePair;
#define ND_CANDIDATE_PAIR_COUNT 8
static const NdCandidatePair NdCandidatePairs[ND_CANDIDATE_PAIR_COUNT] = {
    {.io_base = 0x0A20, .window_base = 0x0A30}, {.io_base = 0x0A24, .window_base = 0x0A40},
    {.io_base = 0x0A50, .window_base = 0x0A60}, {.io_base = 0x0A54, .window_base = 0x0A70},
    {.io_base = 0x1A20, .window_base = 0x1A30}, {.io_base = 0x1A24, .window_base = 0x1A40},
    {.io_base = 0x1A50, .window_base = 0x1A60}, {.io_base = 0x1A54, .window_base = 0x1A70},
};

/* One claimed resource, as DetectClaimResource receives it.  The module declares the same six
 * fields as its own ResourceRecord (detect/tarqdet.h): it is built from its own folder and the
 * public header alone and hands the records over as the untyped pointer the routine takes, so
 * it cannot share this declaration; tests/abi holds the two layouts equal. */
typedef struct NdResourceRecord {
    uint32_t InterfaceType;
    uint32_t BusNumber;
    uint32_t ResourceKind;
    uint32_t Start;
    uint32_t Length;
    uint32_t Attributes;
} NdResourceRecord;

/* ---- Buses ---------------------------------------------------------------------------------*/

/* The built-in simulated machine (the default bus). */
NETDTECT_API void NdUseBuiltinMachine(void);
/* A machine description (JSON) from a file or from text.  On failure the bus in use stays. */
NETDTECT_API int NdLoadMachineFile(const char* path, char* error, size_t error_size);
NETDTECT_API int NdLoadMachineText(const char* text, size_t length, const char* origin, char* error,
                                   size_t error_size);
/* Nothing installed: every port reads 0xFF, writes vanish, every range is free, claims granted. */
NETDTECT_API void NdUseEmptyBus(void);

/* A bus of the caller's own, for tests and benchmarks.  The routines may be null: a null read
 * answers 0xFF, the others answer 0.  read finds 0xFF (the floating bus) in *value when it is
 * called: it writes *value only for a port that a device of its own answers, and leaves it for
 * one that nothing decodes.  A non-zero status refuses the access; a refused read leaves
 * *value as it found it.  destroy, if set, is called when the bus is replaced. */
typedef struct NdBusOps {
    const char* name;
    uint32_t (*read)(void* context, uint32_t interface_type, uint32_t bus_number, uint32_t port,
                     uint8_t* value);
    uint32_t (*write)(void* context, uint32_t interface_type, uint32_t bus_number, uint32_t port,
                      uint8_t value);
    uint32_t (*check_usage)(void* context, uint32_t interface_type, uint32_t bus_number,
                            uint32_t port, uint32_t length);
    uint32_t (*claim)(void* context, uint32_t count, const NdResourceRecord* records);
    void (*destroy)(void* context);
} NdBusOps;
NETDTECT_API void NdInstallBus(const NdBusOps* ops, void* context);

/* The real ports of this machine (Linux): bytes through the port device, usage and claims
 * answered from the kernel's table of claimed I/O ranges.  Null paths mean "/dev/port" and
 * "/proc/ioports".  On failure the bus in use stays. */
NETDTECT_API int NdUsePortsBus(const char* port_device, const char* ioports_table, char* error,
                               size_t error_size);
/* The same with the kernel's lists of interrupts and DMA channels in use, which answer claims of
 * those resources (null: "/proc/interrupts" and "/proc/dma"). */
NETDTECT_API int NdUsePortsBusFiles(const char* port_device, const char* ioports_table,
                                    const char* interrupts, const char* dma, char* error,
                                    size_t error_size);

/* Non-zero, with one line in message, once the bus in use can no longer be trusted (the ports
 * bus: the kernel's table of I/O ports could not be read again); 0 while all is well. */
NETDTECT_API int NdBusFailure(char* message, size_t size);

/* A recording of an earlier run played back as the bus.  On failure the bus in use stays. */
NETDTECT_API int NdLoadRecording(const char* path, char* error, size_t error_size);
/* 0 while every call has matched the recording and all of it has been played; non-zero once a
 * call did not match, or while recorded calls remain, with the one-line reason (which names the
 * line of the recording) in message. */
NETDTECT_API int NdReplayFailure(char* message, size_t size);
/* The trace as a recording (docs/recording-format.md): a header naming the bus the calls were
 * made for and what produced them (null: the description of the bus in use), then the trace's
 * lines.  Returns the length of the text; writes at most size - 1 characters and a
 * terminator. */
NETDTECT_API size_t NdRecordingFormat(const char* producer, uint32_t interface_type,
                                      uint32_t bus_number, char* buffer, size_t size);

/* The trace as a recording of version 3: the header above, then the program that made the
 * calls ("tarqdet 1.0.0"), the command that ran, as the words a person types, what the bus in
 * use knows to be held by others (NdHeldResourceCount) and the bus in use's own bus
 * (NdBusHome), or none (docs/recording-format.md).  A replay of the recording can repeat the run
 * from these alone. Returns the length of the text; writes at most size - 1 characters and a
 * terminator. */
NETDTECT_API size_t NdRecordingFormatRun(const char* producer, uint32_t interface_type,
                                         uint32_t bus_number, const char* program,
                                         const char* const* command, size_t command_words,
                                         char* buffer, size_t size);

/* The header of the recording that the bus in use plays back. */
typedef struct NdRecordingHeader {
    uint32_t Version;
    uint32_t InterfaceType;
    uint32_t BusNumber;
    uint32_t CommandWords; /* 0 in version 1 */
} NdRecordingHeader;
/* Returns 0 and fills *header while a recording is the bus in use, else non-zero. */
NETDTECT_API int NdReplayHeader(NdRecordingHeader* header);
/* The recorded program ("" in version 1).  Returns the length of the text; writes at most
 * size - 1 characters and a terminator. */
NETDTECT_API size_t NdReplayProgram(char* buffer, size_t size);
/* Word `index` of the recorded command ("" past the last).  Returns its length; writes at most
 * size - 1 characters and a terminator. */
NETDTECT_API size_t NdReplayCommandWord(size_t index, char* buffer, size_t size);

/* The one bus whose calls the bus in use answers: a simulated machine's bus (ISA bus 0 unless
 * its file names another), a recording's bus.  Returns 0 and fills both numbers for such a
 * bus; non-zero for a bus that answers every bus alike (the empty bus, the real ports). */
NETDTECT_API int NdBusHome(uint32_t* interface_type, uint32_t* bus_number);

/* A one-line description of the bus in use, e.g. "simulated machine builtin". Returns the
 * length of the text; writes at most size - 1 characters and a terminator. */
NETDTECT_API size_t NdBusDescription(char* buffer, size_t size);

/* ---- What others hold ----------------------------------------------------------------------*/

/* What the bus in use knows to be held by others, without a claim being asked for: the ports
 * bus the kernel's table of I/O ports, its list of interrupts and its list of DMA channels; a
 * simulated machine its file's ports_in_use and resources_held (those of its own bus); a
 * replay what the recording carries (docs/recording-format.md).  The empty bus and a bus of the
 * caller's own know nobody.  A host checks an adapter's IRQ and DMA channel against these, and
 * draws the port table from them.  No platform call is made, nothing enters the trace. */
/* The resource kinds of a claim and of what is held, the one place they are named for the
 * platform library and its hosts. */
typedef enum NdHeldKind {
    ND_HELD_PORTS = 1,     /* I/O ports: a claim's resource kind 1 */
    ND_HELD_INTERRUPT = 2, /* interrupt lines: kind 2 */
    ND_HELD_DMA = 4        /* DMA channels: kind 4 */
} NdHeldKind;
typedef struct NdHeldResource {
    uint32_t Kind;    /* NdHeldKind */
    uint32_t First;   /* first port or number held */
    uint32_t Last;    /* last, inclusive */
    uint32_t Depth;   /* a range of the kernel's table: 0 at its top level, 1 below, ...; else 0 */
    char Owner[128];  /* the holder's name, cut to fit */
    char Source[256]; /* where it was read: "/proc/interrupts", "resources_held in m.json" */
} NdHeldResource;
/* Reads the lists of the bus in use afresh and keeps them; returns how many entries they hold.
 * NdHeldResourceAt answers from the lists the latest count read, so that a host walks one
 * consistent picture even while the kernel's tables change. */
NETDTECT_API size_t NdHeldResourceCount(void);
/* Returns 0 and fills *held for index < NdHeldResourceCount(); non-zero otherwise. */
NETDTECT_API int NdHeldResourceAt(size_t index, NdHeldResource* held);
/* Who holds number `number` of a kind (an IRQ, a DMA channel, a port), from the lists of the bus
 * in use read afresh: returns 0 and fills *held with the first entry of that kind that covers
 * it; non-zero when nobody is known to hold it. */
NETDTECT_API int NdResourceHolder(uint32_t kind, uint32_t number, NdHeldResource* held);

/* ---- Failures ------------------------------------------------------------------------------*/

/* What kind of fault made the latest call of a routine above with an error buffer fail
 * (NdLoadMachineFile, NdLoadMachineText, NdUsePortsBus, NdUsePortsBusFiles, NdLoadRecording). */
typedef enum NdErrorKind {
    ND_ERROR_NONE = 0,       /* that call succeeded, or none has been made */
    ND_ERROR_UNREADABLE = 1, /* the file cannot be opened or read, is not a regular file, or is
                                larger than the library reads */
    ND_ERROR_CONTENT = 2,    /* the file was read and holds something wrong */
    ND_ERROR_DEVICE = 3,     /* a device cannot be opened (the port device) */
    ND_ERROR_OTHER = 4       /* anything else: nothing named, no such bus on this system, the
                                library itself failed */
} NdErrorKind;
NETDTECT_API NdErrorKind NdLastError(void);

/* The parts of that failure.  The lead, the path and the tail joined are the message the call
 * wrote into its error buffer, so a host can put words of its own after the path: "cannot read
 * machine file " + "/tmp/m.json" + ": it is a directory".  The reason is the message's own
 * words without the path: "it is a directory".  All are empty while NdLastError answers
 * ND_ERROR_NONE.  Returns the length of the part; writes at most size - 1 characters and a
 * terminator. */
typedef enum NdErrorPart {
    ND_ERROR_PATH = 1,   /* the file or device the fault concerns; may be empty */
    ND_ERROR_REASON = 2, /* what is wrong, without the path (or the line of the file) */
    ND_ERROR_LEAD = 3,   /* the message before the path */
    ND_ERROR_TAIL = 4    /* the message after the path */
} NdErrorPart;
NETDTECT_API size_t NdLastErrorPart(NdErrorPart part, char* buffer, size_t size);

/* ---- Trace ---------------------------------------------------------------------------------*/

enum NdCallKind { ND_CALL_READ = 1, ND_CALL_WRITE = 2, ND_CALL_USAGE = 3, ND_CALL_CLAIM = 4 };

/* One platform call.  Value is the byte read or written, the length of a usage check, or the
 * number of records of a claim (those records start at FirstRecord in the record store). */
typedef struct NdTraceEntry {
    uint32_t Kind;
    uint32_t InterfaceType;
    uint32_t BusNumber;
    uint32_t Port;
    uint32_t Value;
    uint32_t Status;
    uint32_t FirstRecord;
} NdTraceEntry;

/* Who holds what a refused usage check or claim ran into: the range (ports) or numbers
 * (interrupts, DMA channels) held, inclusive, and the holder's name, cut to fit Owner. */
/* The name the platform gives a holder that nobody named ("held ... by another driver"). */
#define ND_UNNAMED_HOLDER "another driver"
typedef struct NdHolder {
    uint32_t First;
    uint32_t Last;
    char Owner[128];
} NdHolder;
/* Returns 0 and fills *holder when the call at index was refused and its bus named the holder;
 * non-zero otherwise (the call went through, or nobody was named). */
NETDTECT_API int NdTraceHolder(size_t index, NdHolder* holder);

/* The line of the call at index cut in three parts, which joined give the line NdTraceFormat
 * writes for that call: what the caller passed ("read  bus 1/0 port 0x0a30"), the answer
 * (" -> 0x5a status 0x0") and, for a refused call whose holder is known, the holder
 * (" held 0x1a70-0x1a7f by another driver", else empty).  Returns the length of the part
 * (0 past the last call); writes at most size - 1 characters and a terminator. */
typedef enum NdLinePart { ND_LINE_CALL = 1, ND_LINE_ANSWER = 2, ND_LINE_HOLDER = 3 } NdLinePart;
NETDTECT_API size_t NdTraceLine(size_t index, NdLinePart part, char* buffer, size_t size);

NETDTECT_API void NdTraceEnable(int enabled);
/* Empties the trace, its claim records and holders; the access count stays (NdAccessCount). */
NETDTECT_API void NdTraceClear(void);
NETDTECT_API size_t NdTraceCount(void);
/* Returns 0 and fills *entry when index < NdTraceCount(). */
NETDTECT_API int NdTraceEntryAt(size_t index, NdTraceEntry* entry);
/* Copies up to count claim records starting at first; returns how many were copied. */
NETDTECT_API size_t NdTraceRecords(size_t first, size_t count, NdResourceRecord* records);
/* The whole trace as text, one call a line.  Returns the length of the text; writes at most
 * size - 1 characters and a terminator. */
NETDTECT_API size_t NdTraceFormat(char* buffer, size_t size);

/* ---- The trace as records ----------------------------------------------------------------*/

/* A label nobody has set. */
#define ND_NO_LABEL 0xFFFFFFFFu

/* One call of the trace as a record, for a host that shows the calls or decodes them.  Field by
 * field:
 *   Kind           ND_CALL_READ, ND_CALL_WRITE, ND_CALL_USAGE or ND_CALL_CLAIM.
 *   InterfaceType  the bus interface type the caller passed (1 ISA, 2 EISA); 0 for a claim,
 *                  whose records name their own buses.
 *   BusNumber      the bus number the caller passed; 0 for a claim.
 *   Port           read and write: the port; usage check: its first port; claim: the resource
 *                  kind of its first record (1 ports, 2 interrupt lines, 3 memory, 4 DMA
 *                  channels), 0 for a claim of no records.
 *   Value          read: the byte the caller received; write: the byte written; usage check:
 *                  the number of ports checked; claim: the number of records (RecordCount).
 *   Status         what the routine returned: 0 success; for a usage check, non-zero means in
 *                  use; for a claim, STATUS_CONFLICTING_ADDRESSES or another refusal.
 *   Records        a claim's records, RecordCount of them, as the caller handed them over; they
 *                  stay valid until the trace next changes (a call traced, NdTraceClear,
 *                  NdTraceLoadRecording).  Null for the other kinds.
 *   RecordCount    the number of Records; 0 for the other kinds.
 *   HasHolder      non-zero when the call was refused and its bus named who holds what it ran
 *                  into; Holder then says who (as NdTraceHolder).
 *   Holder         the range or numbers held, inclusive, and the holder's name.
 *   ExportLabel    the label a host set for the call with NdTraceSetLabels (for example which
 *                  export call of the module made it); ND_NO_LABEL until one is set.
 *   PairLabel      likewise, for example the candidate pair whose ports the call touched (an
 *                  index into NdCandidatePairs); ND_NO_LABEL until one is set. */
typedef struct NdCallRecord {
    uint32_t Kind;
    uint32_t InterfaceType;
    uint32_t BusNumber;
    uint32_t Port;
    uint32_t Value;
    uint32_t Status;
    const NdResourceRecord* Records;
    uint32_t RecordCount;
    uint32_t HasHolder;
    NdHolder Holder;
    uint32_t ExportLabel;
    uint32_t PairLabel;
} NdCallRecord;
/* Returns 0 and fills *record when index < NdTraceCount(), else non-zero. */
NETDTECT_API int NdTraceCall(size_t index, NdCallRecord* record);
/* Gives the calls [first, end) of the trace the two labels (ND_NO_LABEL clears one); calls past
 * the trace's end are left out.  Clearing the trace clears the labels. */
NETDTECT_API void NdTraceSetLabels(size_t first, size_t end, uint32_t export_label,
                                   uint32_t pair_label);
/* Reads a recording (docs/recording-format.md) and puts its calls into the trace in place of the
 * trace's own, as if they had just been made, without labels, so that a host reads them with
 * NdTraceCall without running anything; and installs the recording as the bus, as
 * NdLoadRecording does, so that NdReplayHeader, NdReplayProgram and NdReplayCommandWord give its
 * header.  Nothing is played back.  On failure (the messages of NdLoadRecording) the bus in use
 * and the trace stay as they were. */
NETDTECT_API int NdTraceLoadRecording(const char* path, char* error, size_t error_size);

/* Why the last of the four platform routines' calls that failed inside this library itself
 * failed, e.g. "DetectClaimResource: out of memory".  Such a call answers
 * ERROR_NOT_ENOUGH_MEMORY when memory ran out and 31 (ERROR_GEN_FAILURE) for any other fault,
 * and a read delivers 0xFF.  Empty while no call has failed that way since the bus was
 * installed.  Returns the length of the text; writes at most size - 1 characters and a
 * terminator. */
NETDTECT_API size_t NdPlatformFailure(char* buffer, size_t size);

/* The port reads and writes made through DetectReadPortUchar and DetectWritePortUchar since the
 * library was loaded or the last NdAccessCountReset, counted whether or not the trace is on.
 * Installing a bus and clearing the trace leave the count as it is. */
NETDTECT_API uint64_t NdAccessCount(void);
/* Sets the count of NdAccessCount to 0. */
NETDTECT_API void NdAccessCountReset(void);

#ifdef __cplusplus
}
#endif

#endif /* NETDTECT_CONTROL_H */
