/*
 * Net-card detection interface of the Tarquel adapter detection module.
 *
 * A host (the network setup, or any program that wants to find Tarquel ISA/EISA adapters) loads
 * the module, libtarqdet.so.1 or tarqdet.dll, and calls these eleven exports.  Each returns a
 * status code: NO_ERROR (0) on success, otherwise one of the ERROR_ codes below.
 *
 * Text.  Every string is a sequence of 16-bit characters (NcDetectChar, plain ASCII in
 * practice) ended by a 0 character.  A multi-string is such strings laid end to end, each with
 * its 0, and one more 0 after the last.  Buffer sizes are signed 32-bit counts of characters,
 * not bytes, with two exceptions named where they apply (NcDetectParamRange counts values,
 * NcDetectQueryParameterName compares its size with bytes).  A negative size is always too
 * small.  Nothing is ever written at or beyond the size given.  Names ("DOZE16", "IOADDR",
 * ...) are compared exactly: case counts, nothing is trimmed.
 *
 * Adapter types.  A netcard identifier names a type: NCDETECT_TYPE_DOZE16 (1000, the 16-bit
 * adapter) or NCDETECT_TYPE_VODU32 (1100, the 32-bit one).  The parameters are "IOADDR" (the
 * I/O base), "IRQ" and "DMA" (the DMA channel; 0 means none).
 *
 * Threads.  None of the exports is thread-safe, and they share state: the search cursor, the
 * adapters found, the claimed resources.  Make one call at a time in the whole process, from
 * one thread or under one lock of your own.
 *
 * Lifetime.  A handle (void*) lives from the NcDetectOpenHandle or NcDetectCreateHandle call that
 * gave it until NcDetectCloseHandle; after that it must not be used.  A search token stays
 * valid while the module is loaded.  Kept resource claims last until the module is unloaded.
 *
 * Out of contract.  Null pointers, and handles that this module did not hand out or has closed,
 * are refused with ERROR_INVALID_PARAMETER rather than followed; do not rely on it.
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

/*
 * NcDetectIdentify: the module's identification, and the adapter types it knows.
 *   Index       0 or 1: the module's own items, "0x0" and "0x10940506".
 *               netcard identifier + item: item 0 is the type's option name ("DOZE16",
 *               "VODU32"), item 3 a number as decimal text ("500").  List the types by asking
 *               1000, 1100, 1200, ... until ERROR_NO_MORE_ITEMS.
 *   Buffer      receives the string and its 0; BufferSize is its size in characters.
 * Returns
 *   NO_ERROR                   the string is written.
 *   ERROR_NO_MORE_ITEMS        Index is past the last type (1200 or more).
 *   ERROR_INVALID_PARAMETER    Index is negative, 2 to 999, or an item other than 0 and 3.
 *   ERROR_INSUFFICIENT_BUFFER  item 0 with BufferSize below 7, item 3 below 5.
 *   ERROR_NOT_ENOUGH_MEMORY    Index 0 with BufferSize below 4, Index 1 below 12 (sic: 12, for
 *                              an 11-character answer).
 * On failure nothing is written.  No hardware is touched.
 */
TARQDET_API uint32_t NCDETECT_CALL NcDetectIdentify(int32_t Index, NcDetectChar* Buffer,
                                                    int32_t BufferSize);
/*
 * NcDetectFirstNext: searches a bus for the next adapter of one type.
 *   NetcardId      NCDETECT_TYPE_DOZE16 or NCDETECT_TYPE_VODU32 (item 0 only).
 *   InterfaceType  NCDETECT_BUS_ISA or NCDETECT_BUS_EISA; BusNumber the bus of that type.
 *   First          non-zero starts a new search at the first candidate I/O base; 0 goes on
 *                  after the candidate probed last.
 *   Token          receives the adapter's search token, for NcDetectOpenHandle.
 *   Confidence     receives 100 when an adapter was found, 0 when no further one was.
 * Candidate I/O bases: 0xa20, 0xa24, 0xa50, 0xa54 for DOZE16, those and 0x1a20, 0x1a24,
 * 0x1a50, 0x1a54 for VODU32.  Before touching a candidate's ports the module asks the platform
 * whether they are in use, and leaves ports in use alone; it claims nothing.
 * One cursor serves both types: start each type's search with First set, and call again with
 * First 0 until Confidence is 0.
 * Returns
 *   NO_ERROR                 *Confidence is written; *Token too when *Confidence is 100 (with
 *                            0 it is left as it was and must not be opened).  An InterfaceType
 *                            other than ISA or EISA gives NO_ERROR with *Confidence 0.
 *   ERROR_INVALID_PARAMETER  NetcardId names no type, or has a non-zero item; nothing is
 *                            written.
 */
TARQDET_API uint32_t NCDETECT_CALL NcDetectFirstNext(int32_t NetcardId, uint32_t InterfaceType,
                                                     uint32_t BusNumber, uint32_t First,
                                                     uint32_t* Token, uint32_t* Confidence);
/*
 * NcDetectOpenHandle: opens a handle on an adapter that NcDetectFirstNext found.
 *   Token   a token that NcDetectFirstNext gave with Confidence 100.
 *   Handle  receives the new handle, or NULL on failure.
 * The handle holds a copy of what the search read (I/O base, IRQ, DMA); later searches do not
 * change it.  A token shows the adapter found last at its I/O base.
 * Returns
 *   NO_ERROR                 *Handle is the new handle; close it with NcDetectCloseHandle.
 *   ERROR_INVALID_PARAMETER  Token was not handed out by this module.
 *   ERROR_NOT_ENOUGH_MEMORY  no memory for the handle.
 */
TARQDET_API uint32_t NCDETECT_CALL NcDetectOpenHandle(uint32_t Token, void** Handle);
/*
 * NcDetectCreateHandle: creates a handle for an adapter the caller describes instead of one a
 * search found, for NcDetectVerifyCfg to check.  Its I/O base, IRQ and DMA are 0 until a
 * verification has probed the hardware.
 *   NetcardId      NCDETECT_TYPE_DOZE16 or NCDETECT_TYPE_VODU32.
 *   InterfaceType  NCDETECT_BUS_ISA or NCDETECT_BUS_EISA; BusNumber the bus of that type.
 *   Handle         receives the new handle, or NULL on failure (but see below).
 * Returns
 *   NO_ERROR                 *Handle is the new handle; close it with NcDetectCloseHandle.
 *   ERROR_INVALID_PARAMETER  NetcardId names no type (then *Handle is left as it was), or
 *                            InterfaceType is neither ISA nor EISA.
 *   ERROR_NOT_ENOUGH_MEMORY  no memory for the handle.
 */
TARQDET_API uint32_t NCDETECT_CALL NcDetectCreateHandle(int32_t NetcardId, uint32_t InterfaceType,
                                                        uint32_t BusNumber, void** Handle);
/*
 * NcDetectCloseHandle: releases a handle from NcDetectOpenHandle or NcDetectCreateHandle.
 * Returns NO_ERROR; the handle is gone and must not be used again.
 */
TARQDET_API uint32_t NCDETECT_CALL NcDetectCloseHandle(void* Handle);
/*
 * NcDetectQueryCfg: the adapter's configuration as a multi-string of names and values:
 * "IOADDR", the I/O base in hexadecimal ("0xa20"), "IRQ", the IRQ in decimal, "DMA", the DMA
 * channel in decimal, then the final 0.  DMA 0 is an adapter without DMA; a VODU32 can report
 * 255, a reserved setting with no usable channel.  A created handle not yet verified gives
 * "0x0", "0" and "0".
 *   Buffer      receives the list; BufferSize its size in characters, the final 0 included:
 *               27 for 0xa20, IRQ 10, DMA 5.  32 characters always suffice.
 * Returns
 *   NO_ERROR                   the whole list is written.
 *   ERROR_INSUFFICIENT_BUFFER  it does not fit.  The buffer then holds the strings that fitted,
 *                              without the final 0: not a list to use.
 *   ERROR_INVALID_PARAMETER    the handle has no bus of ISA or EISA type (it was opened on a
 *                              token that no search filled); nothing is written.
 * No hardware is touched.
 */
TARQDET_API uint32_t NCDETECT_CALL NcDetectQueryCfg(void* Handle, NcDetectChar* Buffer,
                                                    int32_t BufferSize);
/*
 * NcDetectVerifyCfg: tells whether the hardware matches a configuration.
 *   Configuration  a multi-string of names and values in any order, as NcDetectQueryCfg
 *                  writes it: "IOADDR" and "IRQ" are required, "DMA" is optional (without it
 *                  the DMA channel is not compared), other strings are ignored.  Each value
 *                  is the string after its name: decimal, or hexadecimal after "0x" (lower-case
 *                  x); leading spaces are skipped and anything after the digits is ignored.
 *                  IOADDR must fit in 32 bits, IRQ and DMA in 0 to 255.
 * A handle from a search is compared with what the search read, without touching the hardware.
 * A created handle is probed first, at the candidate I/O base that IOADDR names (as VODU32,
 * then at 0xa20 to 0xa54 as DOZE16); a successful probe fills the handle for good, even when the
 * comparison then fails, and later verifications compare without probing.  The adapter type is
 * not compared.
 * Returns
 *   NO_ERROR            the configuration matches.
 *   ERROR_INVALID_DATA  it does not, or it cannot be read (a required name missing, a value
 *                       that is not a number or too large), or IOADDR is not a candidate base
 *                       (nothing is probed then), or no adapter answers there, or the handle's
 *                       bus is neither ISA nor EISA.
 */
TARQDET_API uint32_t NCDETECT_CALL NcDetectVerifyCfg(void* Handle,
                                                     const NcDetectChar* Configuration);
/*
 * NcDetectQueryMask: the parameters of an adapter type, as a multi-string of 34 characters:
 * "IOADDR", "1", "100", "IRQ", "1", "100", "DMA", "1", "100", then the final 0.  Each parameter
 * name is followed by the two strings "1" and "100".
 *   NetcardId   NCDETECT_TYPE_DOZE16 or NCDETECT_TYPE_VODU32.
 *   Buffer      receives the list; BufferSize its size in characters (34 or more).
 * Returns
 *   NO_ERROR                   the list is written.
 *   ERROR_INSUFFICIENT_BUFFER  BufferSize is below 34; nothing is written.
 *   ERROR_INVALID_PARAMETER    NetcardId names no type; nothing is written.
 * No hardware is touched.
 */
TARQDET_API uint32_t NCDETECT_CALL NcDetectQueryMask(int32_t NetcardId, NcDetectChar* Buffer,
                                                     int32_t BufferSize);
/*
 * NcDetectParamRange: the values a parameter may take for an adapter type.
 *   NetcardId  NCDETECT_TYPE_DOZE16 or NCDETECT_TYPE_VODU32.
 *   Parameter  "IOADDR", "IRQ" or "DMA".
 *   Values     receives the values, from its first element on; elements after them are left
 *              alone.
 *   Count      on entry the room in Values, counted in values (not characters or bytes); on
 *              return the number written.  8 always suffices:
 *                IOADDR  DOZE16: 0xa20 0xa24 0xa50 0xa54; VODU32: those and 0x1a20 0x1a24
 *                        0x1a50 0x1a54
 *                IRQ     DOZE16: 2 3 5 7 10 11 12 13; VODU32: 2 3 5 10 11 14 15 7
 *                DMA     DOZE16: 5 6 7 0; VODU32: 7 6 5 3 1 0 (0: no DMA)
 * Returns
 *   NO_ERROR                   the list is written and *Count is its length.
 *   ERROR_INSUFFICIENT_BUFFER  *Count is below the list's length; *Count becomes 0 and Values
 *                              is not written.
 *   ERROR_INVALID_PARAMETER    NetcardId names no type, or Parameter is none of the three
 *                              names; *Count and Values are left as they were.
 * No hardware is touched.
 */
TARQDET_API uint32_t NCDETECT_CALL NcDetectParamRange(int32_t NetcardId,
                                                      const NcDetectChar* Parameter,
                                                      int32_t* Values, int32_t* Count);
/*
 * NcDetectQueryParameterName: the name to show a person for a parameter.  Only "DMA" has one,
 * "DMA Level"; show the other parameters by their own names.
 *   Parameter   the parameter's name.
 *   Buffer      receives the display name and its 0 (10 characters).  BufferSize is compared
 *               with the name's size in bytes: it must be 20 or more.
 * Returns
 *   NO_ERROR                 the display name is written.
 *   ERROR_INVALID_PARAMETER  the parameter has no display name, or BufferSize is below 20;
 *                            nothing is written.
 * No hardware is touched.
 */
TARQDET_API uint32_t NCDETECT_CALL NcDetectQueryParameterName(const NcDetectChar* Parameter,
                                                              NcDetectChar* Buffer,
                                                              int32_t BufferSize);
/*
 * NcDetectResourceClaim: claims a resource range for the module through the platform, or tests
 * whether such a claim would be granted.
 *   InterfaceType, BusNumber, ResourceKind
 *               the resource's space, passed to the platform as given (the platform's resource
 *               kinds; I/O ports are 1).  Only claims in the same space can overlap.
 *   Start, Length  the range, in units of the resource (ports for I/O ports): Start to
 *               Start + Length - 1.  Ranges that only touch do not overlap; two claims with the
 *               same Start always do, even with a Length of 0.
 *   Attributes  passed to the platform as given.
 *   KeepClaim   non-zero: keep a granted claim until the module is unloaded (a kept claim
 *               cannot be given back); 0: only test, and give the claim up again.
 * Returns
 *   NO_ERROR                 granted (and kept when KeepClaim is non-zero).
 *   ERROR_SHARING_VIOLATION  the range overlaps one of the module's kept claims (the platform
 *                            is not asked), or the platform reports it in use elsewhere.
 *   ERROR_NOT_ENOUGH_MEMORY  the platform refused the claim for another reason, or the module
 *                            had no memory to record it.
 * A refused or tested claim leaves the module's kept claims as they were.
 */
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
