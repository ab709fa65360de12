/*
 * The platform's detection library, netdtect: the only way the module reaches hardware.
 *
 * Three port routines work one byte at a time on one bus (InterfaceType, BusNumber); the usage
 * check tells whether a port range may be touched; the claim states the module's whole set of
 * claimed resources, replacing the set of the previous call.  Every routine returns a 32-bit
 * platform status, 0 meaning success.
 */
#ifndef TARQDET_DETECT_NETDTECT_H
#define TARQDET_DETECT_NETDTECT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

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
/* A claimed resource overlaps one that somebody else holds. */
#ifndef STATUS_CONFLICTING_ADDRESSES
#define STATUS_CONFLICTING_ADDRESSES 0xC0000018u
#endif

#if defined(NETDTECT_BUILDING_LIBRARY)
#if defined(_WIN32)
#define NETDTECT_API __declspec(dllexport)
#else
#define NETDTECT_API __attribute__((visibility("default")))
#endif
#elif defined(_WIN32)
#define NETDTECT_API __declspec(dllimport)
#else
#define NETDTECT_API
#endif

/* The calling convention of the four routines: the C default (cdecl) on every target, as the
 * module's exports are, whatever default convention a caller is compiled with. */
#if defined(_WIN32)
#define NETDTECT_CALL __cdecl
#elif defined(__i386__)
#define NETDTECT_CALL __attribute__((cdecl))
#else
#define NETDTECT_CALL
#endif

NETDTECT_API uint32_t NETDTECT_CALL DetectReadPortUchar(uint32_t InterfaceType, uint32_t BusNumber,
                                                        uint32_t Port, uint8_t* Value);
NETDTECT_API uint32_t NETDTECT_CALL DetectWritePortUchar(uint32_t InterfaceType, uint32_t BusNumber,
                                                         uint32_t Port, uint8_t Value);
NETDTECT_API uint32_t NETDTECT_CALL DetectCheckPortUsage(uint32_t InterfaceType, uint32_t BusNumber,
                                                         uint32_t Port, uint32_t Length);
/* Resources points at NumberOfResources records of six 32-bit fields each (24 bytes):
 * InterfaceType, BusNumber, ResourceKind, Start, Length, Attributes. */
NETDTECT_API uint32_t NETDTECT_CALL DetectClaimResource(uint32_t NumberOfResources,
                                                        void* Resources);

#ifdef __cplusplus
}
#endif

#endif /* TARQDET_DETECT_NETDTECT_H */
