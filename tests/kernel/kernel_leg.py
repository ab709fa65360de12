#!/usr/bin/env python3
"""The kernel leg: tarqdet's real-ports backend inside QEMU guests, held against QEMU's own
record of every port access.

Usage: kernel_leg.py --stage PREFIX --work DIR [--timeout SECONDS] [--jobs N]
       kernel_leg.py --card FILE

PREFIX holds tarqdet as `cmake --install` put it; DIR is where the guest kernel, the initramfs,
the consoles and QEMU's traces go.  Prints one line per scenario and a count, and exits 1 when
any scenario failed.  Part of the boots put our card into the guest: QEMU built with the
isa-port-forward device (card_qemu.py), whose ports kernel_port_server answers from a machine
file.  With --card FILE (from the checkout's root, after `scripts/check kernel`) only one guest
boots, with FILE's adapters on the card, and the card's checks run on it.
docs/real-hardware.md describes the boots and what each scenario shows.
"""

import argparse
import base64
import concurrent.futures
import gzip
import json
import re
import shutil
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass, field
from pathlib import Path

import card_qemu

HERE = Path(__file__).resolve().parent

# The eight candidate base pairs of the adapters: a 4-port controller range at the base and a
# 16-port window.  Nothing of ours may touch any other port.
PAIRS = [(0xA20, 0xA30), (0xA24, 0xA40), (0xA50, 0xA60), (0xA54, 0xA70),
         (0x1A20, 0x1A30), (0x1A24, 0x1A40), (0x1A50, 0x1A60), (0x1A54, 0x1A70)]
CANDIDATE_RANGES = [r for base, window in PAIRS for r in ((base, 4), (window, 16))]

# QEMU's isa-debug-exit device, between the 4-port range at 0x1A24 and the window at 0x1A30 and
# outside every candidate range: a write to it ends QEMU with status (value << 1) | 1.
TRIPWIRE = 0x1A28
TRIPWIRE_MESSAGE = f"a port outside the candidate pairs was written (the tripwire at {TRIPWIRE:#x})"

# The foreign card: an NE2000 clone whose 32 ports start where our first pair lies.
CARD_BASE, CARD_LENGTH = 0xA20, 0x20

POST_PORT = 0x80
STATUS_SUCCESS = 0


def in_ranges(port, ranges):
    return any(start <= port < start + length for start, length in ranges)


def is_candidate(port):
    return in_ranges(port, CANDIDATE_RANGES)


def pair_of(port):
    for base, window in PAIRS:
        if in_ranges(port, [(base, 4), (window, 16)]):
            return base
    return None


# ---------------------------------------------------------------------------------------------
# The guest: kernel, initramfs, boots.


def log_command(command, log, **kwargs):
    with open(log, "a") as out:
        out.write("$ " + " ".join(str(c) for c in command) + "\n")
        out.flush()
        subprocess.run(command, check=True, stdout=out, stderr=subprocess.STDOUT, **kwargs)


def guest_kernel(work, log):
    """The distribution's kernel image, unpacked from its package into WORK (never installed)."""
    depends = subprocess.run(["apt-cache", "depends", "linux-image-amd64"],
                             capture_output=True, text=True)
    found = re.search(r"Depends: (linux-image-\S+-amd64)\s", depends.stdout)
    if not found:
        raise RuntimeError("apt-cache names no kernel package for linux-image-amd64 (are the "
                           f"package lists there? apt-get update): {depends.stderr.strip()}")
    package = found.group(1)
    tree = work / "linux" / package
    images = sorted(tree.glob("boot/vmlinuz-*"))
    if images:
        return package, images[-1]
    downloads = work / "downloads"
    shutil.rmtree(downloads, ignore_errors=True)
    downloads.mkdir(parents=True)
    log_command(["apt-get", "download", package], log, cwd=downloads)
    shutil.rmtree(tree.parent, ignore_errors=True)  # an older kernel's image goes
    tree.mkdir(parents=True)
    debs = list(downloads.glob("*.deb"))
    if len(debs) != 1:
        raise RuntimeError(f"apt-get download {package} left {len(debs)} packages")
    log_command(["dpkg-deb", "-x", debs[0], tree], log)
    # Only the image is used; the modules are most of the package's size.
    for part in tree.iterdir():
        if part.name != "boot":
            shutil.rmtree(part)
    shutil.rmtree(downloads)
    images = sorted(tree.glob("boot/vmlinuz-*"))
    if not images:
        raise RuntimeError(f"{package} holds no boot/vmlinuz-*")
    return package, images[-1]


def shared_libraries(files):
    """The libraries that ldd lists for FILES, by absolute path."""
    found = set()
    for f in files:
        # ldd fails on a static program (busybox), which needs nothing.
        out = subprocess.run(["ldd", str(f)], capture_output=True, text=True).stdout
        for line in out.splitlines():
            path = re.search(r"(?:=>\s*)?(/\S+)\s+\(0x", line)
            if path:
                found.add(path.group(1))
    return sorted(found)


def build_initramfs(stage, work, log, plans=None):
    """The guest's root: busybox, /init, tarqdet with its libraries, and the card boots' plans
    (boot name -> script) in /card."""
    root = work / "initramfs"
    shutil.rmtree(root, ignore_errors=True)
    for d in ("bin", "dev", "proc", "sys", "tmp", "etc", "usr"):
        (root / d).mkdir(parents=True)
    busybox = shutil.which("busybox") or "/bin/busybox"
    shutil.copy(busybox, root / "bin" / "busybox")
    shutil.copy(HERE / "init", root / "init")
    (root / "init").chmod(0o755)
    if plans:
        (root / "card").mkdir()
        for name, text in plans.items():
            (root / "card" / f"{name}.sh").write_text(text)
    for d in ("bin", "lib"):
        shutil.copytree(stage / d, root / "usr" / d, symlinks=True)
    programs = [root / "bin/busybox", root / "usr/bin/tarqdet",
                *sorted((root / "usr/lib").glob("*.so.1"))]
    for lib in shared_libraries(programs):
        if Path(lib).resolve().is_relative_to(root.resolve()):
            continue
        target = root / lib.lstrip("/")
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copy(lib, target)  # follows the link: the guest gets the file under this name
    image = work / "initramfs.cpio"
    names = subprocess.run(["find", "."], cwd=root, check=True, capture_output=True,
                           text=True).stdout
    names = "\n".join(sorted(names.split())) + "\n"
    with open(image, "wb") as out, open(log, "a") as err:
        subprocess.run(["cpio", "-o", "-H", "newc", "-R", "0:0", "--quiet"], cwd=root,
                       input=names.encode(), stdout=out, stderr=err, check=True)
    return image


@dataclass
class Boot:
    name: str
    qemu_args: list = field(default_factory=list)
    kernel_options: str = ""
    # Filled in by the boot.
    status: int = None
    timed_out: bool = False
    console: str = ""
    accesses: list = None
    blocks: dict = None
    runs: dict = None
    done: bool = False
    seconds: float = 0.0
    # Boots with our card: the port server's exit status, its standard error and its log.
    card: bool = False
    server_status: int = None
    server_stderr: str = ""
    server: object = None

    def tail(self, lines=25):
        return "\n".join(self.console.splitlines()[-lines:])

    def tripped(self):
        """Whether the tripwire ended QEMU: an odd exit status after a write to it (QEMU's own
        errors exit 1 too, but not after such a write)."""
        last = self.accesses[-1] if self.accesses else None
        return (self.status is not None and self.status & 1 == 1 and last is not None
                and last.write and last.port == TRIPWIRE)

    def trouble(self):
        """Why the boot as a whole failed, or None."""
        if self.timed_out:
            return f"the boot ran out of time; the console's end:\n{self.tail()}"
        if self.tripped():
            return TRIPWIRE_MESSAGE + f" (QEMU exit status {self.status})"
        if self.status != 0:
            return f"QEMU exited with status {self.status}; the console's end:\n{self.tail()}"
        if not self.done:
            return f"the guest did not finish its runs; the console's end:\n{self.tail()}"
        if self.card and self.server_status != 0:
            return (f"the port server exited with status {self.server_status}: "
                    f"{self.server_stderr.strip()[-500:]}")
        return None


def boot(b, kernel, initrd, work, timeout, qemu="qemu-system-x86_64"):
    trace = work / f"{b.name}.trace"
    trace.unlink(missing_ok=True)
    # Without QEMU's default devices (-nodefaults) the console is the one serial port.
    console = ["-display", "none", "-serial", "stdio"] if b.card else ["-nographic"]
    command = [str(qemu), "-M", "pc", "-accel", "tcg", "-m", "256", *console,
               "-no-reboot", "-kernel", str(kernel), "-initrd", str(initrd), "-append",
               f"console=ttyS0 quiet panic=-1 tarqdet_boot={b.name} {b.kernel_options}".strip(),
               # The card's boots have no tripwire: its port lies in the card's block, and the
               # port server's log shows every access there.
               *([] if b.card else ["-device", f"isa-debug-exit,iobase={TRIPWIRE:#x},iosize=1"]),
               "-trace", "memory_region_ops_*", "-D", str(trace), "-msg", "timestamp=on",
               *b.qemu_args]
    started = time.monotonic()
    try:
        done = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=timeout)
        b.status = done.returncode
        out = done.stdout + done.stderr
    except subprocess.TimeoutExpired as expired:
        b.timed_out = True
        out = (expired.stdout or b"") + (expired.stderr or b"")
    b.seconds = time.monotonic() - started
    b.console = out.decode(errors="replace").replace("\r", "")
    (work / f"{b.name}.console").write_text(b.console)
    b.blocks, b.runs, b.done = parse_console(b.console)
    b.accesses = parse_trace(trace) if trace.exists() else []
    return b


def parse_console(text):
    """Blocks (name -> bytes), runs (name -> (number, status)) and whether the guest finished."""
    blocks, runs, done = {}, {}, False
    lines = text.splitlines()
    i = 0
    while i < len(lines):
        line = lines[i].strip()
        i += 1
        if "@@" in line:  # the console may hold the firmware's escape sequences before it
            line = line[line.index("@@"):]
        if line.startswith("@@block "):
            name = line.split(" ", 1)[1]
            body = []
            while i < len(lines) and lines[i].strip() != "@@end":
                body.append(lines[i].strip())
                i += 1
            i += 1
            try:
                blocks[name] = gzip.decompress(base64.b64decode("".join(body)))
            except (ValueError, OSError, EOFError) as e:
                blocks[name] = f"(unreadable block: {e})".encode()
        elif line.startswith("@@run "):
            _, number, name, _, status = line.split()
            runs[name] = (int(number), int(status))
        elif line == "@@done":
            done = True
    return blocks, runs, done


@dataclass(frozen=True)
class Access:
    write: bool
    port: int
    value: int
    size: int
    region: str
    time: float  # QEMU's clock, seconds

    def __str__(self):
        kind = "write" if self.write else "read "
        return f"{kind} port {self.port:#06x} value {self.value:#04x} ({self.region})"


# With -msg timestamp=on each line starts with QEMU's thread and the time: "PID@SEC.USEC:".
TRACE_LINE = re.compile(r"@(\d+\.\d+):memory_region_ops_(read|write) .*? addr (0x[0-9a-f]+) "
                        r"value (0x[0-9a-f]+) size (\d+) name '([^']*)'")


def parse_trace(path):
    """QEMU's port accesses, in order (addresses above 0xFFFF are memory, left out)."""
    accesses = []
    with open(path, errors="replace") as f:
        for line in f:
            m = TRACE_LINE.search(line)
            if m and int(m.group(3), 16) <= 0xFFFF:
                size = int(m.group(5))
                # A read of a port where no device answers is logged as all ones, 64 bits wide.
                value = int(m.group(4), 16) & ((1 << 8 * size) - 1)
                accesses.append(Access(m.group(2) == "write", int(m.group(3), 16), value, size,
                                       m.group(6), float(m.group(1))))
    return accesses


def run_window(b, name):
    """QEMU's accesses between the two marks of a run, and the time between the marks."""
    number, _ = b.runs[name]
    marks = [i for i, a in enumerate(b.accesses) if a.write and a.port == POST_PORT]
    start = [i for i in marks if b.accesses[i].value == 0x40 + number]
    end = [i for i in marks if b.accesses[i].value == 0xC0 + number]
    if len(start) != 1 or len(end) != 1 or end[0] < start[0]:
        raise RuntimeError(f"QEMU's trace does not hold the marks of run {name} exactly once")
    return b.accesses[start[0] + 1:end[0]], b.accesses[end[0]].time - b.accesses[start[0]].time


# ---------------------------------------------------------------------------------------------
# What a run said and what QEMU saw.


def kernel_table(text):
    """(start, end, name, depth) of each entry of a /proc/ioports text."""
    entries = []
    for line in text.splitlines():
        m = re.match(r"^(\s*)([0-9a-fA-F]+)-([0-9a-fA-F]+)\s*:\s*(.*)$", line)
        if m:
            entries.append((int(m.group(2), 16), int(m.group(3), 16), m.group(4).strip(),
                            len(m.group(1)) // 2))
    return entries


def held_ranges(table):
    """Every entry but the root bus windows, which only route ports to the bus."""
    return [(s, e - s + 1, name) for s, e, name, depth in table
            if not (depth == 0 and name.startswith("PCI Bus "))]


@dataclass
class Run:
    name: str
    status: int
    stdout: bytes
    stderr: bytes
    window: list  # QEMU's accesses during the run
    seconds: float  # from mark to mark, by QEMU's clock

    def document(self):
        return json.loads(self.stdout)


def get_run(b, name):
    if name not in b.runs:
        raise RuntimeError(f"the guest did not report run {name}")
    return Run(name, b.runs[name][1], b.blocks.get(name + ".out", b""),
               b.blocks.get(name + ".err", b""), *run_window(b, name))


def port_accesses(trace):
    """The port reads and writes of tarqdet's trace that reached the port device."""
    return [(t["call"] == "write", t["port"], t["value"]) for t in trace
            if t["call"] in ("read", "write") and t["status_code"] == STATUS_SUCCESS]


def compare_with_qemu(run, document, held):
    """Every problem between tarqdet's own trace of a run and QEMU's record of it."""
    problems = []
    trace = document.get("trace", [])
    ours = port_accesses(trace)
    seen = [a for a in run.window if is_candidate(a.port)]
    for i in range(max(len(ours), len(seen))):
        said = ours[i] if i < len(ours) else None
        did = seen[i] if i < len(seen) else None
        if said is None:
            problems.append(f"QEMU saw {did} that tarqdet's trace does not hold "
                            f"(candidate access {i + 1})")
        elif did is None:
            problems.append(f"tarqdet's trace holds {'write' if said[0] else 'read'} port "
                            f"{said[1]:#06x} value {said[2]:#04x} that QEMU did not see "
                            f"(access {i + 1}; QEMU saw {len(seen)})")
        elif (did.write, did.port, did.value) != said or did.size != 1:
            problems.append(f"access {i + 1} differs: tarqdet's trace says "
                            f"{'write' if said[0] else 'read'} port {said[1]:#06x} value "
                            f"{said[2]:#04x}, QEMU saw {did} size {did.size}")
        if problems:
            break
    for write, port, value in ours:
        if not is_candidate(port):
            problems.append(f"tarqdet {'wrote' if write else 'read'} port {port:#06x}, "
                            "outside the candidate pairs")
            break
    for write, port, value in ours:
        holder = [name for start, length, name in held if start <= port < start + length]
        if holder:
            problems.append(f"tarqdet {'wrote' if write else 'read'} port {port:#06x}, "
                            f"which the kernel lists as held by {holder[0]}")
            break
    for a in run.window:
        if a.region == "io" and not is_candidate(a.port):
            problems.append(f"QEMU saw {a}: a port where no device answers, outside the "
                            "candidate pairs")
            break
    refused = [t for t in trace
               if t["call"] in ("read", "write") and t["status_code"] != STATUS_SUCCESS]
    for t in refused:
        if any(a.port == t["port"] for a in seen):
            problems.append(f"the refused {t['call']} of port {t['port']:#06x} reached QEMU")
            break
    return problems


def pair_states(document):
    """What the run's trace shows for each pair: 'probed' when one of its ports was reached,
    'in-use' when a usage check of it answered in use, else 'untouched'."""
    states = {base: "untouched" for base, _ in PAIRS}
    for t in document.get("trace", []):
        if t["call"] == "usage" and t["status_code"] != STATUS_SUCCESS:
            base = pair_of(t["port"])
            if base is not None and states[base] != "probed":
                states[base] = "in-use"
    for _, port, _ in port_accesses(document.get("trace", [])):
        base = pair_of(port)
        if base is not None:
            states[base] = "probed"
    return states


def number(value):
    return int(value, 0) if isinstance(value, str) else value


def check_pairs(document, probed, in_use, owner=None):
    """The pairs' states, from the trace and from `pairs[]`: PROBED and IN_USE are sets of
    bases, OWNER the holder that every in-use pair must name."""
    problems = []
    # The state each pair must be in; a pair in neither set may be in any.
    wanted = {base: "probed" if base in probed else "in-use" if base in in_use else None
              for base, _ in PAIRS}
    states = pair_states(document)
    for base, _ in PAIRS:
        want = wanted[base]
        if want and states[base] != want:
            problems.append(f"pair {base:#x}: the trace shows it {states[base]}, not {want}")
    listed = {number(p.get("io_base")): p for p in document.get("pairs", [])}
    if sorted(listed) != sorted(base for base, _ in PAIRS):
        return problems + [f"pairs[] lists {sorted(hex(b) for b in listed if b is not None)}, "
                           "not the eight candidate pairs"]
    for base, window in PAIRS:
        p = listed[base]
        if number(p.get("window_base")) != window:
            problems.append(f"pair {base:#x}: window_base {p.get('window_base')}")
        want = wanted[base]
        if want and p.get("state") != want:
            problems.append(f"pair {base:#x}: pairs[] says {p.get('state')}, not {want}")
        if base in in_use and owner is not None and p.get("owner") != owner:
            problems.append(f"pair {base:#x}: held by {p.get('owner')!r}, not {owner!r}")
        if base in in_use and not p.get("in_use_range"):
            problems.append(f"pair {base:#x}: pairs[] names no in_use_range")
    if owner is not None:
        for t in document.get("trace", []):
            if (t["call"] == "usage" and t["status_code"] != STATUS_SUCCESS
                    and pair_of(t["port"]) in in_use and t.get("owner") != owner):
                problems.append(f"the usage check of {t['port']:#x} names the owner "
                                f"{t.get('owner')!r}, not {owner!r}")
                break
    return problems


# ---------------------------------------------------------------------------------------------
# Scenarios.  Each returns ("ok" | "failed", details).

def detection(b, name, held, expect_status=0):
    """The run's document and the problems common to every detection: its exit status, no
    adapter of ours, and its accesses against QEMU's."""
    run = get_run(b, name)
    problems = []
    if run.status != expect_status:
        problems.append(f"exit status {run.status}, not {expect_status}: "
                        f"{run.stderr.decode(errors='replace').strip()}")
    try:
        document = run.document()
    except json.JSONDecodeError as e:
        return run, None, problems + [f"the output is not JSON ({e})"]
    if document.get("adapters"):
        found = ", ".join(f"{a['type']} at {a['io_base_hex']}" for a in document["adapters"])
        problems.append(f"took something for an adapter of ours: {found}")
    problems += compare_with_qemu(run, document, held)
    return run, document, problems


def pc(boots, held, name):
    run, document, problems = detection(boots["pc"], name, held["pc"])
    if document:
        problems += check_pairs(document, {base for base, _ in PAIRS}, set())
    return verdict(problems, f"{len(run.window)} port accesses in QEMU during the run, "
                   f"{len([a for a in run.window if is_candidate(a.port)])} of them at the "
                   "candidate pairs, each as tarqdet's trace says; all eight pairs probed")


def scenario_pc(boots, held):
    return pc(boots, held, "pc")


def scenario_pc_no_windows(boots, held):
    return pc(boots, held, "pc-no-windows")


def register_restore(window):
    """Problems with the card's registers after a run: the last value written to each register
    must be the value first read from it."""
    problems = []
    first_read, last_write = {}, {}
    for a in window:
        if not CARD_BASE <= a.port < CARD_BASE + CARD_LENGTH:
            continue
        if a.write:
            last_write[a.port] = a.value
            if a.port not in first_read:
                problems.append(f"port {a.port:#x} was written before it was read")
        else:
            first_read.setdefault(a.port, a.value)
    for port, value in sorted(last_write.items()):
        if port in first_read and first_read[port] != value:
            problems.append(f"port {port:#x} read {first_read[port]:#04x} first but was left "
                            f"at {value:#04x}")
    return problems, sorted(last_write)


def card_check(b, name, before, after):
    """The card's page-0 registers as the guest read them before and after the run."""
    regs = [get_run(b, n).stdout.decode().split() for n in (before, after)]
    if regs[0] != regs[1]:
        return [f"the card's registers {CARD_BASE:#x}-{CARD_BASE + 15:#x} read "
                f"{' '.join(regs[0])} before {name} and {' '.join(regs[1])} after"]
    if len(regs[0]) != 16:
        return [f"the guest read {len(regs[0])} card registers, not 16"]
    return []


def foreign_card(boots, held, name, before, after):
    b = boots["foreign-card"]
    run, document, problems = detection(b, name, held["foreign-card"])
    touched = [a for a in run.window if CARD_BASE <= a.port < CARD_BASE + CARD_LENGTH]
    if not touched:
        problems.append("the search did not reach the card")
    restore, written = register_restore(run.window)
    problems += restore + card_check(b, name, before, after)
    if document:
        problems += check_pairs(document, {0xA20, 0xA24}, set())
    ports = " ".join(f"{p:#x}" for p in sorted({a.port for a in touched}))
    writes = f"{len(written)} of its registers written, each put back" if written else \
        "none of its registers written"
    return verdict(problems, f"{len(touched)} accesses to the card (ports {ports}), {writes}; "
                   "its registers "
                   f"{CARD_BASE:#x}-{CARD_BASE + 15:#x} read the same before and after")


def scenario_foreign_card(boots, held):
    return foreign_card(boots, held, "foreign-card", "card-before", "card-between")


def scenario_foreign_card_no_windows(boots, held):
    return foreign_card(boots, held, "foreign-card-no-windows", "card-between", "card-after")


RESERVED_PAIRS = {0x1A20, 0x1A24}  # their 4-port ranges lie in 1a20-1a2f


def reserved(boots, held, name):
    b = boots["reserved"]
    run, document, problems = detection(b, name, held["reserved"])
    if not any(s == 0x1A20 and e == 0x1A2F and n == "reserved"
               for s, e, n, _ in kernel_table(b.blocks["ioports"].decode())):
        problems.append("the guest's /proc/ioports shows no 1a20-1a2f : reserved")
    reached = [a for a in run.window if in_ranges(a.port, [(0x1A20, 0x10)])]
    if reached:
        problems.append(f"QEMU saw {reached[0]} in the reserved range")
    if document:
        others = {base for base, _ in PAIRS} - RESERVED_PAIRS
        problems += check_pairs(document, others, RESERVED_PAIRS, owner="reserved")
    return verdict(problems, "pairs 0x1a20 and 0x1a24 left alone, the other six probed")


def scenario_reserved(boots, held):
    return reserved(boots, held, "reserved")


def scenario_reserved_no_windows(boots, held):
    return reserved(boots, held, "reserved-no-windows")


def scenario_tripwire(boots, held):
    # A boot that tripped fails before this check runs; what is left is the count.
    return "ok", f"no write reached {TRIPWIRE:#x} in {len(boots) - 1} boots"


NOT_ROOT_PORT = "cannot open /dev/port: Permission denied (run as root)"
NOT_ROOT_TABLE = "/proc/ioports shows every range as 0000-0000 (run as root)"
NO_PORT_DEVICE = "cannot open /dev/no-such-port: No such file or directory"


def error_document(stdout, err):
    """Whether standard output is the one JSON error document that --json gives for the error on
    standard error, and nothing else."""
    try:
        doc = json.loads(stdout)
    except ValueError:
        return False
    return doc.get("error") == {"message": err.removeprefix("tarqdet: "), "exit_status": 2}


def scenario_not_root(boots, held):
    b = boots["pc"]
    problems = []
    table = get_run(b, "user-ioports").stdout.decode()
    entries = kernel_table(table)
    if not entries or any(s != 0 or e != 0 for s, e, _, _ in entries):
        problems.append("/proc/ioports as nobody does not read all zeros")
    for name, message in (("not-root", NOT_ROOT_PORT), ("not-root-table", NOT_ROOT_TABLE),
                          ("no-port-device", NO_PORT_DEVICE)):
        run = get_run(b, name)
        err = run.stderr.decode(errors="replace").strip()
        if run.status != 2:
            problems.append(f"{name}: exit status {run.status}, not 2")
        if err != f"tarqdet: cannot use the real I/O ports: {message}":
            problems.append(f"{name}: said {err!r}")
        if run.stdout and not error_document(run.stdout, err):
            problems.append(f"{name}: printed {run.stdout[:60]!r} on standard output")
        reached = [a for a in run.window if is_candidate(a.port)]
        if reached:
            problems.append(f"{name}: QEMU saw {reached[0]}")
    return verdict(problems, "refused with exit 2 as nobody for the port device and for the "
                   "hidden table, and as root for a missing port device; nothing touched")


def scenario_timing(boots, held):
    """The same search (eight pairs, nothing answering) on the real ports and on a simulated
    machine without adapters, each timed from mark to mark by QEMU's clock; and the cost of one
    real access, the median time from one of the search's port accesses to the next."""
    b = boots["pc"]
    real, sim = get_run(b, "pc-no-windows"), get_run(b, "sim-empty")
    real_calls = [t["call"] for t in real.document()["trace"]]
    sim_calls = [t["call"] for t in sim.document()["trace"]]
    if real_calls != sim_calls:
        return "failed", (f"the searches differ: {len(real_calls)} platform calls on the real "
                          f"ports, {len(sim_calls)} on the empty simulated machine")
    seen = [a for a in real.window if is_candidate(a.port)]
    gaps = sorted(later.time - earlier.time for earlier, later in zip(seen, seen[1:]))
    if not gaps:
        return "failed", "the search on the real ports made fewer than two accesses"
    per_access = gaps[len(gaps) // 2]
    return "ok", (f"a search of {len(seen)} port accesses took {real.seconds * 1e3:.0f} ms on "
                  f"the real ports and {sim.seconds * 1e3:.0f} ms on the simulated machine; "
                  f"about {per_access * 1e6:.0f} µs per access under emulation (not checked)")


def scenario_self_test(boots, held):
    """Deliberate faults, each of which the leg must catch: a search with a table that leaves
    out a range the kernel reserved, a write to the tripwire, and traces altered so that they
    no longer match QEMU's."""
    b = boots["self-test"]
    problems, caught = [], []
    if b.timed_out or not b.tripped():
        problems.append(f"the write to the tripwire did not end QEMU (status {b.status}"
                        + (", out of time" if b.timed_out else "") + ")")
    else:
        caught.append(b.trouble())
    try:
        _, _, found = detection(b, "stray-access", held["self-test"])
        stray = [p for p in found if "held by reserved" in p]
        caught += stray[:1]
        if not stray:
            problems.append("the search with a table that leaves out the reserved range was "
                            "not caught touching it")
    except RuntimeError as e:
        problems.append(str(e))
    # A good run's trace with one access left out, and with one value changed.
    run = get_run(boots["pc"], "pc-no-windows")
    for fault, alter in (("an access left out", lambda t: t.remove(reads(t)[0])),
                         ("a value changed", lambda t: reads(t)[-1].update(value=0x5A))):
        document = run.document()
        alter(document["trace"])
        if not compare_with_qemu(run, document, held["pc"]):
            problems.append(f"a trace with {fault} matched QEMU's")
        else:
            caught.append(f"a trace with {fault}")
    # The foreign card's search with the low byte of the first W(4) read as 0xfe: W(4) = 0xfffe
    # is even, so the window test would read on where the recording probes the next pair.
    document = get_run(boots["foreign-card"], "foreign-card").document()
    set_read(reads(document["trace"])[0], 0xFE)
    found, _ = explain_search("self-test-even-w4", document)
    if any("does not follow the dialogue" in p for p in found):
        caught.append("a foreign card's W(4) read as 0xfffe (the search explained as not "
                      "following the dialogue)")
    else:
        problems.append("a foreign card's search with W(4) read as 0xfffe passed the explained "
                        "check" + (f" ({found[0]})" if found else ""))
    return verdict(problems, "caught: " + "; ".join(caught))


def set_read(entry, value):
    """A trace entry of a read, changed to have read VALUE (its field and its recording line)."""
    entry["value"] = value
    entry["text"] = re.sub(r"-> 0x[0-9a-f]{2} ", f"-> {value:#04x} ", entry["text"])


def reads(trace):
    return [t for t in trace if t["call"] == "read" and t["status_code"] == STATUS_SUCCESS]


def verdict(problems, details):
    return ("failed", "; ".join(problems)) if problems else ("ok", details)


# ---------------------------------------------------------------------------------------------
# The runs explained: tarqdet's decoder of the port dialogue (docs/explain.md) over each guest
# search and verification.  Each entry of a run's --trace carries the call's line of a recording
# (docs/recording-format.md) as its text, so the host writes the run's recording from the trace
# that the guest already sends and runs `tarqdet explain FILE --json` on it: not a second of the
# guest's, and not a byte more on its console.  The recording names no export, so the decoder
# works out the exports, pairs and types from the calls alone; the trace's own labels (the export
# and the pair of each call) then check what it worked out.

ODD_W4 = "nothing of ours here: the window's counter W(4) = {:#06x} is odd"


def escape(text, word=False):
    """Text for a recording's line: \\xHH for what the line cannot hold as itself (control
    characters, DEL, '#', and in a command word a space or a bracket), '\\\\' for a backslash."""
    out = []
    for c in text:
        if c == "\\":
            out.append("\\\\")
        elif ord(c) < 0x20 or ord(c) == 0x7F or c == "#" or (word and c in " []"):
            out.append(f"\\x{ord(c):02x}")
        else:
            out.append(c)
    text = "".join(out)
    if text.startswith(" "):
        text = "\\x20" + text[1:]
    if text.endswith(" "):
        text = text[:-1] + "\\x20"
    return text or "_"


def command_words(document):
    """The command as a person types it, as a recording names it: `detect`, or `verify TYPE`
    and the configuration list as KEY=VALUE words."""
    if document.get("command") == "verify":
        items = document.get("configuration_list", [])
        return ["verify", document["type"], *(f"{k}={v}" for k, v in zip(items[::2], items[1::2]))]
    return [document.get("command", "detect")]


def recording_of(document, program):
    """A recording (format version 3) of a run's calls, from its JSON document with --trace.  The
    real ports answer every bus alike (`machine none`); the held ranges, which only a replay
    uses, are left out."""
    machine = document.get("machine", {})
    trace = document.get("trace", [])
    lines = [f"tarqdet-recording 3 bus {machine.get('interface_type', 1)}/"
             f"{machine.get('bus_number', 0)} producer {escape(machine.get('description', ''))}",
             f"program {escape(program)}",
             "command " + " ".join(escape(w, word=True) for w in command_words(document)),
             "machine none",
             *(t["text"] for t in trace),
             f"end calls {len(trace):#x}"]
    return "\n".join(lines) + "\n"


class Explainer:
    """Runs `tarqdet explain --json` on the recording of a guest run, written to FOLDER (kept
    there for a person: NAME.rec)."""

    def __init__(self, tarqdet, folder):
        self.tarqdet = tarqdet
        self.folder = folder
        version = subprocess.run([str(tarqdet), "--version"], capture_output=True, text=True)
        self.program = version.stdout.strip() or "tarqdet"

    def explain(self, name, document):
        """The explanation's entries and the problems common to every run: tarqdet explain's
        exit status, every call in exactly one step of one entry, that entry's export and pair
        those of the trace's call, and nothing that does not follow the dialogue."""
        self.folder.mkdir(parents=True, exist_ok=True)
        path = self.folder / f"{name}.rec"
        path.write_text(recording_of(document, self.program))
        done = subprocess.run([str(self.tarqdet), "explain", str(path), "--json"],
                              capture_output=True, text=True)
        problems = []
        if done.returncode != 0:
            problems.append(f"{name}: tarqdet explain {path.name} exited {done.returncode}"
                            + (f": {done.stderr.strip()[:200]}" if done.stderr.strip() else ""))
        try:
            entries = json.loads(done.stdout)["explain"]
        except (ValueError, KeyError) as e:
            return [], problems + [f"{name}: tarqdet explain gave no explanation ({e})"]
        trace = document.get("trace", [])
        steps_of = [0] * len(trace)
        for e in entries:
            if e["verdict"] == "not-followed" or e.get("not_followed_at") is not None:
                problems.append(f"{name}: pair {e['pair']}: {e['sentence']}")
            for s in e["steps"]:
                if s["first_call"] is None:
                    continue
                for i in range(s["first_call"], s["last_call"] + 1):
                    if i >= len(trace):
                        problems.append(f"{name}: the step {s['name']} names call {i} of "
                                        f"{len(trace)}")
                        break
                    steps_of[i] += 1
                    labels = (trace[i].get("export"), trace[i].get("pair"))
                    if labels != (e["export"], e["pair"]):
                        problems.append(f"{name}: call {i} is explained under {e['export']} at "
                                        f"pair {e['pair']}, the trace says {labels[0]} at pair "
                                        f"{labels[1]}")
                        break
        stray = [i for i, n in enumerate(steps_of) if n != 1]
        if stray:
            problems.append(f"{name}: call {stray[0]} lies in {steps_of[stray[0]]} steps, not "
                            f"one ({len(stray)} such calls)")
        return entries, problems


explainer = None  # set by main()


def window_failed_odd(e, value=None):
    """Problems with an entry that must end at the window test's first rule: W(4) read once,
    odd (VALUE when given), and the verdict's sentence saying so."""
    window = [s for s in e["steps"] if s["name"] == "window"]
    words = window[0].get("words", []) if window else []
    w4 = words[0]["value"] if len(words) == 1 and words[0]["word"] == "W(4)" else None
    want = ODD_W4.format(value if value is not None else w4 if w4 is not None else 0xFFFF)
    if e["verdict"] != "window-failed" or w4 is None or w4 % 2 == 0 or e["sentence"] != want \
            or (value is not None and w4 != value):
        return [f"pair {e['pair']} ({e.get('probe_type') or 'no type'} probe): "
                f"{e['verdict']}: {e['sentence']!r}, not {want!r}"]
    return []


def explain_search(name, document, in_use=frozenset()):
    """A search where nothing of ours answers: each probe of a pair in IN_USE (bases) is in-use,
    every other one window-failed with W(4) = 0xffff, odd.  Returns (problems, entries)."""
    entries, problems = explainer.explain(name, document)
    for e in entries:
        if e["io_base"] in in_use:
            if e["verdict"] != "in-use":
                problems.append(f"{name}: pair {e['pair']}: {e['verdict']}, not in-use")
        else:
            problems += [f"{name}: {p}" for p in window_failed_odd(e, 0xFFFF)]
    explained = {e["io_base"] for e in entries}
    missing = [f"{base:#x}" for base, _ in PAIRS if base not in explained]
    if missing:
        problems.append(f"{name}: no probe of the pairs {', '.join(missing)} explained")
    return problems, entries


def explain_boot(boots, boot, runs, in_use=frozenset()):
    problems, count, calls = [], 0, 0
    for name in runs:
        document = get_run(boots[boot], name).document()
        found, entries = explain_search(name, document, in_use)
        problems += found
        count += len(entries)
        calls += len(document.get("trace", []))
    return problems, count, calls


def scenario_pc_explain(boots, held):
    problems, count, calls = explain_boot(boots, "pc", ["pc", "pc-no-windows"])
    return verdict(problems, f"{count} probes in 2 searches explained, {calls} calls each in "
                   "one step: window-failed at every pair, W(4) = 0xffff is odd")


def scenario_foreign_card_explain(boots, held):
    """The foreign card answers the window test as an empty bus does: at pair 0, whose window
    lies in the card's ports, W(4) is read from the card itself."""
    runs = ["foreign-card", "foreign-card-no-windows"]
    problems, count, calls = explain_boot(boots, "foreign-card", runs)
    on_card = 0
    for name in runs:
        trace = get_run(boots["foreign-card"], name).document().get("trace", [])
        on_card += len([t for t in reads(trace)
                        if CARD_BASE <= t["port"] < CARD_BASE + CARD_LENGTH])
    if not on_card:
        problems.append("no window word was read from the card")
    return verdict(problems, f"{count} probes in 2 searches explained, {calls} calls each in "
                   "one step: window-failed at every pair by the window test's first rule, "
                   f"W(4) = 0xffff is odd, pair 0's read from the card's own ports ({on_card} reads)")


def scenario_reserved_explain(boots, held):
    problems, count, calls = explain_boot(boots, "reserved", ["reserved", "reserved-no-windows"],
                                          RESERVED_PAIRS)
    return verdict(problems, f"{count} probes in 2 searches explained, {calls} calls each in "
                   "one step: in-use at 0x1a20 and 0x1a24, window-failed (W(4) = 0xffff is odd) "
                   "at the other six")


# ---------------------------------------------------------------------------------------------
# Our card: a simulated machine served to QEMU's isa-port-forward device by kernel_port_server.

CONTROL_PORT = 0x2A0  # the port server's control port (tests/kernel/port_server.cpp)
CARD_REGION = "isa-port-forward"  # the device's memory region, as QEMU's trace names it
# The two blocks that hold the eight candidate pairs, each one instance of the device.
CARD_BLOCKS = [(0xA20, 0x60), (0x1A20, 0x60)]
CONTROL_SELECT, CONTROL_DUMP, CONTROL_WRONG_READ = 0x01, 0x40, 0x41
MARK_START, MARK_END = 0xF0, 0xF1
DEFAULT_VARIANT = {"DOZE16": 4, "VODU32": 5}
# Register bits that are no stored setting: Variant 1's busy line (+3 bit 6), the status flicker
# of Variants 0 and 5 (+3 bit 0), Variant 4's identification nibble (+2 bits 4-7) and its data
# port (+3, the selected register, which the dump lists on its own).
VOLATILE_BITS = {0: {3: 0x01}, 1: {3: 0x40}, 4: {2: 0xF0, 3: 0xFF}, 5: {3: 0x01}}


@dataclass
class CardFile:
    """One machine file on the card, and what the host's own runs on it said."""
    path: Path
    index: int  # its number among the files of its boot (the port server's K)
    machine: dict
    label: str = ""
    host: dict = field(default_factory=dict)  # run name -> (status, document)
    verifies: list = field(default_factory=list)  # (name, wrong name, adapter, wrong IRQ)

    def reserve(self):
        return [(number(r["start"]), number(r["length"])) for r in self.machine.get("ports_in_use", [])]

    def ranges(self):
        """Every port range of the file's controllers and windows: (start, length)."""
        found = []
        for a in self.machine.get("adapters", []):
            if "pair" in a:
                base, window = PAIRS[a["pair"]]
            else:
                base = number(a["io_base"])
                window = number(a["window_base"]) if "window_base" in a else \
                    dict(PAIRS).get(base)
            found.append((base, 4))
            if window is not None:
                found.append((window, 16))
        return found


def card_files_of(paths):
    files = []
    for path in paths:
        try:
            machine = json.loads(Path(path).read_text())
        except (OSError, ValueError) as e:
            raise RuntimeError(f"cannot read the machine file {path}: {e}")
        files.append(CardFile(Path(path), 0, machine, label=Path(path).stem))
    return files


def on_isa(machine):
    """Whether the file has adapters on ISA bus 0, the bus the guest's search looks at."""
    bus = machine.get("bus", {}) if isinstance(machine, dict) else {}
    return (bus.get("type", "isa") == "isa" and bus.get("number", 0) == 0
            and bool(machine.get("adapters")))


def device_ranges(files):
    """The device's instances: the two candidate blocks, and each range of a file that lies
    outside them."""
    ranges = list(CARD_BLOCKS)
    for f in files:
        for start, length in f.ranges():
            if not in_ranges(start, ranges) and not in_ranges(start + length - 1, ranges):
                ranges.append((start, length))
    return ranges


def host_run(stage, name, command, f):
    done = subprocess.run([str(stage / "bin" / "tarqdet"), *command, "--machine", str(f.path),
                           "--json", "--trace"], capture_output=True)
    try:
        document = json.loads(done.stdout)
    except json.JSONDecodeError:
        document = None
    f.host[name] = (done.returncode, document, done.stderr.decode(errors="replace").strip())


def plan_card_boot(stage, files, self_test):
    """Runs the host's own commands on each file, and writes the guest's script: for each file
    a detection between two register dumps, the claims, and a verification of each adapter
    found with its own values and with a wrong IRQ, each on the machine as it is at power-on."""
    real = "$real --json --trace"
    lines = []
    for f in files:
        k, tag = f.index, f"f{f.index}"
        select = f"card {CONTROL_SELECT + k}"
        lines += [select, f"card {CONTROL_DUMP}",
                  f'run {tag}-detect "$tarqdet" detect {real}', f"card {CONTROL_DUMP}"]
        lines += [select, f'run {tag}-claim "$tarqdet" claim $real --json']
        status, document, _ = f.host["detect"]
        adapters = (document or {}).get("adapters", [])
        # Each adapter's controller range twice (the second must clash with the module's own
        # claim) and each range the kernel reserved (which its table must refuse).
        ranges = [f"{a['io_base']:#x}:4" for a in adapters for _ in range(2)]
        ranges += [f"{start:#x}:{length}" for start, length in f.reserve()]
        if ranges:
            lines += [select, f'run {tag}-claim-ranges "$tarqdet" claim $real --json '
                      + " ".join(ranges)]
        for i, a in enumerate(adapters):
            wrong = a["irq"] % 15 + 1
            settings = [f"IOADDR={a['io_base_hex']}", f"IRQ={a['irq']}", f"DMA={a['dma']}"]
            bad = [settings[0], f"IRQ={wrong}", settings[2]]
            name, wrong_name = f"{tag}-verify-{i}", f"{tag}-verify-wrong-{i}"
            host_run(stage, name, ["verify", a["type"], *settings], f)
            host_run(stage, wrong_name, ["verify", a["type"], *bad], f)
            f.verifies.append((name, wrong_name, a, wrong))
            lines += [select, f'run {name} "$tarqdet" verify {a["type"]} {" ".join(settings)} '
                      f'{real}', select, f'run {wrong_name} "$tarqdet" verify {a["type"]} '
                      f'{" ".join(bad)} {real}']
    if self_test:
        lines += [f"card {CONTROL_SELECT + self_test.index}", f"card {CONTROL_WRONG_READ}",
                  f'run self-test-wrong-read "$tarqdet" detect {real}']
    return "\n".join(lines) + "\n"


@dataclass
class ServerLog:
    runs: list  # per run: [(write, port, value)]
    dumps: list  # (runs ended before it, {io_base: (variant, ports, index, registers)})


def parse_server_log(text):
    runs, dumps, current, ended = [], [], None, 0
    pending = None
    for line in text.splitlines():
        words = line.split()
        if not words:
            continue
        if words[0] != "dump" and pending is not None:
            dumps.append((ended, pending))
            pending = None
        if line == "mark start":
            current = []
        elif line == "mark end":
            runs.append(current or [])
            current, ended = None, ended + 1
        elif words[0] in ("R", "W"):
            if current is not None:
                current.append((words[0] == "W", int(words[1], 16), int(words[2], 16)))
        elif words[0] == "dump":
            fields = dict(w.split("=", 1) for w in words[1:])
            pending = pending if pending is not None else {}
            pending[int(fields["io_base"], 16)] = (
                int(fields["variant"]), [int(v, 16) for v in fields["ports"].split(",")],
                int(fields["index"]) if "index" in fields else None,
                [int(v, 16) for v in fields["registers"].split(",")] if "registers" in fields
                else None)
    if pending is not None:
        dumps.append((ended, pending))
    return ServerLog(runs, dumps)


def card_run_window(b, name):
    """A card boot's run: its QEMU accesses between the run's two marks on the control port."""
    number_, _ = b.runs[name]
    marks = [i for i, a in enumerate(b.accesses) if a.write and a.port == CONTROL_PORT]
    starts = [i for i in marks if b.accesses[i].value == MARK_START]
    ends = [i for i in marks if b.accesses[i].value == MARK_END]
    if len(starts) < number_ or len(ends) < number_:
        raise RuntimeError(f"QEMU's trace does not hold the marks of run {name}")
    start, end = starts[number_ - 1], ends[number_ - 1]
    return b.accesses[start + 1:end], b.accesses[end].time - b.accesses[start].time


def card_get_run(b, name):
    if name not in b.runs:
        raise RuntimeError(f"the guest did not report run {name}")
    number_, status = b.runs[name]
    return Run(name, status, b.blocks.get(name + ".out", b""), b.blocks.get(name + ".err", b""),
               *card_run_window(b, name))


def card_boot(b, kernel, initrd, work, timeout, qemu, server, files):
    """Starts the port server on the boot's files, then QEMU with the device on its socket."""
    # A socket's path has room for about a hundred characters: it goes into a short folder of
    # its own, not into a checkout that may lie deep.
    socket_dir = Path(tempfile.mkdtemp(prefix="tarqdet-card-"))
    try:
        return serve_card_boot(b, kernel, initrd, work, timeout, qemu, server, files,
                               socket_dir / "card.socket")
    finally:
        shutil.rmtree(socket_dir, ignore_errors=True)


def serve_card_boot(b, kernel, initrd, work, timeout, qemu, server, files, socket_path):
    server_log = work / f"{b.name}.server-log"
    process = subprocess.Popen([str(server), "--socket", str(socket_path), "--log",
                                str(server_log), *[str(f.path) for f in files]],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    first = process.stdout.readline()
    if not first.startswith("listening"):
        process.wait()
        b.status, b.console = -1, f"the port server did not start: {process.stderr.read()}"
        b.blocks, b.runs, b.accesses = {}, {}, []
        return b
    devices = [arg for start, length in device_ranges(files) + [(CONTROL_PORT, 1)]
               for arg in ("-device", f"isa-port-forward,iobase={start:#x},iosize={length:#x},"
                           f"socket={socket_path}")]
    b.qemu_args = ["-nodefaults", *card_qemu.firmware_args(), *devices]
    reserve = ",".join(f"{s:#x},{n}" for s, n in files[0].reserve())
    b.kernel_options = f"reserve={reserve}" if reserve else ""
    boot(b, kernel, initrd, work, timeout, qemu=qemu)
    try:
        out, err = process.communicate(timeout=10)
    except subprocess.TimeoutExpired:
        process.kill()
        out, err = process.communicate()
    b.server_status, b.server_stderr = process.returncode, err
    # Every controller's registers as QEMU left them, which the server prints on its way out.
    (work / f"{b.name}.server-registers").write_text(out)
    b.server = parse_server_log(server_log.read_text() if server_log.exists() else "")
    return b


def strip_holder(entry):
    """A trace entry without what names the bus or the holder: the holders' names differ
    between a file's ports_in_use and the kernel's reserve= ranges."""
    entry = {k: v for k, v in entry.items() if k != "owner"}
    if "text" in entry:
        entry["text"] = re.sub(r"( held \S+) by .*$", r"\1", entry["text"])
    return entry


def strip_pair(p):
    return {k: v for k, v in p.items() if k != "owner"}


ADAPTER_KEYS = ("type", "io_base", "irq", "dma", "token")


def compare_documents(guest, host):
    """Problems between a guest's run and the host's run of the same command on the file."""
    problems = []
    pick = lambda d: [{k: a.get(k) for k in ADAPTER_KEYS} for a in d.get("adapters", [])]
    if pick(guest) != pick(host):
        problems.append(f"adapters differ: the guest found {pick(guest)}, the host {pick(host)}")
    if [strip_pair(p) for p in guest.get("pairs", [])] != \
            [strip_pair(p) for p in host.get("pairs", [])]:
        problems.append("pair states differ: guest "
                        + ", ".join(f"{p['io_base_hex']} {p['state']}" for p in guest.get("pairs", []))
                        + "; host "
                        + ", ".join(f"{p['io_base_hex']} {p['state']}" for p in host.get("pairs", [])))
    for key in ("found", "matches", "result"):
        if key in host and guest.get(key) != host.get(key):
            problems.append(f"{key}: the guest says {guest.get(key)!r}, the host {host[key]!r}")
    ours, theirs = guest.get("trace", []), host.get("trace", [])
    for i in range(max(len(ours), len(theirs))):
        g = strip_holder(ours[i]) if i < len(ours) else None
        h = strip_holder(theirs[i]) if i < len(theirs) else None
        if g != h:
            problems.append(f"the traces differ at call {i + 1} of {len(ours)} (guest) and "
                            f"{len(theirs)} (host): guest {g and g.get('text')!r}, host "
                            f"{h and h.get('text')!r}")
            break
    return problems


def card_accesses(window):
    return [(a.write, a.port, a.value) for a in window
            if a.region == CARD_REGION and a.port != CONTROL_PORT]


def describe(access):
    write, port, value = access
    return f"{'write' if write else 'read'} port {port:#06x} value {value:#04x}"


def compare_accesses(name, ours, seen):
    """tarqdet's accesses against one record of them (QEMU's trace or the server's log)."""
    for i in range(max(len(ours), len(seen))):
        said = ours[i] if i < len(ours) else None
        did = seen[i] if i < len(seen) else None
        if said != did:
            return [f"access {i + 1}: tarqdet's trace says "
                    f"{describe(said) if said else 'nothing more'}, {name} "
                    f"{describe(did) if did else 'nothing more'} ({len(ours)} against "
                    f"{len(seen)})"]
    return []


def run_accesses(b, run, index, document):
    """Problems between a run's tarqdet trace, QEMU's record and the port server's."""
    ours = port_accesses(document.get("trace", []))
    problems = compare_accesses("QEMU saw", ours, card_accesses(run.window))
    server = b.server.runs[index] if index < len(b.server.runs) else None
    if server is None:
        problems.append(f"the port server logged no run {index + 1}")
    else:
        problems += compare_accesses("the port server logged", ours, server)
    return problems


def guest_document(run, problems, expect_status):
    if run.status != expect_status:
        problems.append(f"{run.name}: exit status {run.status}, not {expect_status}: "
                        f"{run.stderr.decode(errors='replace').strip()[:200]}")
    try:
        return json.loads(run.stdout)
    except json.JSONDecodeError as e:
        problems.append(f"{run.name}: the output is not JSON ({e})")
        return None


def expected_registers(before, document):
    """The registers after a search, as the module must leave them: as before, except that a
    Variant 3 controller that recognition reached has bit 6 of B+1 cleared and a Variant 4
    controller that the readout found has bit 5 of register 6 set, its index port left at the
    last register number the readout wrote (k + 1, where k is 2 when bit 7 of register 6 or
    bit 0 of register 5 is set, else 0)."""
    touched = {port for _, port, _ in port_accesses(document.get("trace", []))}
    found = {a["io_base"] for a in document.get("adapters", [])}
    after = {}
    for base, (variant, ports, index, registers) in before.items():
        ports, registers = list(ports), list(registers) if registers else registers
        if variant == 3 and any(base <= p < base + 4 for p in touched):
            ports[1] &= ~0x40
        if variant == 4 and base in found and registers:
            k = 2 if registers[6] & 0x80 or registers[5] & 0x01 else 0
            registers[6] |= 0x20
            index = k + 1
            ports[2] = ports[2] & 0xF0 | index
        after[base] = (variant, ports, index, registers)
    return after


def register_problems(want, got):
    problems = []
    for base, (variant, ports, index, registers) in sorted(want.items()):
        if base not in got:
            problems.append(f"no dump of the controller at {base:#x}")
            continue
        _, got_ports, got_index, got_registers = got[base]
        masks = VOLATILE_BITS.get(variant, {})
        for offset in range(4):
            keep = 0xFF & ~masks.get(offset, 0)
            if ports[offset] & keep != got_ports[offset] & keep:
                problems.append(f"controller at {base:#x} (Variant {variant}): port "
                                f"{base + offset:#x} holds {got_ports[offset]:#04x}, not "
                                f"{ports[offset]:#04x}")
        if registers is not None:
            if index != got_index:
                problems.append(f"controller at {base:#x}: index {got_index}, not {index}")
            for r, (w, g) in enumerate(zip(registers, got_registers)):
                if w != g:
                    problems.append(f"controller at {base:#x} (Variant 4): register {r} holds "
                                    f"{g:#04x}, not {w:#04x}")
    return problems


def run_index(b, name):
    return b.runs[name][0] - 1


def card_checks(b, files, self_test, held):
    """Every check of a card boot: (name, state, details)."""
    results = []

    def check(name, fn):
        try:
            problems, details = fn()
        except (RuntimeError, KeyError, ValueError, TypeError, IndexError) as e:
            problems, details = [f"{type(e).__name__}: {e}"], ""
        results.append((name, *verdict(problems, details)))

    for f in files:
        tag = f"f{f.index}"
        host_status, host_doc, host_err = f.host["detect"]
        ioports = kernel_table(b.blocks.get("ioports", b"").decode())

        def detect():
            run = card_get_run(b, f"{tag}-detect")
            problems = []
            if host_doc is None:
                return [f"the host's detect failed: {host_err}"], ""
            doc = guest_document(run, problems, host_status)
            if doc:
                problems += compare_documents(doc, host_doc)
            return problems, (f"{len(doc.get('adapters', [])) if doc else 0} adapters, the eight "
                              f"pairs' states and {len(host_doc.get('trace', []))} platform calls "
                              "as on the host")

        def accesses():
            run = card_get_run(b, f"{tag}-detect")
            doc = json.loads(run.stdout)
            problems = run_accesses(b, run, run_index(b, f"{tag}-detect"), doc)
            problems += compare_with_qemu(run, doc, held)[:1]
            return problems, (f"{len(port_accesses(doc['trace']))} port accesses, the same in "
                              "QEMU's trace and in the port server's log")

        def registers():
            index = run_index(b, f"{tag}-detect")
            before = [d for n, d in b.server.dumps if n == index]
            after = [d for n, d in b.server.dumps if n == index + 1]
            if not before or not after:
                return ["the port server logged no dump before and after the search"], ""
            doc = json.loads(card_get_run(b, f"{tag}-detect").stdout)
            want = expected_registers(before[-1], doc)
            changed = [f"{base:#x}" for base in want if want[base] != before[-1][base]]
            return register_problems(want, after[0]), (
                f"{len(want)} controllers as before"
                + (f", except the documented change at {', '.join(changed)}" if changed else ""))

        def reserved():
            problems = []
            ranges = f.reserve()
            doc = json.loads(card_get_run(b, f"{tag}-detect").stdout)
            run = card_get_run(b, f"{tag}-detect")
            for start, length in ranges:
                if not any(s == start and e == start + length - 1 and n == "reserved"
                           for s, e, n, _ in ioports):
                    problems.append(f"the guest's /proc/ioports shows no {start:x}-"
                                    f"{start + length - 1:x} : reserved")
            held_pairs = [(base, window) for base, window in PAIRS
                          if any(ranges_meet(base, 4, s, n) or ranges_meet(window, 16, s, n)
                                 for s, n in ranges)]
            states = {p["io_base"]: p for p in doc.get("pairs", [])}
            for base, window in held_pairs:
                p = states.get(base, {})
                if p.get("state") != "in-use" or p.get("owner") != "reserved":
                    problems.append(f"pair {base:#x}: {p.get('state')}, held by "
                                    f"{p.get('owner')!r}, not in use held by 'reserved'")
                for write, port, value in card_accesses(run.window) + \
                        b.server.runs[run_index(b, f"{tag}-detect")]:
                    if in_ranges(port, [(base, 4), (window, 16)]):
                        problems.append(f"{describe((write, port, value))} at the reserved "
                                        f"pair {base:#x}")
                        break
            with_card = [base for base, _ in held_pairs if base in {s for s, _ in f.ranges()}]
            return problems, (f"{len(held_pairs)} pairs under reserve= in use, held by "
                              f"\"reserved\" ({len(with_card)} with a card), none of their "
                              "ports accessed")

        def verify():
            problems, count = [], 0
            for name, wrong_name, a, wrong in f.verifies:
                pair = [(a["io_base"], 4), (dict(PAIRS)[a["io_base"]], 16)]
                for run_name, expect in ((name, 0), (wrong_name, 1)):
                    run = card_get_run(b, run_name)
                    host_st, host_d, host_e = f.host[run_name]
                    if host_st != expect:
                        problems.append(f"{run_name}: the host's verify exited {host_st}, not "
                                        f"{expect}: {host_e}")
                    doc = guest_document(run, problems, expect)
                    if not doc:
                        continue
                    if host_d:
                        problems += [f"{run_name}: {p}" for p in compare_documents(doc, host_d)]
                    problems += [f"{run_name}: {p}"
                                 for p in run_accesses(b, run, run_index(b, run_name), doc)]
                    outside = [x for x in card_accesses(run.window) if not in_ranges(x[1], pair)]
                    if outside:
                        problems.append(f"{run_name}: {describe(outside[0])}, outside the pair "
                                        f"{a['io_base_hex']}")
                    count += 1
            return problems, (f"{count // 2} adapters verified: exit 0 with their own values, 1 "
                              "with a wrong IRQ, accesses only at their pair")

        def claims():
            problems = []
            reserved_ranges = [(s, e - s + 1) for s, e, n, _ in ioports if n == "reserved"]
            run = card_get_run(b, f"{tag}-claim")
            doc = guest_document(run, [], run.status)
            if not doc:
                return [f"{tag}-claim: the output is not JSON"], ""
            expect_fail = 0
            for c in doc.get("claims", []):
                clash = any(ranges_meet(c["start"], c["length"], s, n) for s, n in reserved_ranges)
                want = "conflict" if clash else "granted"
                expect_fail += clash
                if c["result"] != want:
                    problems.append(f"claim of {c['range']} ({c['for']}): {c['result']}, not "
                                    f"{want}")
            if run.status != (1 if expect_fail else 0):
                problems.append(f"{tag}-claim: exit status {run.status}")
            adapters = len((host_doc or {}).get("adapters", []))
            if len(doc.get("claims", [])) != 2 * adapters:
                problems.append(f"{tag}-claim: {len(doc.get('claims', []))} claims for "
                                f"{adapters} adapters")
            checked = len(doc.get("claims", []))
            if f"{tag}-claim-ranges" in b.runs:
                run = card_get_run(b, f"{tag}-claim-ranges")
                doc = guest_document(run, problems, 1)
                claims_ = (doc or {}).get("claims", [])
                want = []
                for a in (host_doc or {}).get("adapters", []):
                    want += [("granted", None), ("conflict", "module")]
                want += [("conflict", "reserved")] * len(f.reserve())
                if len(claims_) != len(want):
                    problems.append(f"{tag}-claim-ranges: {len(claims_)} claims, not {len(want)}")
                for c, (result, by) in zip(claims_, want):
                    if c["result"] != result or (by == "module" and not c.get("overlaps")) or \
                            (by == "reserved" and c.get("held_by") != "reserved"):
                        problems.append(f"claim of {c['range']}: {c['result']} (overlaps "
                                        f"{c.get('overlaps')}, held by {c.get('held_by')}), not "
                                        f"{result}" + (f" by {by}" if by else ""))
                checked += len(claims_)
            return problems, (f"{checked} claims answered by the kernel's table and the module's "
                              "own kept claims")

        def explain():
            return card_explain(b, f, tag)

        for check_name, fn in (("detect", detect), ("accesses", accesses),
                               ("registers", registers), ("reserved", reserved),
                               ("verify", verify), ("claims", claims), ("explain", explain)):
            if check_name == "reserved" and not f.reserve():
                continue
            check(f"{f.label}: {check_name}", fn)

        if f.path.name == "six-variants.json":
            check(f"{f.label}: variants", lambda: six_variants(host_doc, b, tag))

    if self_test:
        check("self-test", lambda: card_self_test(b, files, self_test))
    return results


def file_variants(f):
    """The variant of each controller of a machine file, by its I/O base."""
    variants = {}
    for a in f.machine.get("adapters", []):
        base = PAIRS[a["pair"]][0] if "pair" in a else number(a["io_base"])
        variants[base] = a.get("variant", DEFAULT_VARIANT.get(a.get("type")))
    return variants


def found_entry(entries, a, verdict_word, variants, name):
    """Problems unless exactly one probe of adapter A's pair as its type ends in VERDICT_WORD,
    with the file's variant and the IRQ and DMA that tarqdet reported."""
    mine = [e for e in entries if e["io_base"] == a["io_base"] and e["probe_type"] == a["type"]]
    want = (verdict_word, variants.get(a["io_base"]), a["irq"], a["dma"])
    got = [(e["verdict"], e["variant"], e["irq"], e["dma"]) for e in mine]
    if got != [want]:
        return [f"{name}: the {a['type']} probes of {a['io_base_hex']} explained as {got}, not "
                f"[{want}] (verdict, variant, IRQ, DMA)"]
    return []


def card_explain(b, f, tag):
    """The card's search and verifications explained: each adapter found is the found verdict
    of its pair's probe as its type, with the file's variant and the IRQ and DMA reported, and no
    other probe is; each pair in use is in-use in every probe; each pair with no controller of
    the file ends at the window test's first rule (0xFF everywhere: W(4) = 0xffff is odd); each
    verification's probe of its type is match with its own values and mismatch with a wrong
    IRQ.  Every call lies in one step, and every run follows the dialogue."""
    variants = file_variants(f)
    name = f"{tag}-detect"
    document = json.loads(card_get_run(b, name).stdout)
    entries, problems = explainer.explain(f"{b.name}-{name}", document)
    adapters = document.get("adapters", [])
    for a in adapters:
        problems += found_entry(entries, a, "found", variants, name)
    extra = [e for e in entries if e["verdict"] == "found" and not any(
        (a["io_base"], a["type"]) == (e["io_base"], e["probe_type"]) for a in adapters)]
    if extra:
        problems.append(f"{name}: found at {extra[0]['io_base']:#x} as {extra[0]['probe_type']}, "
                        "which the search did not report")
    in_use = {number(p["io_base"]) for p in document.get("pairs", []) if p["state"] == "in-use"}
    empty = {base for base, window in PAIRS if base not in in_use and not any(
        ranges_meet(base, 4, s, n) or ranges_meet(window, 16, s, n) for s, n in f.ranges())}
    for e in entries:
        if (e["verdict"] == "in-use") != (e["io_base"] in in_use):
            problems.append(f"{name}: pair {e['pair']}: {e['verdict']}, but pairs[] says "
                            + ("in-use" if e["io_base"] in in_use else "not in use"))
        if e["io_base"] in empty:
            problems += [f"{name}: {p}" for p in window_failed_odd(e, 0xFFFF)]
    count, probes = 0, len(entries)
    for run_name, wrong_name, a, wrong in f.verifies:
        for each, word in ((run_name, "match"), (wrong_name, "mismatch")):
            doc = json.loads(card_get_run(b, each).stdout)
            found, trouble = explainer.explain(f"{b.name}-{each}", doc)
            problems += trouble + found_entry(found, a, word, variants, each)
            count += 1
            probes += len(found)
    verdicts = [e["verdict"] for e in entries]
    return problems, (f"{probes} probes in {1 + count} runs explained, every call in one step "
                      "and following the dialogue: in the search "
                      f"{verdicts.count('found')} found with the file's variant and the IRQ and "
                      f"DMA reported, {verdicts.count('in-use')} in-use, "
                      f"{plural(len(empty), 'pair')} without a controller window-failed (W(4) = "
                      f"0xffff is odd); {plural(count // 2, 'verification')} match, as many with "
                      "a wrong IRQ mismatch")


def plural(n, noun):
    return f"{n} {noun}" + ("" if n == 1 else "s")


def ranges_meet(a_start, a_length, b_start, b_length):
    return a_start < b_start + b_length and b_start < a_start + a_length


def six_variants(host_doc, b, tag):
    """Variants 1-4 as DOZE16, Variant 5 as VODU32, Variant 0 as neither, each with the IRQ and
    DMA of the file (tests/kernel/six-variants.json)."""
    doc = json.loads(card_get_run(b, f"{tag}-detect").stdout)
    found = {(a["io_base"], a["type"], a["irq"], a["dma"]) for a in doc.get("adapters", [])}
    want = {(0xA20, "DOZE16", 12, 7), (0xA24, "DOZE16", 9, 6), (0xA50, "DOZE16", 3, 0),
            (0xA54, "DOZE16", 11, 0), (0x1A20, "VODU32", 14, 1)}
    problems = []
    if found != want:
        problems.append(f"found {sorted(found)}, not {sorted(want)}")
    return problems, ("Variants 4, 1, 2, 3 found as DOZE16 and Variant 5 as VODU32 with the "
                      "file's IRQ and DMA; Variant 0 at 0x1a24 by neither")


def card_self_test(b, files, f):
    """Faults the card's checks must catch: the server answers one read wrong, a trace with
    one access left out, a register the search did not put back."""
    problems, caught = [], []
    tag = f"f{f.index}"
    run = card_get_run(b, "self-test-wrong-read")
    doc = guest_document(run, [], run.status)
    differ = compare_documents(doc, f.host["detect"][1]) if doc else ["no JSON"]
    if differ:
        caught.append("a read answered wrong (" + differ[-1][:60] + "...)")
    else:
        problems.append("a detection with one read answered wrong matched the host's")
    good = card_get_run(b, f"{tag}-detect")
    doc = json.loads(good.stdout)
    trace = doc["trace"]
    trace.remove(reads(trace)[len(reads(trace)) // 2])
    if run_accesses(b, good, run_index(b, f"{tag}-detect"), doc):
        caught.append("a trace with one access left out")
    else:
        problems.append("a trace with one access left out matched QEMU's and the server's")
    index = run_index(b, f"{tag}-detect")
    before = [d for n, d in b.server.dumps if n == index][-1]
    after = {k: (v[0], list(v[1]), v[2], v[3] and list(v[3]))
             for k, v in [d for n, d in b.server.dumps if n == index + 1][0].items()}
    base = sorted(after)[0]
    after[base][1][1] ^= 0x02
    if register_problems(expected_registers(before, json.loads(good.stdout)), after):
        caught.append("a register not put back")
    else:
        problems.append("a register left changed passed the register check")
    # The search's recording with its last write (a restoring write, or the readout's write of
    # Variant 4's register 6) changed: the explanation must leave the dialogue there.
    doc = json.loads(good.stdout)
    writes = [i for i, t in enumerate(doc["trace"]) if t["call"] == "write"]
    if writes:
        at = writes[-1]
        last = doc["trace"][at]
        last["value"] ^= 0x01
        last["text"] = re.sub(r"<- 0x[0-9a-f]{2} ", f"<- {last['value']:#04x} ", last["text"])
        _, found = explainer.explain(f"{b.name}-self-test-write-altered", doc)
        if any(f"does not follow the dialogue at call {at}:" in p for p in found):
            caught.append(f"a write altered (explained as leaving the dialogue at call {at})")
        else:
            problems.append(f"a search with its write at call {at} altered was explained as "
                            "following the dialogue" + (f" ({found[0]})" if found else ""))
    return problems, "caught: " + "; ".join(caught)


BOOTS = [
    Boot("pc"),
    Boot("foreign-card", ["-device", "ne2k_isa,iobase=0xa20,irq=5"]),
    Boot("reserved", kernel_options="reserve=0x1a20,0x10"),
    # The range reserved here is the window of the pair at 0x1A20, which a search reads first.
    Boot("self-test", kernel_options="reserve=0x1a30,0x10"),
]

# Each scenario, the boots whose runs it reads (each must have run to its end), and its check.
# The self-test boot ends through the tripwire, which its scenario checks itself.
SCENARIOS = [
    ("pc", ["pc"], scenario_pc),
    ("pc-no-windows", ["pc"], scenario_pc_no_windows),
    ("foreign-card", ["foreign-card"], scenario_foreign_card),
    ("foreign-card-no-windows", ["foreign-card"], scenario_foreign_card_no_windows),
    ("reserved", ["reserved"], scenario_reserved),
    ("reserved-no-windows", ["reserved"], scenario_reserved_no_windows),
    ("tripwire", [b.name for b in BOOTS if b.name != "self-test"], scenario_tripwire),
    ("not-root", ["pc"], scenario_not_root),
    ("timing", ["pc"], scenario_timing),
    ("pc-explain", ["pc"], scenario_pc_explain),
    ("foreign-card-explain", ["foreign-card"], scenario_foreign_card_explain),
    ("reserved-explain", ["reserved"], scenario_reserved_explain),
    ("self-test", ["pc", "foreign-card"], scenario_self_test),
]


ROOT = HERE.parent.parent
CARD_MACHINE = HERE / "six-variants.json"


def card_groups(files):
    """The card's boots: the files grouped by the ranges their kernel must reserve, since one
    kernel command line serves every file of a boot.  The self-test rides on the boot of
    examples/demo.json (else the first file's)."""
    groups = {}
    for f in files:
        groups.setdefault(tuple(f.reserve()), []).append(f)
    boots = []
    for n, members in enumerate(groups.values()):
        for k, f in enumerate(members):
            f.index = k
        boots.append((Boot(f"card-{n}", card=True), members))
    demo = [f for f in files if f.path.name == "demo.json"] or files[:1]
    return boots, demo[0]


def prepare_card(stage, files, work, jobs, say, by_hand):
    for f in files:
        host_run(stage, "detect", ["detect"], f)
        status, document, err = f.host["detect"]
        if document is None or status == 2:
            raise RuntimeError(f"tarqdet detect --machine {f.path} on the host failed "
                               f"(exit {status}): {err}")
    qemu, built = card_qemu.build(work, jobs, say)
    boots, self_test = card_groups(files)
    # The self-test needs a search that reads a port; a file whose pairs are all in use has
    # none, and then only the checks of the file run.
    if by_hand and not reads(f.host["detect"][1].get("trace", [])):
        self_test = None
    plans = {}
    for b, members in boots:
        plans[b.name] = plan_card_boot(stage, members,
                                       self_test if self_test in members else None)
    return qemu, built, boots, self_test, plans


def run_boots(jobs, plain, card, kernel, initrd, work, timeout, qemu, server):
    def one(item):
        b, members = item
        if b.card:
            return card_boot(b, kernel, initrd, work, timeout, qemu, server, members)
        return boot(b, kernel, initrd, work, timeout)
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, jobs)) as pool:
        # The card's boots take longest: they go first.
        return list(pool.map(one, card + [(b, None) for b in plain]))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--stage", type=Path)
    parser.add_argument("--work", type=Path)
    parser.add_argument("--timeout", type=float, default=120)
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--card", type=Path, help="boot one guest with this machine file's "
                        "adapters behind the card and run the card's checks on it")
    args = parser.parse_args()
    prefix = "card" if args.card else "kernel"
    # By hand (--card), the build, the kernel and QEMU are where `scripts/check kernel` left
    # them in this checkout.
    stage = (args.stage or ROOT / "build" / "kernel" / "stage").resolve()
    work = (args.work or ROOT / "build" / "kernel").resolve()
    server = ROOT / "build" / "default" / "bin" / "kernel_port_server"
    if args.card:
        if args.stage is None and not (stage / "bin" / "tarqdet").exists():
            print("card: no tarqdet in build/kernel/stage: run scripts/check kernel first",
                  file=sys.stderr)
            return 2
        if not args.card.is_file():
            print(f"card: no machine file {args.card}", file=sys.stderr)
            return 2
    if not server.exists():
        print(f"{prefix}: no {server} (cmake --build --preset default --target "
              "kernel_port_server)", file=sys.stderr)
        return 2
    work.mkdir(parents=True, exist_ok=True)
    log = work / ("card.log" if args.card else "kernel.log")
    log.write_text("")
    say = lambda text: print(f"{prefix}: {text}", flush=True)
    global explainer
    explainer = Explainer(stage / "bin" / "tarqdet", work / "explain")
    plain = [] if args.card else BOOTS
    skipped = []
    try:
        package, kernel = guest_kernel(work, log)
        if args.card:
            files = card_files_of([args.card])
            if not on_isa(files[0].machine):
                print(f"card: {args.card} has no adapters on ISA bus 0, the only bus the "
                      "card sits on", file=sys.stderr)
                return 2
        else:
            candidates = sorted((ROOT / "examples").glob("*.json")) + [CARD_MACHINE]
            files = [f for f in card_files_of(candidates) if on_isa(f.machine)]
            skipped = [c.name for c in candidates if c.name not in {f.path.name for f in files}]
        qemu, built, card, self_test, plans = prepare_card(stage, files, work, args.jobs, say,
                                                           bool(args.card))
        initrd = build_initramfs(stage, work, log, plans)
    except (subprocess.CalledProcessError, RuntimeError, OSError) as e:
        print(f"{prefix}: cannot prepare the guest: {e} (log: {log})", file=sys.stderr)
        if log.exists():
            print(log.read_text()[-3000:], file=sys.stderr)
        return 1
    say(f"QEMU with the card: {qemu}" + (" (built now)" if built else " (cached)"))
    say(f"the card: {len(files)} machine file{'s' if len(files) != 1 else ''} "
        f"({', '.join(f.path.name for f in files)}) in {len(card)} "
        f"boot{'s' if len(card) != 1 else ''}" + (f"; left out, no adapters on ISA bus 0: {', '.join(skipped)}"
                                 if skipped else ""))
    say(f"guest {package}, initramfs {initrd.stat().st_size // 1024} KiB, "
        f"{len(plain) + len(card)} boots under TCG")
    started = time.monotonic()
    boots = {b.name: b for b in run_boots(args.jobs, plain, card, kernel, initrd, work,
                                          args.timeout, qemu, server)}
    say(f"{len(boots)} boots in {time.monotonic() - started:.0f} s, "
        f"{max(1, args.jobs)} at a time")
    for b in boots.values():
        say(f"boot {b.name}: {b.seconds:.1f} s, {len(b.accesses)} port accesses in QEMU's "
            "trace")
        if b.trouble() and not (b.name == "self-test" and b.tripped()):
            say(f"boot {b.name} failed: {b.trouble()}")
    held = {}
    for name, b in boots.items():
        held[name] = held_ranges(kernel_table(b.blocks.get("ioports", b"").decode()))
    results = []
    for name, needs, check in ([] if args.card else SCENARIOS):
        failed = [where for where in needs if boots[where].trouble()]
        if failed:
            boot_names = ("the boot " if len(failed) == 1 else "the boots ") + ", ".join(failed)
            results.append((name, "failed", f"{boot_names} failed (above)"))
            continue
        try:
            results.append((name, *check(boots, held)))
        except (RuntimeError, KeyError, ValueError, TypeError, ZeroDivisionError) as e:
            results.append((name, "failed", f"{type(e).__name__}: {e}"))
    for b, members in card:
        b = boots[b.name]
        if b.trouble():
            results.append((f"card {b.name}", "failed", f"the boot {b.name} failed (above)"))
            continue
        results += [(name if args.card else f"card: {name}", state, details) for name, state, details
                    in card_checks(b, members, self_test if self_test in members else None,
                                   held[b.name])]
    # What each scenario showed, then the verdicts.
    for name, state, details in results:
        if state == "ok":
            say(f"  {name}: {details}")
    for name, state, details in results:
        say(f"{name}: {state}" + (f": {details}" if state != "ok" else ""))
    passed = sum(1 for _, s, _ in results if s == "ok")
    failed = len(results) - passed
    noun = "checks" if args.card else "scenarios"
    say(f"{len(results)} {noun}, {passed} passed" + (f", {failed} failed" if failed else ""))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
