// The Tarquel adapter family: the catalogue of the two adapter types, the probe of a candidate
// base pair (window test, controller recognition, IRQ/DMA readout), the search over the pairs,
// the family's handles, and the configuration lists.
#include "kavadp.h"

// ---------------------------------------------------------------------------------------------
// Catalogue.

// Each mask is stored with spaces between its strings and two 0 characters at the end; the
// first identification call turns the spaces into terminators once, which makes it the
// multi-string the caller receives.
static WideChar Doze16Mask[34] = u"IOADDR 1 100 IRQ 1 100 DMA 1 100\0";
static WideChar Vodu32Mask[34] = u"IOADDR 1 100 IRQ 1 100 DMA 1 100\0";

const AdapterTypeEntry AdapterTypeTable[KAV_TYPE_COUNT] = {
    {KAV_TYPE_DOZE16, u"DOZE16", Doze16Mask, DOZE16FirstNext, 500},
    {KAV_TYPE_VODU32, u"VODU32", Vodu32Mask, VODU32FirstNext, 500},
};

bool KavAdpFirstTime = true;

// Callers show the lists in the order given here: the VODU32's IRQ 7 last and its DMA channels
// falling are meant so.  Do not sort them.
static const int32_t Doze16IrqValues[] = {2, 3, 5, 7, 10, 11, 12, 13};
static const int32_t Vodu32IrqValues[] = {2, 3, 5, 10, 11, 14, 15, 7};
static const int32_t Doze16DmaValues[] = {5, 6, 7, 0};
static const int32_t Vodu32DmaValues[] = {7, 6, 5, 3, 1, 0};
static const int32_t Doze16IoAddrValues[] = {0xA20, 0xA24, 0xA50, 0xA54};
static const int32_t Vodu32IoAddrValues[] = {0xA20,  0xA24,  0xA50,  0xA54,
                                             0x1A20, 0x1A24, 0x1A50, 0x1A54};

#define COUNT_OF(Array) static_cast<int32_t>(sizeof(Array) / sizeof((Array)[0]))

static const AdapterTypeEntry* FindAdapterType(int32_t Code) {
    for (int32_t Row = 0; Row < KAV_TYPE_COUNT; Row++) {
        if (AdapterTypeTable[Row].TypeCode == Code) {
            return &AdapterTypeTable[Row];
        }
    }
    return nullptr;
}

// Exact comparison of two wide strings, terminators included.
static bool SameName(const WideChar* Left, const WideChar* Right) {
    int32_t Index = 0;
    while (Left[Index] == Right[Index]) {
        if (Left[Index] == 0) {
            return true;
        }
        Index++;
    }
    return false;
}

static void CopyWide(WideChar* Out, const WideChar* In, int32_t Count) {
    for (int32_t Index = 0; Index < Count; Index++) {
        Out[Index] = In[Index];
    }
}

static void ConvertMasks() {
    KavAdpFirstTime = false;
    for (int32_t Row = 0; Row < KAV_TYPE_COUNT; Row++) {
        WideChar* Mask = AdapterTypeTable[Row].ParameterMask;
        // Position 0 is never looked at: both masks begin with the letter I.
        for (int32_t Position = UnicodeStrLen(Mask); Position >= 1; Position--) {
            if (Mask[Position] == u' ') {
                Mask[Position] = 0;
            }
        }
    }
}

uint32_t KavAdpIdentifyHandler(int32_t Code, WideChar* Buffer, int32_t BufferSize) {
    if (KavAdpFirstTime) {
        ConvertMasks();
    }
    int32_t Item = Code % 100;
    int32_t Base = Code - Item;
    // The end of the types is told before anything else, buffer or not: attach counts the types
    // by calling with no buffer until this answer comes.
    if (Base / 100 - 10 >= KAV_TYPE_COUNT) {
        return ERROR_NO_MORE_ITEMS;
    }
    const AdapterTypeEntry* Type = FindAdapterType(Base);
    if (Type == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    if (Item == 0) {
        int32_t Size = UnicodeStrLen(Type->OptionName) + 1;
        if (Size > BufferSize) {
            return ERROR_INSUFFICIENT_BUFFER;
        }
        CopyWide(Buffer, Type->OptionName, Size);
        return NO_ERROR;
    }
    if (Item == 3) {
        // "500" takes 4 characters with its terminator, but 5 is asked for: callers rely on it.
        if (BufferSize < 5) {
            return ERROR_INSUFFICIENT_BUFFER;
        }
        DetectFormat(Buffer, BufferSize, u"%d", static_cast<uint32_t>(Type->Item3Value));
        return NO_ERROR;
    }
    return ERROR_INVALID_PARAMETER;
}

uint32_t KavAdpQueryMaskHandler(int32_t Code, WideChar* Buffer, int32_t BufferSize) {
    const AdapterTypeEntry* Type = FindAdapterType(Code);
    if (Type == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    const WideChar* Mask = Type->ParameterMask;
    int32_t Size = 0;
    while (!(Mask[Size] == 0 && Mask[Size + 1] == 0)) {
        Size++;
    }
    Size += 2;
    if (Size > BufferSize) {
        return ERROR_INSUFFICIENT_BUFFER;
    }
    CopyWide(Buffer, Mask, Size);
    return NO_ERROR;
}

// Writes a value list when the array has room for all of it; otherwise the count becomes 0.
static uint32_t AnswerValues(const int32_t* List, int32_t Length, int32_t* Values, int32_t* Count) {
    if (*Count < Length) {
        *Count = 0;
        return ERROR_INSUFFICIENT_BUFFER;
    }
    for (int32_t Index = 0; Index < Length; Index++) {
        Values[Index] = List[Index];
    }
    *Count = Length;
    return NO_ERROR;
}

uint32_t KavAdpParamRangeHandler(int32_t Code, const WideChar* Parameter, int32_t* Values,
                                 int32_t* Count) {
    if (SameName(Parameter, IrqString)) {
        // The room test comes before the type test for IRQ, so an unknown type with room for
        // fewer than 8 values hears ERROR_INSUFFICIENT_BUFFER; callers expect that order.
        if (*Count < 8) {
            *Count = 0;
            return ERROR_INSUFFICIENT_BUFFER;
        }
        if (Code == KAV_TYPE_DOZE16) {
            return AnswerValues(Doze16IrqValues, COUNT_OF(Doze16IrqValues), Values, Count);
        }
        if (Code == KAV_TYPE_VODU32) {
            return AnswerValues(Vodu32IrqValues, COUNT_OF(Vodu32IrqValues), Values, Count);
        }
        *Count = 0;
        return ERROR_INVALID_PARAMETER;
    }
    bool Dma = SameName(Parameter, DMAString);
    if (!Dma && !SameName(Parameter, IoAddrString)) {
        return ERROR_INVALID_PARAMETER;
    }
    if (Code == KAV_TYPE_DOZE16) {
        return Dma ? AnswerValues(Doze16DmaValues, COUNT_OF(Doze16DmaValues), Values, Count)
                   : AnswerValues(Doze16IoAddrValues, COUNT_OF(Doze16IoAddrValues), Values, Count);
    }
    if (Code == KAV_TYPE_VODU32) {
        return Dma ? AnswerValues(Vodu32DmaValues, COUNT_OF(Vodu32DmaValues), Values, Count)
                   : AnswerValues(Vodu32IoAddrValues, COUNT_OF(Vodu32IoAddrValues), Values, Count);
    }
    *Count = 0;
    return ERROR_INVALID_PARAMETER;
}

uint32_t KavAdpQueryParameterNameHandler(const WideChar* Parameter, WideChar* Buffer,
                                         int32_t BufferSize) {
    if (!SameName(Parameter, DMAString)) {
        return ERROR_INVALID_PARAMETER;
    }
    // The caller's size is held against the display name's size in bytes, although it counts
    // characters, so 10 to 19 are refused: callers rely on this test as it is.
    int32_t Characters = UnicodeStrLen(DispDMAString) + 1;
    int32_t Bytes = Characters * static_cast<int32_t>(sizeof(WideChar));
    if (Bytes > BufferSize) {
        return ERROR_INSUFFICIENT_BUFFER;
    }
    CopyWide(Buffer, DispDMAString, Characters);
    return NO_ERROR;
}

// ---------------------------------------------------------------------------------------------
// Port access.  Every byte starts defined, so a read that fails leaves the value an empty ISA
// bus would give rather than stack garbage.

static uint8_t ReadPort(const ProbeRecord* Probe, uint32_t Port) {
    uint8_t Value = 0xFF;
    DetectReadPortUchar(Probe->InterfaceType, Probe->BusNumber, Port, &Value);
    return Value;
}

static void WritePort(const ProbeRecord* Probe, uint32_t Port, uint8_t Value) {
    DetectWritePortUchar(Probe->InterfaceType, Probe->BusNumber, Port, Value);
}

// A 16-bit window word: the even port gives the low byte, the next port the high byte.  The
// window test reads 34 words per pair, so the word is read in line where it is used: the two
// platform calls and nothing else, no call of its own with registers to save around them.
static inline uint16_t ReadWindowWord(const ProbeRecord* Probe, uint32_t Offset) {
    const uint32_t Port = static_cast<uint32_t>(Probe->WindowBase) + Offset;
    const uint8_t Low = ReadPort(Probe, Port);
    const uint8_t High = ReadPort(Probe, Port + 1);
    return static_cast<uint16_t>(Low | (High << 8));
}

// ---------------------------------------------------------------------------------------------
// Window test.  The window's word at offset 4 is a counter that advances by 2 on every read,
// offset 10 mirrors it, and the words at 0 and 2 agree.  The counter is a free-running 16-bit
// register, so its step is measured in 16 bits: 0xFFFE to 0x0000 is a step of 2 like any other.

bool LocateAdapter(ProbeRecord* Probe) {
    uint16_t First = ReadWindowWord(Probe, 4);
    if ((First & 1) != 0) {
        return false;
    }
    (void)ReadWindowWord(Probe, 2);
    uint32_t Previous = First;
    for (int Iteration = 0; Iteration < 8; Iteration++) {
        uint32_t Counter = ReadWindowWord(Probe, 4);
        if (static_cast<uint16_t>(Counter - Previous) != 2) {
            return false;
        }
        uint32_t Mirror = ReadWindowWord(Probe, 10);
        if (Mirror != Counter) {
            return false;
        }
        Previous = Mirror;
        uint16_t Word0 = ReadWindowWord(Probe, 0);
        uint16_t Word2 = ReadWindowWord(Probe, 2);
        if (Word0 != Word2) {
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Controller recognition.

// Count-down write-back test of one register: writes the reference byte XOR a falling mask and
// rebuilds the reference from each read-back, so bits outside Compared (bit 6 of the three-bit
// tests) may drift.  The register always gets its saved byte back.
static bool CountDownTest(const ProbeRecord* Probe, uint32_t Port, uint8_t Iterations, bool SixBit,
                          uint8_t Compared, uint8_t* Saved) {
    uint8_t Original = ReadPort(Probe, Port);
    *Saved = Original;
    uint8_t Start = SixBit ? static_cast<uint8_t>(Original & 0x3F) : Original;
    uint8_t Reference = Start;
    if (SixBit) {
        WritePort(Probe, Port, Reference);
    }
    bool Passed = true;
    for (uint8_t Mask = Iterations; Mask >= 1; Mask--) {
        WritePort(Probe, Port, static_cast<uint8_t>(Reference ^ Mask));
        uint8_t ReadBack = ReadPort(Probe, Port);
        Reference = static_cast<uint8_t>(ReadBack ^ Mask);
        if (((Reference ^ Start) & Compared) != 0) {
            Passed = false;
            break;
        }
    }
    WritePort(Probe, Port, Original);
    return Passed;
}

// The identification nibbles 9, 2, 4, 6 in any rotation.
static bool IdentificationMatches(uint16_t Value) {
    for (int Rotation = 0; Rotation < 4; Rotation++) {
        if (Value == 0x9246) {
            return true;
        }
        Value = static_cast<uint16_t>((Value << 4) | (Value >> 12));
    }
    return false;
}

bool RecognizeAdapter(ProbeRecord* Probe) {
    const uint32_t Base = Probe->IoBase;
    Probe->VariantFlag = 0;

    uint16_t Identification = 0;
    for (int Read = 0; Read < 4; Read++) {
        Identification =
            static_cast<uint16_t>((Identification << 4) | (ReadPort(Probe, Base + 2) >> 4));
    }
    if (IdentificationMatches(Identification)) {
        Probe->IoBase = static_cast<uint16_t>(Base + 2);
        Probe->Variant = 4;
        return true;
    }

    uint8_t Saved = 0;
    if (CountDownTest(Probe, Base + 3, 7, false, 0xBF, &Saved)) {
        Probe->IoBase = static_cast<uint16_t>(Base + 2);
        Probe->Variant = 1;
        return true;
    }

    if (CountDownTest(Probe, Base + 2, 0x3F, true, 0xFF, &Saved)) {
        uint8_t Status = ReadPort(Probe, Base + 3);
        bool Stable = true;
        for (int Read = 0; Read < 10; Read++) {
            if (ReadPort(Probe, Base + 3) != Status) {
                Stable = false;
            }
        }
        if (!Stable) {
            return false;
        }
        if ((Status & 0x06) == 0) {
            Probe->Variant = 5;
            Probe->VariantFlag = 1;
            return true;
        }
        if ((Status & 0x04) != 0) {
            Probe->Variant = 0;
            return true;
        }
    }

    uint8_t Saved1 = 0;
    if (!CountDownTest(Probe, Base + 1, 7, false, 0xBF, &Saved1)) {
        return false;
    }
    const uint8_t Toggled = static_cast<uint8_t>(Saved1 ^ 0x40);
    uint8_t Write = Toggled;
    bool AllPassed = true;
    for (int Iteration = 1; Iteration <= 8; Iteration++) {
        WritePort(Probe, Base + 1, Write);
        uint8_t ReadBack = ReadPort(Probe, Base + 1);
        uint8_t Expected = (Iteration % 2 == 1) ? Toggled : Saved1;
        if (ReadBack != Expected) {
            AllPassed = false;
            break;
        }
        Write = static_cast<uint8_t>(ReadBack ^ 0x40);
    }
    WritePort(Probe, Base + 1, Saved1);
    if (AllPassed) {
        Probe->Variant = 2;
        Probe->VariantFlag = 1;
        return true;
    }
    // Bit 6 of this register does not hold: leave it cleared.
    WritePort(Probe, Base + 1, static_cast<uint8_t>(Saved1 & 0xBF));
    Probe->Variant = 3;
    Probe->VariantFlag = 2;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Configuration readout.

static const uint32_t Variant123IrqTable[4] = {9, 3, 10, 11};
static const uint32_t Variant4IrqTable[8] = {9, 10, 11, 12, 15, 3, 5, 7};
static const uint32_t Variant4DmaTable[8] = {5, 6, 7, 0, 1, 3, 255, 255};
static const uint32_t Config32IrqTable[8] = {3, 5, 7, 9, 10, 11, 14, 15};
static const uint32_t Config32DmaTable[8] = {0, 1, 3, 5, 6, 7, 255, 255};

bool AiGetConfig16(ProbeRecord* Probe) {
    const uint32_t Io = Probe->IoBase;
    if (Probe->Variant >= 1 && Probe->Variant <= 3) {
        uint8_t Setup0 = ReadPort(Probe, Io);
        uint8_t Setup1 = ReadPort(Probe, Io + 1);
        Probe->Irq = Variant123IrqTable[Setup0 & 3];
        if (Probe->VariantFlag != 0) {
            Probe->Dma = 0;
            return true;
        }
        Probe->Dma = ((Setup1 >> 4) & 3u) + 5;
        uint16_t Word8 = ReadWindowWord(Probe, 8);
        if (Probe->Dma == 8 || (Word8 & 0x02) != 0) {
            Probe->Dma = 0;
        }
        return true;
    }
    if (Probe->Variant == 4) {
        // Index port at Io, data port at Io + 1.
        WritePort(Probe, Io, 6);
        uint8_t Register6 = ReadPort(Probe, Io + 1);
        WritePort(Probe, Io + 1, static_cast<uint8_t>(Register6 | 0x20));
        uint8_t Select = 2;
        if ((Register6 & 0x80) == 0) {
            WritePort(Probe, Io, 5);
            uint8_t Register5 = ReadPort(Probe, Io + 1);
            Select = (Register5 & 0x01) != 0 ? 2 : 0;
        }
        WritePort(Probe, Io, Select);
        uint8_t Config = ReadPort(Probe, Io + 1);
        Probe->Irq = Variant4IrqTable[Config & 7];
        Probe->Dma = Variant4DmaTable[(Config >> 3) & 7];
        if (Probe->Dma == 255 || (Register6 & 0x40) != 0) {
            Probe->Dma = 0;
        }
        WritePort(Probe, Io, static_cast<uint8_t>(Select + 1));
        (void)ReadPort(Probe, Io + 1);
        return true;
    }
    return false;
}

bool AiGetConfig32(ProbeRecord* Probe) {
    if (Probe->Variant != 5) {
        return false;
    }
    const uint32_t Io = Probe->IoBase;
    uint8_t Config = ReadPort(Probe, Io + 1);
    Probe->Irq = Config32IrqTable[Config & 7];
    // Unlike Variant 4, 255 stays: it is the VODU32's reserved setting and is reported as such.
    Probe->Dma = Config32DmaTable[(Config >> 3) & 7];
    (void)ReadPort(Probe, Io + 3);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Probe of one candidate pair.  Nothing of the pair is touched unless the platform says both
// ranges are free; nothing is claimed.

bool KavCheckAdapterAt(AdapterInfo* Info, uint32_t FirstBase, uint32_t SecondBase,
                       uint32_t TypeFlag) {
    if (DetectCheckPortUsage(Info->InterfaceType, Info->BusNumber, FirstBase, 4) != 0) {
        return false;
    }
    if (DetectCheckPortUsage(Info->InterfaceType, Info->BusNumber, SecondBase, 16) != 0) {
        return false;
    }
    ProbeRecord Probe = {};
    Probe.WindowBase = static_cast<uint16_t>(SecondBase);
    Probe.IoBase = static_cast<uint16_t>(FirstBase);
    Probe.InterfaceType = Info->InterfaceType;
    Probe.BusNumber = Info->BusNumber;
    if (!LocateAdapter(&Probe) || !RecognizeAdapter(&Probe)) {
        return false;
    }
    bool ReadOut = TypeFlag != 0 ? AiGetConfig32(&Probe) : AiGetConfig16(&Probe);
    if (!ReadOut) {
        return false;
    }
    Info->TypeCode = TypeFlag != 0 ? KAV_TYPE_VODU32 : KAV_TYPE_DOZE16;
    Info->IoBase = FirstBase;
    Info->Irq = static_cast<uint8_t>(Probe.Irq);
    Info->Dma = static_cast<uint8_t>(Probe.Dma);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Search and handles.

const KavBasePair KavIOBases[KAV_PAIR_COUNT] = {
    {0x0A20, 0x0A30}, {0x0A24, 0x0A40}, {0x0A50, 0x0A60}, {0x0A54, 0x0A70},
    {0x1A20, 0x1A30}, {0x1A24, 0x1A40}, {0x1A50, 0x1A60}, {0x1A54, 0x1A70},
};

AdapterInfo TokenArea[KAV_PAIR_COUNT] = {};
int32_t searchindex = 0;

// An unsupported bus gets three answers: the search finds nothing (NO_ERROR, confidence 0), a
// handle cannot be made or queried (ERROR_INVALID_PARAMETER), a verification fails
// (ERROR_INVALID_DATA).  Each is what the caller of that export checks for.
static bool SupportedBus(uint32_t InterfaceType) {
    return InterfaceType == INTERFACE_ISA || InterfaceType == INTERFACE_EISA;
}

// One cursor serves both types: a search goes on from the pair after the last one probed.
static uint32_t SearchPairs(int32_t Limit, uint32_t TypeFlag, uint32_t InterfaceType,
                            uint32_t BusNumber, uint32_t First, uint32_t* Token,
                            uint32_t* Confidence) {
    if (First != 0) {
        searchindex = 0;
    }
    while (searchindex < Limit) {
        int32_t Index = searchindex;
        TokenArea[Index].InterfaceType = InterfaceType;
        TokenArea[Index].BusNumber = BusNumber;
        bool Found = KavCheckAdapterAt(&TokenArea[Index], KavIOBases[Index].FirstBase,
                                       KavIOBases[Index].SecondBase, TypeFlag);
        searchindex = Index + 1;
        if (Found) {
            *Token = static_cast<uint32_t>(Index);
            *Confidence = 100;
            return NO_ERROR;
        }
    }
    *Confidence = 0;
    return NO_ERROR;
}

uint32_t DOZE16FirstNext(uint32_t /*RowIndex*/, uint32_t InterfaceType, uint32_t BusNumber,
                         uint32_t First, uint32_t* Token, uint32_t* Confidence) {
    return SearchPairs(4, 0, InterfaceType, BusNumber, First, Token, Confidence);
}

uint32_t VODU32FirstNext(uint32_t /*RowIndex*/, uint32_t InterfaceType, uint32_t BusNumber,
                         uint32_t First, uint32_t* Token, uint32_t* Confidence) {
    return SearchPairs(8, 1, InterfaceType, BusNumber, First, Token, Confidence);
}

uint32_t KavAdpFirstNextHandler(int32_t Code, uint32_t InterfaceType, uint32_t BusNumber,
                                uint32_t First, uint32_t* Token, uint32_t* Confidence) {
    if (!SupportedBus(InterfaceType)) {
        *Confidence = 0;
        return NO_ERROR;
    }
    const AdapterTypeEntry* Type = FindAdapterType(Code);
    if (Type == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    return Type->SearchRoutine(static_cast<uint32_t>(Type - AdapterTypeTable), InterfaceType,
                               BusNumber, First, Token, Confidence);
}

uint32_t KavAdpOpenHandleHandler(uint32_t FamilyToken, void** Handle) {
    // Searches hand out tokens 0 to 7 only; anything else would read outside the token area.
    if (FamilyToken >= KAV_PAIR_COUNT) {
        return ERROR_INVALID_PARAMETER;
    }
    AdapterInfo* Info = static_cast<AdapterInfo*>(DetectAllocateHeap(sizeof(AdapterInfo)));
    if (Info == nullptr) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    const AdapterInfo* Found = &TokenArea[FamilyToken];
    Info->TypeCode = Found->TypeCode;
    Info->InterfaceType = Found->InterfaceType;
    Info->BusNumber = Found->BusNumber;
    Info->IoBase = Found->IoBase;
    Info->Irq = Found->Irq;
    Info->Dma = Found->Dma;
    *Handle = Info;
    return NO_ERROR;
}

uint32_t KavAdpCreateHandleHandler(int32_t Code, uint32_t InterfaceType, uint32_t BusNumber,
                                   void** Handle) {
    if (!SupportedBus(InterfaceType) || FindAdapterType(Code) == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    AdapterInfo* Info = static_cast<AdapterInfo*>(DetectAllocateHeap(sizeof(AdapterInfo)));
    if (Info == nullptr) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    Info->TypeCode = static_cast<uint32_t>(Code);
    Info->InterfaceType = InterfaceType;
    Info->BusNumber = BusNumber;
    Info->IoBase = 0;
    Info->Irq = 0;
    Info->Dma = 0;
    *Handle = Info;
    return NO_ERROR;
}

uint32_t KavAdpCloseHandleHandler(void* Handle) {
    DetectFreeHeap(Handle);
    return NO_ERROR;
}

// ---------------------------------------------------------------------------------------------
// Configuration lists: "IOADDR", base, "IRQ", irq, "DMA", dma, then the 0 that ends the list.

// Writes a name and its terminator when Room holds it.
static bool PutName(WideChar** Out, int32_t* Room, const WideChar* Name) {
    int32_t Size = UnicodeStrLen(Name) + 1;
    if (*Room < Size) {
        return false;
    }
    CopyWide(*Out, Name, Size);
    *Out += Size;
    *Room -= Size;
    return true;
}

// Writes a formatted value and its terminator when Room is at least Least and holds the text.
static bool PutValue(WideChar** Out, int32_t* Room, int32_t Least, const WideChar* Format,
                     uint32_t Value) {
    int32_t Length = DetectFormatLength(Format, Value);
    if (*Room < Least || *Room < Length + 1) {
        return false;
    }
    int32_t Written = DetectFormat(*Out, *Room, Format, Value);
    if (Written < 0) {
        return false;
    }
    *Out += Written + 1;
    *Room -= Written + 1;
    return true;
}

uint32_t KavAdpQueryCfgHandler(void* Handle, WideChar* Buffer, int32_t BufferSize) {
    const AdapterInfo* Info = static_cast<const AdapterInfo*>(Handle);
    if (!SupportedBus(Info->InterfaceType)) {
        return ERROR_INVALID_PARAMETER;
    }
    WideChar* Out = Buffer;
    int32_t Room = BufferSize;
    // The least room of 6 and 3 is more than "0x0" or "0" needs: callers rely on it.
    if (!PutName(&Out, &Room, IoAddrString) || !PutValue(&Out, &Room, 6, u"0x%x", Info->IoBase) ||
        !PutName(&Out, &Room, IrqString) || !PutValue(&Out, &Room, 3, u"%d", Info->Irq) ||
        !PutName(&Out, &Room, DMAString) || !PutValue(&Out, &Room, 3, u"%d", Info->Dma)) {
        return ERROR_INSUFFICIENT_BUFFER;
    }
    if (Room < 1) {
        return ERROR_INSUFFICIENT_BUFFER;
    }
    *Out = 0;
    return NO_ERROR;
}

// The value of one digit character, or 16 for a character that is no hexadecimal digit.
static uint32_t DigitValue(WideChar Character) {
    if (Character >= u'0' && Character <= u'9') {
        return static_cast<uint32_t>(Character - u'0');
    }
    if (Character >= u'a' && Character <= u'f') {
        return static_cast<uint32_t>(Character - u'a') + 10;
    }
    if (Character >= u'A' && Character <= u'F') {
        return static_cast<uint32_t>(Character - u'A') + 10;
    }
    return 16;
}

// Whether the number that ScanForNumber reads from Text is at most Largest.  ScanForNumber keeps
// only the low 32 bits of a longer number, so "4294969888" would pass for 0xA20 and "266" for
// IRQ 10; this walks the same digits and stops as soon as the number is past Largest, so that
// nothing here can overflow either.  Leading zeros add nothing.
static bool NumberFits(const WideChar* Text, uint32_t Largest) {
    while (*Text == u' ') {
        Text++;
    }
    uint32_t Radix = 10;
    if (Text[0] == u'0' && Text[1] == u'x') {
        Radix = 16;
        Text += 2;
    }
    uint32_t Number = 0;
    for (; DigitValue(*Text) < Radix; Text++) {
        uint32_t Digit = DigitValue(*Text);
        if (Number > (Largest - Digit) / Radix) {
            return false;
        }
        Number = Number * Radix + Digit;
    }
    return true;
}

// The value string that follows Name in the list, or null when the list has no such name.  A
// name that is the list's last string has the empty string (the list's end marker) as its value.
static const WideChar* FindListValue(const WideChar* List, const WideChar* Name) {
    const WideChar* Entry = FindParameterString(List, Name);
    return Entry == nullptr ? nullptr : Entry + UnicodeStrLen(Entry) + 1;
}

// Reads a value string: false when it holds no number or a number above Largest.
static bool ReadListValue(const WideChar* Text, uint32_t Largest, uint32_t* Value) {
    uint8_t Found = 0;
    ScanForNumber(Text, Value, &Found);
    return Found != 0 && NumberFits(Text, Largest);
}

uint32_t KavAdpVerifyCfgHandler(void* Handle, const WideChar* Configuration) {
    AdapterInfo* Info = static_cast<AdapterInfo*>(Handle);
    if (!SupportedBus(Info->InterfaceType)) {
        return ERROR_INVALID_DATA;
    }
    // Every value is read, and held against what its field can hold, before any port access.
    const WideChar* IoAddrText = FindListValue(Configuration, IoAddrString);
    uint32_t IoAddr = 0;
    if (IoAddrText == nullptr || !ReadListValue(IoAddrText, 0xFFFFFFFFu, &IoAddr)) {
        return ERROR_INVALID_DATA;
    }
    const WideChar* IrqText = FindListValue(Configuration, IrqString);
    uint32_t Irq = 0;
    if (IrqText == nullptr || !ReadListValue(IrqText, 255, &Irq)) {
        return ERROR_INVALID_DATA;
    }
    const WideChar* DmaText = FindListValue(Configuration, DMAString);
    uint32_t Dma = 0;
    if (DmaText != nullptr && !ReadListValue(DmaText, 255, &Dma)) {
        return ERROR_INVALID_DATA;
    }

    if (Info->IoBase == 0) {
        int32_t Pair = 0;
        while (Pair < KAV_PAIR_COUNT && KavIOBases[Pair].FirstBase != IoAddr) {
            Pair++;
        }
        if (Pair == KAV_PAIR_COUNT) {
            return ERROR_INVALID_DATA;
        }
        // The VODU32 is tried first, whatever type the handle was made for, and the DOZE16 only
        // at the four pairs its search covers.
        const KavBasePair* Bases = &KavIOBases[Pair];
        if (!KavCheckAdapterAt(Info, Bases->FirstBase, Bases->SecondBase, 1)) {
            if (Pair >= 4 || !KavCheckAdapterAt(Info, Bases->FirstBase, Bases->SecondBase, 0)) {
                return ERROR_INVALID_DATA;
            }
        }
    }

    if (Info->IoBase != IoAddr || Info->Irq != Irq || (DmaText != nullptr && Info->Dma != Dma)) {
        return ERROR_INVALID_DATA;
    }
    return NO_ERROR;
}
