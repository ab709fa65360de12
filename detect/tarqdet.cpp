// The detection interface: the eleven exports, the family table they route through, the
// resource claim registry, and the string, number and memory routines all code shares.
#define TARQDET_BUILDING_MODULE 1
#include "tarqdet.h"

#include <cstdlib>
#include <cstring>

#include "tarqdet/ncdetect.h"

// ---------------------------------------------------------------------------------------------
// Parameter names, shared by the family's handlers.

const WideChar IoAddrString[] = u"IOADDR";
const WideChar IrqString[] = u"IRQ";
const WideChar DMAString[] = u"DMA";
const WideChar DispDMAString[] = u"DMA Level";

// The module's own identification items 0 and 1.
static const WideChar IdentificationItem0[] = u"0x0";
static const WideChar IdentificationItem1[] = u"0x10940506";

// ---------------------------------------------------------------------------------------------
// The adapter families.  A row's index is its family index; a search token carries it in its
// upper 16 bits.

AdapterEntry DetectAdapters[] = {
    {KavAdpIdentifyHandler, KavAdpFirstNextHandler, KavAdpOpenHandleHandler,
     KavAdpCreateHandleHandler, KavAdpCloseHandleHandler, KavAdpQueryCfgHandler,
     KavAdpVerifyCfgHandler, KavAdpQueryMaskHandler, KavAdpParamRangeHandler,
     KavAdpQueryParameterNameHandler, 2},
};
const uint32_t DetectAdapterCount = sizeof(DetectAdapters) / sizeof(DetectAdapters[0]);

// Wrappers handed out and not yet closed.
static DetectHandle* LiveHandles = nullptr;

// ---------------------------------------------------------------------------------------------
// The resource claim registry.

ResourceRecord* ResourceList = nullptr;
uint32_t NumberOfResources = 0;
uint32_t NumberOfAllocatedResourceSlots = 0;

#define RESOURCE_SLOT_GROWTH 32u

// ---------------------------------------------------------------------------------------------
// Support routines.

#ifdef TARQDET_TEST_HOOKS
DetectAllocationHookFn DetectAllocationHook = nullptr;
DetectFreeHookFn DetectFreeHook = nullptr;
#endif

int32_t UnicodeStrLen(const WideChar* String) {
    int32_t Length = 0;
    while (String[Length] != 0) {
        Length++;
    }
    return Length;
}

const WideChar* FindParameterString(const WideChar* List, const WideChar* Name) {
    int32_t NameSize = UnicodeStrLen(Name) + 1;
    const WideChar* Entry = List;
    while (Entry[0] != 0) {
        // The comparison stops at the first difference, so it never reads past the entry's
        // terminator: a shorter entry differs at its terminator, a longer one at the name's.
        int32_t Index = 0;
        while (Index < NameSize && Entry[Index] == Name[Index]) {
            Index++;
        }
        if (Index == NameSize) {
            return Entry;
        }
        Entry += UnicodeStrLen(Entry) + 1;
    }
    return nullptr;
}

void ScanForNumber(const WideChar* String, uint32_t* Value, uint8_t* Found) {
    *Value = 0;
    *Found = 0;
    const WideChar* Next = String;
    while (*Next == u' ') {
        Next++;
    }
    if (Next[0] == u'0' && Next[1] == u'x') {
        *Found = 1;
        Next += 2;
        uint32_t Number = 0;
        for (;; Next++) {
            uint32_t Digit;
            if (*Next >= u'0' && *Next <= u'9') {
                Digit = static_cast<uint32_t>(*Next - u'0');
            } else if (*Next >= u'A' && *Next <= u'F') {
                Digit = static_cast<uint32_t>(*Next - u'A') + 10;
            } else if (*Next >= u'a' && *Next <= u'f') {
                Digit = static_cast<uint32_t>(*Next - u'a') + 10;
            } else {
                break;
            }
            Number = Number * 16u + Digit;
        }
        *Value = Number;
    } else if (*Next >= u'0' && *Next <= u'9') {
        *Found = 1;
        uint32_t Number = 0;
        for (; *Next >= u'0' && *Next <= u'9'; Next++) {
            Number = Number * 10u + static_cast<uint32_t>(*Next - u'0');
        }
        *Value = Number;
    }
}

void* DetectAllocateHeap(uint32_t Size) {
#ifdef TARQDET_TEST_HOOKS
    if (DetectAllocationHook != nullptr && !DetectAllocationHook(Size)) {
        return nullptr;
    }
#endif
    void* Block = malloc(Size);
    if (Block != nullptr && Size != 0) {
        memset(Block, 0, Size);
    }
    return Block;
}

void DetectFreeHeap(void* Block) {
#ifdef TARQDET_TEST_HOOKS
    if (DetectFreeHook != nullptr) {
        DetectFreeHook(Block);
    }
#endif
    free(Block);
}

// Number of digits of Value in the given radix (at least one).
static int32_t DigitCount(uint32_t Value, uint32_t Radix) {
    int32_t Count = 1;
    while (Value >= Radix) {
        Value /= Radix;
        Count++;
    }
    return Count;
}

int32_t DetectFormatLength(const WideChar* Format, uint32_t Value) {
    int32_t Length = 0;
    for (const WideChar* Next = Format; *Next != 0; Next++) {
        if (Next[0] == u'%' && Next[1] == u'd') {
            int32_t Signed = static_cast<int32_t>(Value);
            uint32_t Magnitude = Signed < 0 ? 0u - Value : Value;
            Length += DigitCount(Magnitude, 10) + (Signed < 0 ? 1 : 0);
            Next++;
        } else if (Next[0] == u'%' && Next[1] == u'x') {
            Length += DigitCount(Value, 16);
            Next++;
        } else {
            Length++;
        }
    }
    return Length;
}

// Writes the digits of Value, most significant first, into exactly Count characters.
static void WriteDigits(WideChar* Out, int32_t Count, uint32_t Value, uint32_t Radix) {
    static const WideChar Digits[] = u"0123456789abcdef";
    for (int32_t Index = Count - 1; Index >= 0; Index--) {
        Out[Index] = Digits[Value % Radix];
        Value /= Radix;
    }
}

int32_t DetectFormat(WideChar* Buffer, int32_t BufferSize, const WideChar* Format, uint32_t Value) {
    int32_t Length = DetectFormatLength(Format, Value);
    if (BufferSize < 1 || Length > BufferSize - 1) {
        return -1;
    }
    WideChar* Out = Buffer;
    for (const WideChar* Next = Format; *Next != 0; Next++) {
        if (Next[0] == u'%' && Next[1] == u'd') {
            int32_t Signed = static_cast<int32_t>(Value);
            uint32_t Magnitude = Signed < 0 ? 0u - Value : Value;
            if (Signed < 0) {
                *Out++ = u'-';
            }
            int32_t Count = DigitCount(Magnitude, 10);
            WriteDigits(Out, Count, Magnitude, 10);
            Out += Count;
            Next++;
        } else if (Next[0] == u'%' && Next[1] == u'x') {
            int32_t Count = DigitCount(Value, 16);
            WriteDigits(Out, Count, Value, 16);
            Out += Count;
            Next++;
        } else {
            *Out++ = *Next;
        }
    }
    *Out = 0;
    return Length;
}

// ---------------------------------------------------------------------------------------------
// Routing.

// A netcard identifier routed: the row of DetectAdapters whose family answers it, and the
// family's local type code for it.
struct RoutedCode {
    uint32_t FamilyIndex;
    int32_t LocalCode;
};

// Finds the family of a netcard identifier and the family's local type code for it.  AnyItem
// allows a non-zero item (identification only); NoFamily is the answer past the last type.
static uint32_t RouteNetcardId(int32_t NetcardId, bool AnyItem, uint32_t NoFamily,
                               RoutedCode* Route) {
    int32_t TypeIndex = NetcardId / 100 - 10;
    int32_t Item = NetcardId - 100 * (NetcardId / 100);
    if (TypeIndex < 0) {
        return ERROR_INVALID_PARAMETER;
    }
    if (!AnyItem && Item != 0) {
        return ERROR_INVALID_PARAMETER;
    }
    for (uint32_t Row = 0; Row < DetectAdapterCount; Row++) {
        if (TypeIndex < DetectAdapters[Row].TypeCount) {
            Route->FamilyIndex = Row;
            Route->LocalCode = 1000 + 100 * TypeIndex + Item;
            return NO_ERROR;
        }
        TypeIndex -= DetectAdapters[Row].TypeCount;
    }
    return NoFamily;
}

// The routing of a type code, for every export but the identification: item 0 only, and a code
// past the last type is ERROR_INVALID_PARAMETER like any other bad code.
static uint32_t RouteTypeCode(int32_t NetcardId, RoutedCode* Route) {
    return RouteNetcardId(NetcardId, false, ERROR_INVALID_PARAMETER, Route);
}

// A null buffer is refused only where something could be written into it.
static bool BufferMissing(const void* Buffer, int32_t BufferSize) {
    return Buffer == nullptr && BufferSize > 0;
}

// Wraps the family handle that stands in *Handle.  Without memory for the wrapper the family
// handle is closed again, so that no handle stays open.
static uint32_t WrapFamilyHandle(uint32_t FamilyIndex, void** Handle) {
    DetectHandle* Wrapper = static_cast<DetectHandle*>(DetectAllocateHeap(sizeof(DetectHandle)));
    if (Wrapper == nullptr) {
        DetectAdapters[FamilyIndex].CloseHandleHandler(*Handle);
        *Handle = nullptr;
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    Wrapper->FamilyHandle = *Handle;
    Wrapper->FamilyIndex = FamilyIndex;
    Wrapper->Next = LiveHandles;
    LiveHandles = Wrapper;
    *Handle = Wrapper;
    return NO_ERROR;
}

// The wrapper behind a caller's handle, or null when the module did not hand it out or it has
// been closed.  The handle is only compared, never followed, until it is found on the list.
static DetectHandle* FindLiveHandle(const void* Handle) {
    for (DetectHandle* Wrapper = LiveHandles; Wrapper != nullptr; Wrapper = Wrapper->Next) {
        if (Wrapper == Handle) {
            return Wrapper;
        }
    }
    return nullptr;
}

static void UnlinkLiveHandle(DetectHandle* Handle) {
    for (DetectHandle** Link = &LiveHandles; *Link != nullptr; Link = &(*Link)->Next) {
        if (*Link == Handle) {
            *Link = Handle->Next;
            return;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The exports.

extern "C" {

TARQDET_API uint32_t NCDETECT_CALL NcDetectIdentify(int32_t Index, WideChar* Buffer,
                                                    int32_t BufferSize) {
    if (Index == 0 || Index == 1) {
        const WideChar* Text = Index == 0 ? IdentificationItem0 : IdentificationItem1;
        // Item 1 is 11 characters with its terminator, yet asks for 12, and a short buffer
        // answers ERROR_NOT_ENOUGH_MEMORY, not ERROR_INSUFFICIENT_BUFFER: callers rely on both.
        int32_t Smallest = Index == 0 ? 4 : 12;
        if (BufferSize < Smallest) {
            return ERROR_NOT_ENOUGH_MEMORY;
        }
        if (Buffer == nullptr) {
            return ERROR_INVALID_PARAMETER;
        }
        DetectFormat(Buffer, BufferSize, Text, 0);
        return NO_ERROR;
    }
    RoutedCode Route = {};
    uint32_t Status = RouteNetcardId(Index, true, ERROR_NO_MORE_ITEMS, &Route);
    if (Status != NO_ERROR) {
        return Status;
    }
    if (BufferMissing(Buffer, BufferSize)) {
        return ERROR_INVALID_PARAMETER;
    }
    return DetectAdapters[Route.FamilyIndex].IdentifyHandler(Route.LocalCode, Buffer, BufferSize);
}

TARQDET_API uint32_t NCDETECT_CALL NcDetectFirstNext(int32_t NetcardId, uint32_t InterfaceType,
                                                     uint32_t BusNumber, uint32_t First,
                                                     uint32_t* Token, uint32_t* Confidence) {
    RoutedCode Route = {};
    uint32_t Status = RouteTypeCode(NetcardId, &Route);
    if (Status != NO_ERROR) {
        return Status;
    }
    if (Token == nullptr || Confidence == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    Status = DetectAdapters[Route.FamilyIndex].FirstNextHandler(
        Route.LocalCode, InterfaceType, BusNumber, First, Token, Confidence);
    if (Status != NO_ERROR) {
        *Token = 0;
        return Status;
    }
    *Token = (Route.FamilyIndex * 65536u) | *Token;
    return NO_ERROR;
}

TARQDET_API uint32_t NCDETECT_CALL NcDetectOpenHandle(uint32_t Token, void** Handle) {
    if (Handle == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    uint32_t FamilyIndex = Token / 65536u;
    if (FamilyIndex >= DetectAdapterCount) {
        *Handle = nullptr;
        return ERROR_INVALID_PARAMETER;
    }
    uint32_t Status = DetectAdapters[FamilyIndex].OpenHandleHandler(Token & 0xFFFFu, Handle);
    if (Status != NO_ERROR) {
        *Handle = nullptr;
        return Status;
    }
    return WrapFamilyHandle(FamilyIndex, Handle);
}

TARQDET_API uint32_t NCDETECT_CALL NcDetectCreateHandle(int32_t NetcardId, uint32_t InterfaceType,
                                                        uint32_t BusNumber, void** Handle) {
    RoutedCode Route = {};
    uint32_t Status = RouteTypeCode(NetcardId, &Route);
    if (Status != NO_ERROR) {
        return Status;
    }
    if (Handle == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    Status = DetectAdapters[Route.FamilyIndex].CreateHandleHandler(Route.LocalCode, InterfaceType,
                                                                   BusNumber, Handle);
    if (Status != NO_ERROR) {
        *Handle = nullptr;
        return Status;
    }
    return WrapFamilyHandle(Route.FamilyIndex, Handle);
}

TARQDET_API uint32_t NCDETECT_CALL NcDetectCloseHandle(void* Handle) {
    DetectHandle* Wrapper = FindLiveHandle(Handle);
    if (Wrapper == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    UnlinkLiveHandle(Wrapper);
    DetectAdapters[Wrapper->FamilyIndex].CloseHandleHandler(Wrapper->FamilyHandle);
    DetectFreeHeap(Wrapper);
    return NO_ERROR;
}

TARQDET_API uint32_t NCDETECT_CALL NcDetectQueryCfg(void* Handle, WideChar* Buffer,
                                                    int32_t BufferSize) {
    DetectHandle* Wrapper = FindLiveHandle(Handle);
    if (Wrapper == nullptr || BufferMissing(Buffer, BufferSize)) {
        return ERROR_INVALID_PARAMETER;
    }
    return DetectAdapters[Wrapper->FamilyIndex].QueryCfgHandler(Wrapper->FamilyHandle, Buffer,
                                                                BufferSize);
}

TARQDET_API uint32_t NCDETECT_CALL NcDetectVerifyCfg(void* Handle, const WideChar* Configuration) {
    DetectHandle* Wrapper = FindLiveHandle(Handle);
    if (Wrapper == nullptr || Configuration == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    return DetectAdapters[Wrapper->FamilyIndex].VerifyCfgHandler(Wrapper->FamilyHandle,
                                                                 Configuration);
}

TARQDET_API uint32_t NCDETECT_CALL NcDetectQueryMask(int32_t NetcardId, WideChar* Buffer,
                                                     int32_t BufferSize) {
    RoutedCode Route = {};
    uint32_t Status = RouteTypeCode(NetcardId, &Route);
    if (Status != NO_ERROR) {
        return Status;
    }
    if (BufferMissing(Buffer, BufferSize)) {
        return ERROR_INVALID_PARAMETER;
    }
    return DetectAdapters[Route.FamilyIndex].QueryMaskHandler(Route.LocalCode, Buffer, BufferSize);
}

TARQDET_API uint32_t NCDETECT_CALL NcDetectParamRange(int32_t NetcardId, const WideChar* Parameter,
                                                      int32_t* Values, int32_t* Count) {
    RoutedCode Route = {};
    uint32_t Status = RouteTypeCode(NetcardId, &Route);
    if (Status != NO_ERROR) {
        return Status;
    }
    if (Parameter == nullptr || Count == nullptr || BufferMissing(Values, *Count)) {
        return ERROR_INVALID_PARAMETER;
    }
    return DetectAdapters[Route.FamilyIndex].ParamRangeHandler(Route.LocalCode, Parameter, Values,
                                                               Count);
}

TARQDET_API uint32_t NCDETECT_CALL NcDetectQueryParameterName(const WideChar* Parameter,
                                                              WideChar* Buffer,
                                                              int32_t BufferSize) {
    if (Parameter == nullptr || BufferMissing(Buffer, BufferSize)) {
        return ERROR_INVALID_PARAMETER;
    }
    for (uint32_t Row = 0; Row < DetectAdapterCount; Row++) {
        if (DetectAdapters[Row].QueryParameterNameHandler(Parameter, Buffer, BufferSize) ==
            NO_ERROR) {
            return NO_ERROR;
        }
    }
    return ERROR_INVALID_PARAMETER;
}

TARQDET_API uint32_t NCDETECT_CALL NcDetectResourceClaim(uint32_t InterfaceType, uint32_t BusNumber,
                                                         uint32_t ResourceKind, uint32_t Start,
                                                         uint32_t Length, uint32_t Attributes,
                                                         uint32_t KeepClaim) {
    // Ends are computed in 64 bits: a range near the top of the 32-bit space must not wrap
    // around and slip past a kept range it overlaps.
    const uint64_t NewEnd = static_cast<uint64_t>(Start) + Length;
    for (uint32_t Index = 0; Index < NumberOfResources; Index++) {
        const ResourceRecord* Kept = &ResourceList[Index];
        if (Kept->InterfaceType != InterfaceType || Kept->BusNumber != BusNumber ||
            Kept->ResourceKind != ResourceKind) {
            continue;
        }
        if (Start < Kept->Start) {
            if (NewEnd > Kept->Start) {
                return ERROR_SHARING_VIOLATION;
            }
        } else if (Start == Kept->Start) {
            return ERROR_SHARING_VIOLATION;
        } else if (static_cast<uint64_t>(Kept->Start) + Kept->Length > Start) {
            return ERROR_SHARING_VIOLATION;
        }
    }

    if (NumberOfResources == NumberOfAllocatedResourceSlots) {
        // A failed growth leaves the registry exactly as it was and calls nobody.
        const uint64_t Slots =
            static_cast<uint64_t>(NumberOfAllocatedResourceSlots) + RESOURCE_SLOT_GROWTH;
        const uint64_t Bytes = Slots * sizeof(ResourceRecord);
        if (Bytes > UINT32_MAX) {
            return ERROR_NOT_ENOUGH_MEMORY;
        }
        ResourceRecord* Grown =
            static_cast<ResourceRecord*>(DetectAllocateHeap(static_cast<uint32_t>(Bytes)));
        if (Grown == nullptr) {
            return ERROR_NOT_ENOUGH_MEMORY;
        }
        for (uint32_t Index = 0; Index < NumberOfAllocatedResourceSlots; Index++) {
            Grown[Index] = ResourceList[Index];
        }
        NumberOfAllocatedResourceSlots += RESOURCE_SLOT_GROWTH;
        DetectFreeHeap(ResourceList);
        ResourceList = Grown;
    }

    ResourceRecord* Record = &ResourceList[NumberOfResources];
    Record->InterfaceType = InterfaceType;
    Record->BusNumber = BusNumber;
    Record->ResourceKind = ResourceKind;
    Record->Start = Start;
    Record->Length = Length;
    Record->Attributes = Attributes;

    uint32_t Status = DetectClaimResource(NumberOfResources + 1, ResourceList);
    if (Status == STATUS_CONFLICTING_ADDRESSES) {
        DetectClaimResource(NumberOfResources, ResourceList);
        return ERROR_SHARING_VIOLATION;
    }
    if (Status != NO_ERROR) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    if (KeepClaim != 0) {
        NumberOfResources++;
    } else {
        DetectClaimResource(NumberOfResources, ResourceList);
    }
    return NO_ERROR;
}

}  // extern "C"

// ---------------------------------------------------------------------------------------------
// Attach and detach.

bool NcDetectInitialInit(void* /*Module*/, uint32_t Reason, void* /*Reserved*/) {
    if (Reason == 0) {
        if (NumberOfAllocatedResourceSlots != 0) {
            DetectFreeHeap(ResourceList);
        }
        // Back to empty, so that a second detach finds nothing to free.
        ResourceList = nullptr;
        NumberOfResources = 0;
        NumberOfAllocatedResourceSlots = 0;
        return true;
    }
    uint32_t Total = 0;
    for (uint32_t Row = 0; Row < DetectAdapterCount; Row++) {
        int32_t Types = 0;
        while (DetectAdapters[Row].IdentifyHandler(1000 + 100 * Types, nullptr, 0) !=
               ERROR_NO_MORE_ITEMS) {
            Types++;
        }
        DetectAdapters[Row].TypeCount = Types;
        Total += static_cast<uint32_t>(Types);
    }
    return Total <= 65535;
}
