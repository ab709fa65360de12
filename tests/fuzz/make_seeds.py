#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets (tests/fuzz/corpus/<target>/).

Each seed is laid out as its target reads it.  The port streams are the bytes a controller of
each variant answers, read by read, so that the fuzzer starts deep inside recognition and
readout instead of at the window test.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def window():
    """The window test passing: W(4) even and rising by 2, W(10) mirroring it, W(0) == W(2)."""
    out = bytearray()
    counter = 0x0100
    out += struct.pack('<H', counter)          # W(4)
    out += struct.pack('<H', 0x1234)           # W(2)
    for _ in range(8):
        counter += 2
        out += struct.pack('<H', counter)      # W(4)
        out += struct.pack('<H', counter)      # W(10)
        out += struct.pack('<HH', 0x1234, 0x1234)  # W(0), W(2)
    return bytes(out)


NO_ID = bytes([0x00] * 4)                      # identification nibbles that do not match
B3_FAILS = bytes([0x00, 0x00])                 # three-bit test at B+3: saved 0, first read-back wrong
B3_PASSES = bytes([0x00] + list(range(7, 0, -1)))
SIX_PASSES = bytes([0x00] + list(range(0x3F, 0, -1)))
SIX_FAILS = bytes([0x00, 0xFF])
B1_PASSES = bytes([0x00] + list(range(7, 0, -1)))
TOGGLE_PASSES = bytes([0x40, 0x00] * 4)
TOGGLE_FAILS = bytes([0x00])

VARIANTS = {
    # name: (type flag, stream after the window)
    'variant5': (1, NO_ID + B3_FAILS + SIX_PASSES + bytes([0x00] * 11) + bytes([0x0C, 0x00])),
    'variant5_dma255': (1, NO_ID + B3_FAILS + SIX_PASSES + bytes([0x08] * 11) + bytes([0x37, 0x00])),
    'variant0': (0, NO_ID + B3_FAILS + SIX_PASSES + bytes([0x04] * 11)),
    'variant4': (0, bytes([0x90, 0x20, 0x40, 0x60]) + bytes([0x00, 0x01, 0x0C, 0x00])),
    'variant4_r6': (0, bytes([0x40, 0x60, 0x90, 0x20]) + bytes([0xC0, 0x30, 0x00])),
    'variant1': (0, NO_ID + B3_PASSES + bytes([0x01, 0x10, 0xFD, 0x00])),
    'variant2': (0, NO_ID + B3_FAILS + SIX_FAILS + B1_PASSES + TOGGLE_PASSES + bytes([0x02, 0x00])),
    'variant3': (0, NO_ID + B3_FAILS + SIX_FAILS + B1_PASSES + TOGGLE_FAILS + bytes([0x03, 0x00])),
    'unstable': (1, NO_ID + B3_FAILS + SIX_PASSES + bytes([0x00] * 5 + [0x01] * 6)),
}


def wide(*strings):
    """Strings joined by terminators; the target adds the last terminator and the end marker."""
    text = '\0'.join(strings)
    return len(text), text.encode('utf-16-le')


def write(target, name, data):
    folder = os.path.join(HERE, 'corpus', target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), 'wb') as f:
        f.write(data)


def explain_calls(recording, label=0xFF, limit=None):
    """A recording's calls in the explain target's layout: eight bytes a call."""
    import re
    out = bytearray()
    calls = 0
    with open(os.path.join(HERE, '..', 'replay', 'fixtures', recording)) as f:
        for line in f:
            words = line.split('#')[0].split()
            if not words or words[0] not in ('read', 'write', 'usage', 'claim'):
                continue
            if limit is not None and calls >= limit:
                break
            calls += 1
            kind = {'read': 1, 'write': 2, 'usage': 3, 'claim': 4}[words[0]]
            port = value = status = bus = 0
            holder = 1 if ' held ' in line else 0
            if kind != 4:
                interface, number = (int(x, 16) for x in words[2].split('/'))
                bus = interface | (number << 4)
                port = int(words[4], 16)
            if kind == 1:
                value = int(words[6], 16)
            elif kind == 2:
                value = int(words[6], 16)
            elif kind == 3:
                value = int(words[6], 16)
            else:
                value = int(words[2], 16)
            status = 0 if re.search(r'status 0x0\b', line) else 1
            out += struct.pack('<BHBBBBB', kind, port, value & 0xFF, status, bus, label, holder)
    return bytes(out)


def main():
    for name, (flag, stream) in VARIANTS.items():
        shape = 0x10 if flag else 0x00
        write('probe', name, bytes([shape, 0x00]) + window() + stream)
    write('probe', 'range_taken', bytes([0x00, 0x01]) + window())
    write('probe', 'window_taken', bytes([0x00, 0x02]) + window())
    write('probe', 'other_pair', bytes([0x08 | 0x10, 0x00, 0x00, 0x03, 0x10, 0x03]) + window()
          + VARIANTS['variant5'][1])

    lists = {
        'full': ('IOADDR', '0xa20', 'IRQ', '10', 'DMA', '1'),
        'decimal': ('IRQ', '10', 'IOADDR', '2592'),
        'too_large': ('IOADDR', '0xa20', 'IRQ', '266', 'DMA', '257'),
        'irq_last': ('IOADDR', '0xa20', 'IRQ'),
        'high_pair': ('IOADDR', '0x1a54', 'IRQ', '10', 'DMA', '1'),
    }
    for name, strings in lists.items():
        length, text = wide(*strings)
        # Created handle of type 1100 on ISA, probed over a Variant 5 stream.
        write('verify_cfg', 'created_' + name,
              bytes([0x09, 0x00, length]) + text + window() + VARIANTS['variant5'][1])
        # Filled handle on ISA: bus 0, I/O base of pair 0, IRQ 10, DMA 1.
        write('verify_cfg', 'filled_' + name, bytes([0x10, 0x00, 0x00, 0x00, 10, 1, length]) + text)
    length, text = wide('IOADDR', '0xa20', 'IRQ', '10')
    write('verify_cfg', 'created_dozes', bytes([0x01, 0x00, length]) + text + window()
          + VARIANTS['variant4'][1])

    for name, (shape, io, irq, dma, size) in {
        'fits': (0x00, struct.pack('<I', 0xA20), 10, 5, 27),
        'one_short': (0x00, struct.pack('<I', 0x1A54), 15, 255, 29),
        'widest': (0x00, struct.pack('<I', 0xFFFFFFFF), 255, 255, 40),
        'zero': (0x04, struct.pack('<H', 0), 0, 0, 24),
        'eisa': (0x01, struct.pack('<I', 0xA54), 3, 0, 12),
        'bad_bus': (0x02, struct.pack('<I', 0xA20), 10, 1, 60),
    }.items():
        write('query_cfg', name, bytes([shape]) + io + bytes([irq, dma, size + 2]))
    write('query_cfg', 'huge_size', bytes([0x00]) + struct.pack('<I', 0xA20) + bytes([10, 1, 0xFF])
          + struct.pack('<i', 0x7FFFFFFF))

    # which, identifier kind, name kind, size kind
    for name, data in {
        'identify_1000': bytes([0, 4, 0, 9]),
        'identify_item1': bytes([0, 1, 0, 14]),
        'identify_1103': bytes([0, 9, 0, 7]),
        'mask_1100': bytes([1, 8, 0, 36]),
        'range_irq': bytes([2, 4, 0, 10]),
        'range_ioaddr_1100': bytes([2, 8, 2, 10]),
        'range_custom_name': bytes([2, 8, 0x60, 3]) + 'DMA'.encode('utf-16-le') + bytes([8]),
        'parameter_name': bytes([3, 0, 1, 22]),
        'parameter_name_short': bytes([3, 0, 1, 19]),
    }.items():
        write('static_queries', name, data)

    # labels (one FirstNext of 1000), verification list (none): the recordings' calls.
    write('explain', 'builtin_head', bytes([0x80, 0, 0, 0]) + explain_calls('builtin.rec', 0, 300))
    write('explain', 'odd_controllers', bytes([0x00, 0, 0, 0])
          + explain_calls('odd-controllers.rec', limit=500))
    # labels (export 0 a VerifyCfg), the list IOADDR 0xa20 IRQ 10 DMA 5.
    write('explain', 'verify', bytes([0x04, 0xC0, 10, 5]) + explain_calls('verify.rec', 0))
    write('explain', 'busy', bytes([0x00, 0, 0, 0]) + explain_calls('busy.rec', limit=300))
    write('explain', 'claim', bytes([0x08, 0, 0, 0]) + explain_calls('claim.rec', 0))


if __name__ == '__main__':
    main()
