// The adapter family's internals: the type catalogue, the candidate base pairs, the search
// state and the hardware routines.  Only the family unit and the module's own tests use them.
#ifndef TARQDET_DETECT_KAVADP_H
#define TARQDET_DETECT_KAVADP_H

#include <cstdint>

#include "tarqdet.h"

#define KAV_TYPE_DOZE16 1000
#define KAV_TYPE_VODU32 1100

typedef uint32_t (*SearchRoutineFn)(uint32_t RowIndex, uint32_t InterfaceType, uint32_t BusNumber,
                                    uint32_t First, uint32_t* Token, uint32_t* Confidence);

struct AdapterTypeEntry {
    int32_t TypeCode;
    const WideChar* OptionName;
    WideChar* ParameterMask;
    SearchRoutineFn SearchRoutine;
    int32_t Item3Value;
};

#define KAV_TYPE_COUNT 2
extern const AdapterTypeEntry AdapterTypeTable[KAV_TYPE_COUNT];
extern bool KavAdpFirstTime;

// A candidate base pair: the adapter's 4-port range and its 16-port window.
struct KavBasePair {
    uint32_t FirstBase;
    uint32_t SecondBase;
};

#define KAV_PAIR_COUNT 8
extern const KavBasePair KavIOBases[KAV_PAIR_COUNT];
extern AdapterInfo TokenArea[KAV_PAIR_COUNT];
extern int32_t searchindex;

// Scratch record of one probe.
struct ProbeRecord {
    uint16_t WindowBase;
    uint16_t IoBase;
    uint32_t Irq;
    uint32_t Dma;
    uint32_t Variant;
    uint32_t VariantFlag;
    uint32_t InterfaceType;
    uint32_t BusNumber;
};

bool LocateAdapter(ProbeRecord* Probe);
bool RecognizeAdapter(ProbeRecord* Probe);
bool AiGetConfig16(ProbeRecord* Probe);
bool AiGetConfig32(ProbeRecord* Probe);
bool KavCheckAdapterAt(AdapterInfo* Info, uint32_t FirstBase, uint32_t SecondBase,
                       uint32_t TypeFlag);

uint32_t DOZE16FirstNext(uint32_t RowIndex, uint32_t InterfaceType, uint32_t BusNumber,
                         uint32_t First, uint32_t* Token, uint32_t* Confidence);
uint32_t VODU32FirstNext(uint32_t RowIndex, uint32_t InterfaceType, uint32_t BusNumber,
                         uint32_t First, uint32_t* Token, uint32_t* Confidence);

#endif  // TARQDET_DETECT_KAVADP_H
