"""QEMU with the card's device: qemu-system-x86_64 built from the distribution's own QEMU source
package, with tests/kernel/qemu/port-forward.c added to it.

The source comes from the package manager as a source package, through a deb-src list and
package state of the leg's own in the build folder (the machine's package sources are never
changed); dpkg-source applies the distribution's patches as it unpacks.  The build is kept in
${XDG_CACHE_HOME:-~/.cache}/tarqdet/qemu-<QEMU's Debian version>-<hash of the device and of this
recipe>, so a second run on the same machine builds nothing.  The firmware comes from the
installed qemu-system-x86 and seabios packages.
"""

import hashlib
import os
import re
import shutil
import subprocess
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
DEVICE_FILES = [HERE / "qemu" / "port-forward.c", HERE / "qemu" / "meson.build"]

# Only what the card's guests use: the x86-64 system emulator with TCG.  The tarball of the
# source package holds no firmware blobs, so nothing may install or unpack them.
CONFIGURE = ["--target-list=x86_64-softmmu", "--without-default-features", "--enable-tcg",
             "--disable-docs", "--disable-install-blobs", "--disable-werror"]
# The EDK2 images for x86 are unpacked from pc-bios/*.bz2 whenever bzip2 is found; the
# distribution's tarball lacks those files.
NO_EDK2_UNPACK = ("    unpack_edk2_blobs = bzip2.found()\n", "    unpack_edk2_blobs = false\n")

# Where the installed QEMU keeps its firmware: the BIOS, the option ROMs that -kernel uses.
FIRMWARE_DIRS = ["/usr/share/qemu", "/usr/share/seabios", "/usr/lib/ipxe/qemu"]


def firmware_args():
    return [arg for d in FIRMWARE_DIRS if Path(d).is_dir() for arg in ("-L", d)]


def cache_root():
    base = os.environ.get("XDG_CACHE_HOME") or str(Path.home() / ".cache")
    return Path(base) / "tarqdet"


def recipe_hash():
    digest = hashlib.sha256()
    for f in DEVICE_FILES:
        digest.update(f.name.encode() + b"\0" + f.read_bytes() + b"\0")
    digest.update(" ".join(CONFIGURE).encode() + repr(NO_EDK2_UNPACK).encode())
    return digest.hexdigest()[:12]


def installed_source_version():
    """The source version of the installed qemu-system-x86 (its firmware goes with it)."""
    done = subprocess.run(["dpkg-query", "-W", "-f=${source:Version}", "qemu-system-x86"],
                          capture_output=True, text=True)
    if done.returncode != 0 or not done.stdout.strip():
        raise RuntimeError("qemu-system-x86 is not installed (scripts/install-deps kernel)")
    return done.stdout.strip()


def file_name_version(version):
    """A Debian version as it appears in file names: without the epoch."""
    return version.split(":", 1)[-1]


def cached_binary(version=None):
    """The cached emulator for the installed QEMU and this device, or None."""
    version = version or installed_source_version()
    binary = (cache_root() / f"qemu-{file_name_version(version)}-{recipe_hash()}"
              / "qemu-system-x86_64")
    return binary if binary.is_file() else None


def deb_src_lines():
    """deb-src lines for the Debian suites that the machine's own lists name: the same mirrors,
    so the source package comes from where the binary packages come from."""
    lines = set()
    codename = ""
    try:
        codename = re.search(r"^VERSION_CODENAME=(\S+)", Path("/etc/os-release").read_text(),
                             re.M).group(1)
    except (OSError, AttributeError):
        pass
    parts = [Path("/etc/apt/sources.list")] + sorted(Path("/etc/apt/sources.list.d").glob("*"))
    for part in parts:
        if not part.is_file():
            continue
        text = part.read_text(errors="replace")
        if part.suffix == ".sources":
            for stanza in re.split(r"\n\s*\n", text):
                fields = {}
                for line in stanza.splitlines():
                    if line.startswith("#") or ":" not in line:
                        continue
                    key, value = line.split(":", 1)
                    fields[key.strip().lower()] = value.strip()
                if "deb" not in fields.get("types", "").split():
                    continue
                if fields.get("enabled", "yes").lower() == "no":
                    continue
                keyring = fields.get("signed-by", "")
                option = f"[signed-by={keyring}] " if keyring.startswith("/") else ""
                for uri in fields.get("uris", "").split():
                    for suite in fields.get("suites", "").split():
                        lines.add(f"deb-src {option}{uri} {suite} {fields.get('components', '')}")
        elif part.suffix == ".list" or part.name == "sources.list":
            for line in text.splitlines():
                line = line.split("#", 1)[0].strip()
                if line.startswith("deb "):
                    lines.add("deb-src " + line[4:])
    # Only the distribution's own suites: other repositories carry no QEMU source.
    return sorted(line for line in lines
                  if not codename or re.search(rf"\s{re.escape(codename)}(-\S+)?\s", line))


class Progress:
    """One line every tenth of a build: ninja's "[N/M]" lines, counted."""

    def __init__(self, say):
        self.say, self.shown = say, -1

    def line(self, text):
        m = re.match(r"\[(\d+)/(\d+)\]", text)
        if m:
            done, total = int(m.group(1)), int(m.group(2))
            tenth = done * 10 // total
            if tenth > self.shown:
                self.shown = tenth
                self.say(f"building QEMU: {done * 100 // total}% ({done}/{total} steps)")


def run_logged(command, log, progress=None, **kwargs):
    with open(log, "a") as out:
        out.write("$ " + " ".join(str(c) for c in command) + "\n")
        out.flush()
        process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                   text=True, errors="replace", **kwargs)
        for line in process.stdout:
            out.write(line)
            if progress:
                progress.line(line)
        if process.wait() != 0:
            raise subprocess.CalledProcessError(process.returncode, command)


def build(work, jobs, say):
    """The emulator's path, and whether it was built now: the cached one, else built now (a
    few minutes) and cached.  A failed step raises RuntimeError with the end of the log."""
    version = installed_source_version()
    found = cached_binary(version)
    if found:
        return found, False
    log = work / "qemu" / "build.log"
    try:
        return build_now(work, jobs, say, version)
    except subprocess.CalledProcessError as e:
        tail = log.read_text(errors="replace").splitlines()[-30:] if log.exists() else []
        raise RuntimeError(f"building QEMU failed at {' '.join(str(c) for c in e.cmd)[:200]}; "
                           f"the end of {log}:\n" + "\n".join(tail))


def build_now(work, jobs, say, version):
    target = cache_root() / f"qemu-{file_name_version(version)}-{recipe_hash()}"
    folder = work / "qemu"
    log = folder / "build.log"
    shutil.rmtree(folder, ignore_errors=True)
    apt_dir = folder / "apt"
    for d in ("lists/partial", "cache/archives/partial", "etc"):
        (apt_dir / d).mkdir(parents=True)
    sources = deb_src_lines()
    if not sources:
        raise RuntimeError("no Debian suite in the machine's package sources to fetch QEMU's "
                           "source package from")
    (apt_dir / "etc" / "sources.list").write_text("\n".join(sources) + "\n")
    apt = ["-o", f"Dir::Etc::SourceList={apt_dir / 'etc' / 'sources.list'}",
           "-o", "Dir::Etc::SourceParts=/dev/null",
           "-o", f"Dir::State::Lists={apt_dir / 'lists'}",
           "-o", f"Dir::Cache={apt_dir / 'cache'}",
           "-o", "APT::Sandbox::User=root", "-q"]
    started = time.monotonic()
    say(f"building QEMU {version} with the card's device (log: {log})")
    run_logged(["apt-get", *apt, "update"], log)
    shown = subprocess.run(["apt-cache", *apt, "showsrc", "qemu"], capture_output=True,
                           text=True).stdout
    versions = re.findall(r"^Version: (\S+)", shown, re.M)
    if version not in versions:
        raise RuntimeError(f"the package sources hold no QEMU source {version} (they hold "
                           f"{', '.join(versions) or 'none'})")
    source = folder / "source"
    source.mkdir()
    run_logged(["apt-get", *apt, "source", f"qemu={version}"], log, cwd=source)
    trees = [d for d in source.iterdir() if d.is_dir()]
    if len(trees) != 1:
        raise RuntimeError(f"apt-get source left {len(trees)} folders in {source}")
    tree = trees[0]
    # The device beside QEMU's own miscellaneous devices, and its line in their meson.build.
    shutil.copy(DEVICE_FILES[0], tree / "hw" / "misc" / DEVICE_FILES[0].name)
    with open(tree / "hw" / "misc" / "meson.build", "a") as out:
        out.write("\n" + DEVICE_FILES[1].read_text())
    meson = (tree / "meson.build").read_text()
    if NO_EDK2_UNPACK[0] not in meson:
        raise RuntimeError("QEMU's meson.build has no line that unpacks the EDK2 blobs to turn "
                           "off; the recipe needs a look")
    (tree / "meson.build").write_text(meson.replace(*NO_EDK2_UNPACK))
    objects = tree / "build-card"
    objects.mkdir()
    say("building QEMU: configuring")
    run_logged(["../configure", *CONFIGURE], log, cwd=objects)
    run_logged(["ninja", "-j", str(jobs), "qemu-system-x86_64"], log, Progress(say),
               cwd=objects)
    staging = target.with_name(target.name + ".partial")
    shutil.rmtree(staging, ignore_errors=True)
    staging.mkdir(parents=True)
    run_logged(["strip", "-o", str(staging / "qemu-system-x86_64"),
                str(objects / "qemu-system-x86_64")], log)
    (staging / "SOURCE").write_text(f"qemu {version}, with {', '.join(f.name for f in DEVICE_FILES)}"
                                    f"\nconfigure {' '.join(CONFIGURE)}\n")
    shutil.rmtree(target, ignore_errors=True)
    staging.rename(target)
    shutil.rmtree(folder / "source", ignore_errors=True)  # the objects alone are 400 MB
    say(f"building QEMU: done in {time.monotonic() - started:.0f} s, kept in {target}")
    return target / "qemu-system-x86_64", True
