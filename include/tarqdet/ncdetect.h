/*
 * Net-card detection interface of the Tarquel adapter detection module.
 *
 * A host (the network setup, or any program that wants to find Tarquel ISA/EISA adapters) loads
 * the module, libtarqdet.so or tarqdet.dll, and calls these eleven exports one at a time.  All
 * text crossing the interface is in 16-bit characters; buffer sizes are counted in those
 * characters and are signed, so a negative size is always too small.
 *
 * Usable from C (C11, for char16_t) and from C++.
 */
#ifndef TARQDET_NCDETECT_H
#define TARQDET_NCDETECT_H

#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Character type of every string and buffer of the interface. */
typedef char16_t NcDetectChar;

/* Platform status codes returned by the exports. */
#ifndef NO_ERROR
#define NO_ERROR 0u
#endif
#ifndef ERROR_NOT_ENOUGH_MEMORY
#define ERROR_NOT_ENOUGH_MEMORY 8u
#endif
#ifndef ERROR_INVALID_DATA
#define ERROR_INVALID_DATA 13u
#endif
#ifndef ERROR_SHARING_VIOLATION
#define ERROR_SHARING_VIOLATION 32u
#endif
#ifndef ERROR_INVALID_PARAMETER
#define ERROR_INVALID_PARAMETER 87u
#endif
#ifndef ERROR_INSUFFICIENT_BUFFER
#define ERROR_INSUFFICIENT_BUFFER 122u
#endif
#ifndef ERROR_NO_MORE_ITEMS
#define ERROR_NO_MORE_ITEMS 259u
#endif

/* Bus interface types that the adapters live on. */
#define NCDETECT_BUS_ISA 1u
#define NCDETECT_BUS_EISA 2u

/* Netcard identifiers of the two adapter types. */
#define NCDETECT_TYPE_DOZE16 1000
#define NCDETECT_TYPE_VODU32 1100

#if defined(TARQDET_BUILDING_MODULE)
#if defined(_WIN32)
#define TARQDET_API __declspec(dllexport)
#else
#define TARQDET_API __attribute__((visibility("default")))
#endif
#elif defined(_WIN32) && !defined(TARQDET_STATIC)
#define TARQDET_API __declspec(dllimport)
#else
#define TARQDET_API
#endif

/* The calling convention of every export: the C default (cdecl, the caller pops the arguments)
 * on every target, named so that a caller compiled with another default convention (stdcall
 * by default, say) still calls right.  Only 32-bit x86 has a choice; elsewhere it is empty. */
#if defined(_WIN32)
#define NCDETECT_CALL __cdecl
#elif defined(__i386__)
#define NCDETECT_CALL __attribute__((cdecl))
#else
#define NCDETECT_CALL
#endif

TARQDET_API uint32_t NCDETECT_CALL NcDetectIdentify(int32_t Index, NcDetectChar* Buffer,
                                                    int32_t BufferSize);
TARQDET_API uint32_t NCDETECT_CALL NcDetectFirstNext(int32_t NetcardId, uint32_t InterfaceType,
                                                     uint32_t BusNumber, uint32_t First,
                                                     uint32_t* Token, uint32_t* Confidence);
TARQDET_API uint32_t NCDETECT_CALL NcDetectOpenHandle(uint32_t Token, void** Handle);
TARQDET_API uint32_t NCDETECT_CALL NcDetectCreateHandle(int32_t NetcardId, uint32_t InterfaceType,
                                                        uint32_t BusNumber, void** Handle);
TARQDET_API uint32_t NCDETECT_CALL NcDetectCloseHandle(void* Handle);
TARQDET_API uint32_t NCDETECT_CALL NcDetectQueryCfg(void* Handle, NcDetectChar* Buffer,
                                                    int32_t BufferSize);
TARQDET_API uint32_t NCDETECT_CALL NcDetectVerifyCfg(void* Handle,
                                                     const NcDetectChar* Configuration);
TARQDET_API uint32_t NCDETECT_CALL NcDetectQueryMask(int32_t NetcardId, NcDetectChar* Buffer,
                                                     int32_t BufferSize);
TARQDET_API uint32_t NCDETECT_CALL NcDetectParamRange(int32_t NetcardId,
                                                      const NcDetectChar* Parameter,
                                                      int32_t* Values, int32_t* Count);
TARQDET_API uint32_t NCDETECT_CALL NcDetectQueryParameterName(const NcDetectChar* Parameter,
                                                              NcDetectChar* Buffer,
                                                              int32_t BufferSize);
TARQDET_API uint32_t NCDETECT_CALL NcDetectResourceClaim(uint32_t InterfaceType, uint32_t BusNumber,
                                                         uint32_t ResourceKind, uint32_t Start,
                                                         uint32_t Length, uint32_t Attributes,
                                                         uint32_t KeepClaim);

/* Pointer types for hosts that load the module at run time and look the exports up by name. */
typedef uint32_t(NCDETECT_CALL* NcDetectIdentifyFn)(int32_t, NcDetectChar*, int32_t);
typedef uint32_t(NCDETECT_CALL* NcDetectFirstNextFn)(int32_t, uint32_t, uint32_t, uint32_t,
                                                     uint32_t*, uint32_t*);
typedef uint32_t(NCDETECT_CALL* NcDetectOpenHandleFn)(uint32_t, void**);
typedef uint32_t(NCDETECT_CALL* NcDetectCreateHandleFn)(int32_t, uint32_t, uint32_t, void**);
typedef uint32_t(NCDETECT_CALL* NcDetectCloseHandleFn)(void*);
typedef uint32_t(NCDETECT_CALL* NcDetectQueryCfgFn)(void*, NcDetectChar*, int32_t);
typedef uint32_t(NCDETECT_CALL* NcDetectVerifyCfgFn)(void*, const NcDetectChar*);
typedef uint32_t(NCDETECT_CALL* NcDetectQueryMaskFn)(int32_t, NcDetectChar*, int32_t);
typedef uint32_t(NCDETECT_CALL* NcDetectParamRangeFn)(int32_t, const NcDetectChar*, int32_t*,
                                                      int32_t*);
typedef uint32_t(NCDETECT_CALL* NcDetectQueryParameterNameFn)(const NcDetectChar*, NcDetectChar*,
                                                              int32_t);
typedef uint32_t(NCDETECT_CALL* NcDetectResourceClaimFn)(uint32_t, uint32_t, uint32_t, uint32_t,
                                                         uint32_t, uint32_t, uint32_t);

#ifdef __cplusplus
}
#endif

#endif /* TARQDET_NCDETECT_H */
