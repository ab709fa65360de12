// What the dispatcher unit and the adapter family unit share: the family row of DetectAdapters,
// the handle wrapper, the adapter record, the support routines and the parameter names.
// Everything declared here is internal to the module (hidden visibility).
#ifndef TARQDET_DETECT_TARQDET_H
#define TARQDET_DETECT_TARQDET_H

#include <cstddef>
#include <cstdint>

#include "netdtect.h"

typedef char16_t WideChar;

// Bus interface types the family works on.
#define INTERFACE_ISA 1u
#define INTERFACE_EISA 2u

// ---------------------------------------------------------------------------------------------
// One adapter family: its ten handlers and its number of adapter types.

typedef uint32_t (*IdentifyHandlerFn)(int32_t Code, WideChar* Buffer, int32_t BufferSize);
typedef uint32_t (*FirstNextHandlerFn)(int32_t Code, uint32_t InterfaceType, uint32_t BusNumber,
                                       uint32_t First, uint32_t* Token, uint32_t* Confidence);
typedef uint32_t (*OpenHandleHandlerFn)(uint32_t FamilyToken, void** Handle);
typedef uint32_t (*CreateHandleHandlerFn)(int32_t Code, uint32_t InterfaceType, uint32_t BusNumber,
                                          void** Handle);
typedef uint32_t (*CloseHandleHandlerFn)(void* Handle);
typedef uint32_t (*QueryCfgHandlerFn)(void* Handle, WideChar* Buffer, int32_t BufferSize);
typedef uint32_t (*VerifyCfgHandlerFn)(void* Handle, const WideChar* Configuration);
typedef uint32_t (*QueryMaskHandlerFn)(int32_t Code, WideChar* Buffer, int32_t BufferSize);
typedef uint32_t (*ParamRangeHandlerFn)(int32_t Code, const WideChar* Parameter, int32_t* Values,
                                        int32_t* Count);
typedef uint32_t (*QueryParameterNameHandlerFn)(const WideChar* Parameter, WideChar* Buffer,
                                                int32_t BufferSize);

struct AdapterEntry {
    IdentifyHandlerFn IdentifyHandler;
    FirstNextHandlerFn FirstNextHandler;
    OpenHandleHandlerFn OpenHandleHandler;
    CreateHandleHandlerFn CreateHandleHandler;
    CloseHandleHandlerFn CloseHandleHandler;
    QueryCfgHandlerFn QueryCfgHandler;
    VerifyCfgHandlerFn VerifyCfgHandler;
    QueryMaskHandlerFn QueryMaskHandler;
    ParamRangeHandlerFn ParamRangeHandler;
    QueryParameterNameHandlerFn QueryParameterNameHandler;
    int32_t TypeCount;
};

extern AdapterEntry DetectAdapters[];
extern const uint32_t DetectAdapterCount;

// The wrapper a caller holds as its handle.  Live wrappers are threaded on one list through
// Next, so that a handle the module did not hand out, or has already closed, is recognised
// without any memory beyond the wrapper itself.
struct DetectHandle {
    void* FamilyHandle;
    uint32_t FamilyIndex;
    DetectHandle* Next;
};
// The family's handle first, its 32-bit row right after it, on 32-bit and 64-bit targets alike.
static_assert(offsetof(DetectHandle, FamilyHandle) == 0, "the family's handle comes first");
static_assert(offsetof(DetectHandle, FamilyIndex) == sizeof(void*), "then the family's row");
static_assert(sizeof(DetectHandle::FamilyIndex) == 4, "the family's row is a 32-bit value");
static_assert(sizeof(DetectHandle) == 3 * sizeof(void*), "three pointer-sized slots");

// One adapter as the family sees it; also the family's handle.
struct AdapterInfo {
    uint32_t TypeCode;
    uint32_t InterfaceType;
    uint32_t BusNumber;
    uint32_t IoBase;  // 0 until a probe has filled it
    uint8_t Irq;
    uint8_t Dma;  // 0: no DMA channel; 255 on a type 1100 adapter: see the readout
};

// One claimed resource, exactly as the platform library receives it.
struct ResourceRecord {
    uint32_t InterfaceType;
    uint32_t BusNumber;
    uint32_t ResourceKind;
    uint32_t Start;
    uint32_t Length;
    uint32_t Attributes;
};
static_assert(sizeof(ResourceRecord) == 24, "resource records are six packed 32-bit fields");
static_assert(alignof(ResourceRecord) == 4, "resource records are six packed 32-bit fields");
static_assert(offsetof(ResourceRecord, InterfaceType) == 0 &&
                  offsetof(ResourceRecord, BusNumber) == 4 &&
                  offsetof(ResourceRecord, ResourceKind) == 8 &&
                  offsetof(ResourceRecord, Start) == 12 && offsetof(ResourceRecord, Length) == 16 &&
                  offsetof(ResourceRecord, Attributes) == 20,
              "the platform library reads the six fields in this order");

extern ResourceRecord* ResourceList;
extern uint32_t NumberOfResources;
extern uint32_t NumberOfAllocatedResourceSlots;

// ---------------------------------------------------------------------------------------------
// Attach (Reason non-zero) and detach (Reason 0).
bool NcDetectInitialInit(void* Module, uint32_t Reason, void* Reserved);

// ---------------------------------------------------------------------------------------------
// String, number and memory support.

int32_t UnicodeStrLen(const WideChar* String);
const WideChar* FindParameterString(const WideChar* List, const WideChar* Name);
void ScanForNumber(const WideChar* String, uint32_t* Value, uint8_t* Found);
void* DetectAllocateHeap(uint32_t Size);
void DetectFreeHeap(void* Block);

// The module's small wide-character formatter.  Format is copied as it stands except for the
// conversions "%d" (Value as a signed 32-bit decimal) and "%x" (Value in lower-case hex).
// DetectFormatLength gives the number of characters the text takes, without its terminator.
// DetectFormat writes the text and its terminator only when they fit in BufferSize characters
// and returns the length; otherwise it writes nothing and returns -1.
int32_t DetectFormatLength(const WideChar* Format, uint32_t Value);
int32_t DetectFormat(WideChar* Buffer, int32_t BufferSize, const WideChar* Format, uint32_t Value);

#ifdef TARQDET_TEST_HOOKS
// Test builds only: when set, asked before every allocation; false makes it fail.
typedef bool (*DetectAllocationHookFn)(uint32_t Size);
extern DetectAllocationHookFn DetectAllocationHook;
// Test builds only: when set, told of every block given back (null included), so that a test
// can count the module's live allocations.
typedef void (*DetectFreeHookFn)(void* Block);
extern DetectFreeHookFn DetectFreeHook;
#endif

// Parameter names the family's handlers share.
extern const WideChar IoAddrString[];
extern const WideChar IrqString[];
extern const WideChar DMAString[];
extern const WideChar DispDMAString[];

// ---------------------------------------------------------------------------------------------
// The adapter family's ten handlers.

uint32_t KavAdpIdentifyHandler(int32_t Code, WideChar* Buffer, int32_t BufferSize);
uint32_t KavAdpFirstNextHandler(int32_t Code, uint32_t InterfaceType, uint32_t BusNumber,
                                uint32_t First, uint32_t* Token, uint32_t* Confidence);
uint32_t KavAdpOpenHandleHandler(uint32_t FamilyToken, void** Handle);
uint32_t KavAdpCreateHandleHandler(int32_t Code, uint32_t InterfaceType, uint32_t BusNumber,
                                   void** Handle);
uint32_t KavAdpCloseHandleHandler(void* Handle);
uint32_t KavAdpQueryCfgHandler(void* Handle, WideChar* Buffer, int32_t BufferSize);
uint32_t KavAdpVerifyCfgHandler(void* Handle, const WideChar* Configuration);
uint32_t KavAdpQueryMaskHandler(int32_t Code, WideChar* Buffer, int32_t BufferSize);
uint32_t KavAdpParamRangeHandler(int32_t Code, const WideChar* Parameter, int32_t* Values,
                                 int32_t* Count);
uint32_t KavAdpQueryParameterNameHandler(const WideChar* Parameter, WideChar* Buffer,
                                         int32_t BufferSize);

#endif  // TARQDET_DETECT_TARQDET_H
