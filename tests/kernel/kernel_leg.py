#!/usr/bin/env python3
"""The kernel leg: tarqdet's real-ports backend inside QEMU guests, held against QEMU's own
record of every port access.

Usage: kernel_leg.py --stage PREFIX --work DIR [--timeout SECONDS] [--jobs N]

PREFIX holds tarqdet as `cmake --install` put it; DIR is where the guest kernel, the initramfs,
the consoles and QEMU's traces go.  Prints one line per scenario and a count, and exits 1 when
any scenario failed.  docs/real-hardware.md describes the boots and what each scenario shows.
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
import time
from dataclasses import dataclass, field
from pathlib import Path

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


def build_initramfs(stage, work, log):
    root = work / "initramfs"
    shutil.rmtree(root, ignore_errors=True)
    for d in ("bin", "dev", "proc", "sys", "tmp", "etc", "usr"):
        (root / d).mkdir(parents=True)
    busybox = shutil.which("busybox") or "/bin/busybox"
    shutil.copy(busybox, root / "bin" / "busybox")
    shutil.copy(HERE / "init", root / "init")
    (root / "init").chmod(0o755)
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
        return None


def boot(b, kernel, initrd, work, timeout):
    trace = work / f"{b.name}.trace"
    trace.unlink(missing_ok=True)
    command = ["qemu-system-x86_64", "-M", "pc", "-accel", "tcg", "-m", "256", "-nographic",
               "-no-reboot", "-kernel", str(kernel), "-initrd", str(initrd), "-append",
               f"console=ttyS0 quiet panic=-1 tarqdet_boot={b.name} {b.kernel_options}".strip(),
               "-device", f"isa-debug-exit,iobase={TRIPWIRE:#x},iosize=1",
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
    return verdict(problems, "caught: " + "; ".join(caught))


def reads(trace):
    return [t for t in trace if t["call"] == "read" and t["status_code"] == STATUS_SUCCESS]


def verdict(problems, details):
    return ("failed", "; ".join(problems)) if problems else ("ok", details)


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
    ("self-test", ["pc"], scenario_self_test),
]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--stage", type=Path, required=True)
    parser.add_argument("--work", type=Path, required=True)
    parser.add_argument("--timeout", type=float, default=120)
    parser.add_argument("--jobs", type=int, default=4)
    args = parser.parse_args()
    work = args.work.resolve()
    work.mkdir(parents=True, exist_ok=True)
    log = work / "kernel.log"
    log.write_text("")
    try:
        package, kernel = guest_kernel(work, log)
        initrd = build_initramfs(args.stage.resolve(), work, log)
    except (subprocess.CalledProcessError, RuntimeError, OSError) as e:
        print(f"kernel: cannot prepare the guest: {e} (log: {log})", file=sys.stderr)
        if log.exists():
            print(log.read_text()[-3000:], file=sys.stderr)
        return 1
    print(f"kernel: guest {package}, initramfs {initrd.stat().st_size // 1024} KiB, "
          f"{len(BOOTS)} boots under TCG")
    started = time.monotonic()
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        boots = {b.name: b for b in pool.map(
            lambda b: boot(b, kernel, initrd, work, args.timeout), BOOTS)}
    print(f"kernel: {len(BOOTS)} boots in {time.monotonic() - started:.0f} s, "
          f"{max(1, args.jobs)} at a time")
    for b in boots.values():
        print(f"kernel: boot {b.name}: {b.seconds:.1f} s, {len(b.accesses)} port accesses "
              "in QEMU's trace")
        if b.trouble() and not (b.name == "self-test" and b.tripped()):
            print(f"kernel: boot {b.name} failed: {b.trouble()}")
    held = {}
    for name, b in boots.items():
        held[name] = held_ranges(kernel_table(b.blocks.get("ioports", b"").decode()))
    results = []
    for name, needs, check in SCENARIOS:
        failed = [where for where in needs if boots[where].trouble()]
        if failed:
            boot_names = ("the boot " if len(failed) == 1 else "the boots ") + ", ".join(failed)
            results.append((name, "failed", f"{boot_names} failed (above)"))
            continue
        try:
            results.append((name, *check(boots, held)))
        except (RuntimeError, KeyError, ValueError, TypeError, ZeroDivisionError) as e:
            results.append((name, "failed", f"{type(e).__name__}: {e}"))
    # What each scenario showed, then the verdicts.
    for name, state, details in results:
        if state == "ok":
            print(f"kernel:   {name}: {details}")
    for name, state, details in results:
        print(f"kernel: {name}: {state}" + (f": {details}" if state != "ok" else ""))
    passed = sum(1 for _, s, _ in results if s == "ok")
    failed = len(results) - passed
    print(f"kernel: {len(results)} scenarios, {passed} passed"
          + (f", {failed} failed" if failed else ""))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
