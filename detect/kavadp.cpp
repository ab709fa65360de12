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
// The register map, as the probe sees it.
//
// A candidate pair gives two bases: B, the first, starts the controller's 4-port range, and WB,
// the second, the 16-port window.  The window is read as 16-bit words: W(n) is the byte at WB+n
// (low) and the byte at WB+n+1 (high).
static const uint32_t ControllerPorts = 4;
static const uint32_t WindowPorts = 16;

static const uint32_t WindowW0 = 0;          // W(0): equals W(2) on every reading
static const uint32_t WindowW2 = 2;          // W(2)
static const uint32_t WindowW4Counter = 4;   // W(4): advances by 2 on every reading, always even
static const uint32_t WindowW8 = 8;          // W(8): bit 1 takes a Variant 1 DMA channel off
static const uint32_t WindowW10Mirror = 10;  // W(10): the value W(4) read last
static const uint32_t WindowCounterStep = 2;
static const int WindowReadings = 8;  // of W(4) after the first
static const uint16_t WindowCounterOdd = 0x0001;
static const uint16_t WindowW8DmaOff = 0x0002;

// Recognition, at ports from B.  B+2 gives the identification nibbles in its high four bits; on
// the other parts it is the six-bit register.  B+3 and B+1 carry the three-bit registers, whose
// bit 6 may change on its own, and B+3 the status byte of the six-bit parts.
static const uint32_t IdentificationPortB2 = 2;
static const uint32_t SixBitRegisterB2 = 2;
static const uint32_t ThreeBitRegisterB3 = 3;
static const uint32_t StatusPortB3 = 3;
static const uint32_t ThreeBitRegisterB1 = 1;
static const uint32_t IndexPortB2 = 2;                 // where Variant 4's readout works from
static const uint32_t SetupPortB2 = 2;                 // where Variant 1's readout works from
static const uint16_t IdentificationNibbles = 0x9246;  // 9, 2, 4, 6 from the first read on
static const int IdentificationReads = 4;
static const int IdentificationShift = 4;  // the nibble is in bits 4-7
static const uint8_t ThreeBitMasks = 7;    // the count-down masks 7 down to 1
static const uint8_t SixBitMasks = 0x3F;   // 0x3F down to 1; the six bits the register holds
static const uint8_t RegisterBit6 = 0x40;
static const uint8_t AllButBit6 = 0xBF;
static const uint8_t AllBits = 0xFF;
static const int StabilityReads = 10;         // after the first read of the status byte
static const uint8_t StatusBits1And2 = 0x06;  // both clear: Variant 5
static const uint8_t StatusBit2 = 0x04;       // set: Variant 0
static const int ToggleIterations = 8;

// Readout, at ports from IO, the I/O base as recognition leaves it: B+2 for Variants 1 and 4, B
// for the others.  Variants 1 to 3 keep their setup bytes S0 and S1 at IO and IO+1: the IRQ field
// in bits 0-1 of S0, the Variant 1 DMA field in bits 4-5 of S1 (channels 5 to 7, 3 for none).
static const uint32_t SetupPortS0 = 0;
static const uint32_t SetupPortS1 = 1;
static const uint8_t SetupIrqField = 0x03;
static const uint32_t SetupDmaShift = 4;
static const uint32_t SetupDmaField = 0x03;
static const uint32_t SetupDmaFirstChannel = 5;
static const uint32_t SetupDmaNone = 8;  // field 3, decoded

// Variant 4 is reached through its index port at IO (B+2): a register number written there
// selects the register that its data port at IO+1 (B+3) reads and writes.  Register 6 bit 7 or,
// when it is clear, register 5 bit 0 tells that register 2 holds the configuration byte, else
// register 0 does; register 6 bit 6 takes the DMA channel off, and bit 5 is set by the readout.
static const uint32_t IndexPort = 0;
static const uint32_t DataPort = 1;
static const int Register0 = 0;
static const int Register2 = 2;
static const int Register5 = 5;
static const int Register6 = 6;
static const uint8_t Register5Bit0 = 0x01;
static const uint8_t Register6Bit5 = 0x20;
static const uint8_t Register6Bit6 = 0x40;
static const uint8_t Register6Bit7 = 0x80;

// Variant 5 works at B itself: its configuration byte is at B+1, and the readout reads the
// status byte at B+3 after it.
static const uint32_t Config32PortB1 = 1;

// A configuration byte (Variants 4 and 5): the IRQ field in bits 0-2, the DMA field in bits 3-5.
static const uint8_t ConfigIrqField = 0x07;
static const uint32_t ConfigDmaShift = 3;
static const uint32_t ConfigDmaField = 0x07;
static const uint32_t DmaNone = 0;
static const uint32_t DmaReserved = 255;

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
    uint16_t First = ReadWindowWord(Probe, WindowW4Counter);
    if ((First & WindowCounterOdd) != 0) {
        return false;
    }
    (void)ReadWindowWord(Probe, WindowW2);
    uint32_t Previous = First;
    for (int Iteration = 0; Iteration < WindowReadings; Iteration++) {
        uint32_t Counter = ReadWindowWord(Probe, WindowW4Counter);
        if (static_cast<uint16_t>(Counter - Previous) != WindowCounterStep) {
            return false;
        }
        uint32_t Mirror = ReadWindowWord(Probe, WindowW10Mirror);
        if (Mirror != Counter) {
            return false;
        }
        Previous = Mirror;
        uint16_t Word0 = ReadWindowWord(Probe, WindowW0);
        uint16_t Word2 = ReadWindowWord(Probe, WindowW2);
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
    uint8_t Start = SixBit ? static_cast<uint8_t>(Original & SixBitMasks) : Original;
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
        if (Value == IdentificationNibbles) {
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
    for (int Read = 0; Read < IdentificationReads; Read++) {
        Identification = static_cast<uint16_t>(
            (Identification << IdentificationShift) |
            (ReadPort(Probe, Base + IdentificationPortB2) >> IdentificationShift));
    }
    if (IdentificationMatches(Identification)) {
        Probe->IoBase = static_cast<uint16_t>(Base + IndexPortB2);
        Probe->Variant = 4;
        return true;
    }

    uint8_t Saved = 0;
    if (CountDownTest(Probe, Base + ThreeBitRegisterB3, ThreeBitMasks, false, AllButBit6, &Saved)) {
        Probe->IoBase = static_cast<uint16_t>(Base + SetupPortB2);
        Probe->Variant = 1;
        return true;
    }

    if (CountDownTest(Probe, Base + SixBitRegisterB2, SixBitMasks, true, AllBits, &Saved)) {
        uint8_t Status = ReadPort(Probe, Base + StatusPortB3);
        bool Stable = true;
        for (int Read = 0; Read < StabilityReads; Read++) {
            if (ReadPort(Probe, Base + StatusPortB3) != Status) {
                Stable = false;
            }
        }
        if (!Stable) {
            return false;
        }
        if ((Status & StatusBits1And2) == 0) {
            Probe->Variant = 5;
            Probe->VariantFlag = 1;
            return true;
        }
        if ((Status & StatusBit2) != 0) {
            Probe->Variant = 0;
            return true;
        }
    }

    uint8_t Saved1 = 0;
    if (!CountDownTest(Probe, Base + ThreeBitRegisterB1, ThreeBitMasks, false, AllButBit6,
                       &Saved1)) {
        return false;
    }
    const uint8_t Toggled = static_cast<uint8_t>(Saved1 ^ RegisterBit6);
    uint8_t Write = Toggled;
    bool AllPassed = true;
    for (int Iteration = 1; Iteration <= ToggleIterations; Iteration++) {
        WritePort(Probe, Base + ThreeBitRegisterB1, Write);
        uint8_t ReadBack = ReadPort(Probe, Base + ThreeBitRegisterB1);
        uint8_t Expected = (Iteration % 2 == 1) ? Toggled : Saved1;
        if (ReadBack != Expected) {
            AllPassed = false;
            break;
        }
        Write = static_cast<uint8_t>(ReadBack ^ RegisterBit6);
    }
    WritePort(Probe, Base + ThreeBitRegisterB1, Saved1);
    if (AllPassed) {
        Probe->Variant = 2;
        Probe->VariantFlag = 1;
        return true;
    }
    // Bit 6 of this register does not hold: leave it cleared.
    WritePort(Probe, Base + ThreeBitRegisterB1, static_cast<uint8_t>(Saved1 & AllButBit6));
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
        uint8_t Setup0 = ReadPort(Probe, Io + SetupPortS0);
        uint8_t Setup1 = ReadPort(Probe, Io + SetupPortS1);
        Probe->Irq = Variant123IrqTable[Setup0 & SetupIrqField];
        if (Probe->VariantFlag != 0) {
            Probe->Dma = DmaNone;
            return true;
        }
        Probe->Dma = ((Setup1 >> SetupDmaShift) & SetupDmaField) + SetupDmaFirstChannel;
        uint16_t Word8 = ReadWindowWord(Probe, WindowW8);
        if (Probe->Dma == SetupDmaNone || (Word8 & WindowW8DmaOff) != 0) {
            Probe->Dma = DmaNone;
        }
        return true;
    }
    if (Probe->Variant == 4) {
        WritePort(Probe, Io + IndexPort, Register6);
        uint8_t Value6 = ReadPort(Probe, Io + DataPort);
        WritePort(Probe, Io + DataPort, static_cast<uint8_t>(Value6 | Register6Bit5));
        uint8_t Select = Register2;
        if ((Value6 & Register6Bit7) == 0) {
            WritePort(Probe, Io + IndexPort, Register5);
            uint8_t Value5 = ReadPort(Probe, Io + DataPort);
            Select = (Value5 & Register5Bit0) != 0 ? Register2 : Register0;
        }
        WritePort(Probe, Io + IndexPort, Select);
        uint8_t Config = ReadPort(Probe, Io + DataPort);
        Probe->Irq = Variant4IrqTable[Config & ConfigIrqField];
        Probe->Dma = Variant4DmaTable[(Config >> ConfigDmaShift) & ConfigDmaField];
        if (Probe->Dma == DmaReserved || (Value6 & Register6Bit6) != 0) {
            Probe->Dma = DmaNone;
        }
        // The register after the one selected (1 or 3) is selected and read last.
        WritePort(Probe, Io + IndexPort, static_cast<uint8_t>(Select + 1));
        (void)ReadPort(Probe, Io + DataPort);
        return true;
    }
    return false;
}

bool AiGetConfig32(ProbeRecord* Probe) {
    if (Probe->Variant != 5) {
        return false;
    }
    const uint32_t Io = Probe->IoBase;
    uint8_t Config = ReadPort(Probe, Io + Config32PortB1);
    Probe->Irq = Config32IrqTable[Config & ConfigIrqField];
    // Unlike Variant 4, 255 stays: it is the VODU32's reserved setting and is reported as such.
    Probe->Dma = Config32DmaTable[(Config >> ConfigDmaShift) & ConfigDmaField];
    (void)ReadPort(Probe, Io + StatusPortB3);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Probe of one candidate pair.  Nothing of the pair is touched unless the platform says both
// ranges are free; nothing is claimed.

bool KavCheckAdapterAt(AdapterInfo* Info, uint32_t FirstBase, uint32_t SecondBase,
                       uint32_t TypeFlag) {
    if (DetectCheckPortUsage(Info->InterfaceType, Info->BusNumber, FirstBase, ControllerPorts) !=
        0) {
        return false;
    }
    if (DetectCheckPortUsage(Info->InterfaceType, Info->BusNumber, SecondBase, WindowPorts) != 0) {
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
