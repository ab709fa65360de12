"""Headless Chromium for the page tests: each run in a fresh, empty profile that is removed
afterwards, with everything that would reach the network turned off, and the PNG screenshots it
takes read back with the standard library alone."""

import os
import shutil
import struct
import subprocess
import tempfile
import zlib

# Nothing that phones home, updates itself or syncs; the GPU is of no use headless.
FLAGS = [
    "--headless",
    "--disable-gpu",
    "--disable-quic",
    "--no-first-run",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
]


def find_chromium():
    for name in ("chromium", "chromium-browser", "google-chrome"):
        path = shutil.which(name)
        if path:
            return path
    return None


def run(chromium, url, *extra, timeout=60):
    """Runs Chromium once on url with a new empty profile; returns its standard output."""
    with tempfile.TemporaryDirectory(prefix="tarqdet-chromium-") as profile:
        flags = FLAGS + ["--user-data-dir=" + profile]
        # The sandbox cannot start as root; anybody else keeps it.
        if os.geteuid() == 0:
            flags.append("--no-sandbox")
        done = subprocess.run(
            [chromium, *flags, *extra, url],
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            timeout=timeout,
            check=False,
        )
    if done.returncode != 0:
        raise RuntimeError(
            "chromium failed (%d): %s" % (done.returncode, done.stderr.decode(errors="replace")[-800:])
        )
    return done.stdout.decode("utf-8", errors="replace")


def dump_dom(chromium, path, width=1280, height=900, *extra):
    return run(
        chromium, "file://" + os.path.abspath(path), "--window-size=%d,%d" % (width, height), *extra, "--dump-dom"
    )


def screenshot(chromium, path, png, width, height):
    run(chromium, "file://" + os.path.abspath(path), "--window-size=%d,%d" % (width, height), "--screenshot=" + png)


def read_png(path):
    """(width, height, rows) of an 8-bit RGB or RGBA PNG, rows as lists of (r, g, b) tuples."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(path + " is not a PNG")
    at = 8
    width = height = depth = colour = interlace = None
    idat = b""
    while at < len(data):
        (length,) = struct.unpack(">I", data[at : at + 4])
        kind = data[at + 4 : at + 8]
        body = data[at + 8 : at + 8 + length]
        at += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
    if depth != 8 or colour not in (2, 6) or interlace != 0:
        raise ValueError("%s: only 8-bit RGB/RGBA without interlace is read" % path)
    channels = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * channels
    rows = []
    previous = bytearray(stride)
    at = 0
    for _ in range(height):
        kind = raw[at]
        line = bytearray(raw[at + 1 : at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + ((left + up) >> 1)) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                guess = left if pa <= pb and pa <= pc else up if pb <= pc else corner
                line[i] = (line[i] + guess) & 0xFF
        rows.append([tuple(line[x * channels : x * channels + 3]) for x in range(width)])
        previous = line
    return width, height, rows
