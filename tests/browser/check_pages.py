#!/usr/bin/env python3
"""The resource pages of `tarqdet ... --html`, rendered in headless Chromium.

For each run (the built-in machine, every example machine, a machine with conflicts of every
kind, a verification, a run on the real-ports bus over the fixtures of tests/ports, and replays)
the program writes its page and its JSON document in one go, and this checks that

  - the page is well-formed XML (a strict parser reads it) and fetches nothing: no script, no
    src, href or url() that points outside the document;
  - the DOM Chromium builds from it (--dump-dom) holds one element per pair with its state, one
    per adapter and one per conflict, each identifiable by its data- attribute, in the numbers
    and states of the JSON document;
  - a screenshot at a wide and at a narrow width is not blank;
  - at the narrow width the page does not scroll sideways (measured in a copy of the page with a
    line of script that writes the widths into the DOM; the page itself has no script).

A page made from a model of the test's own (html_page_sample) shows the explanation of each pair
under a <details> element, which no run of the host fills in yet.

Usage: check_pages.py --tarqdet build/default/bin/tarqdet [--sample build/default/bin/html_page_sample]
                      [--work build/browser] [--jobs N]
"""

import argparse
import concurrent.futures
import html.parser
import json
import os
import re
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import chromium  # noqa: E402

SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
WIDE = (1280, 900)
NARROW = (390, 900)


class Failure(Exception):
    pass


def runs(work):
    """(name, tarqdet arguments) of every page checked, from the top of the source tree."""
    ports = os.path.join(SOURCE, "tests", "ports", "fixtures")
    port_file = os.path.join(work, "port")
    with open(port_file, "wb") as f:
        f.write(b"\xff" * 0x10000)
    real_ports = [
        "--bus-backend=ports",
        "--real-hardware",
        "--port-device",
        port_file,
        "--ioports",
        os.path.join(ports, "isa_machine.txt"),
        "--interrupts",
        os.path.join(ports, "interrupts_conflict.txt"),
        "--dma",
        os.path.join(ports, "dma_conflict.txt"),
    ]
    found = [("builtin", ["detect"])]
    for name in sorted(os.listdir(os.path.join(SOURCE, "examples"))):
        if name.endswith(".json"):
            found.append(("example-" + name[:-5], ["detect", "--machine", "examples/" + name]))
    conflicts = "tests/host/machines/conflicts.json"
    fixtures = "tests/replay/fixtures"
    found += [
        ("conflicts", ["detect", "--machine", conflicts]),
        ("verify-conflict", ["verify", "DOZE16", "IOADDR=0xa54", "IRQ=3", "--machine", conflicts]),
        ("verify-mismatch", ["verify", "VODU32", "IOADDR=0xa24", "IRQ=9"]),
        ("ports", ["detect"] + real_ports),
        ("ports-odd-names", ["detect"] + odd_names(work, real_ports)),
        ("replay-busy", ["--replay", fixtures + "/busy.rec"]),
        ("replay-version-1", ["detect", "--replay", fixtures + "/version-1/builtin.rec"]),
        ("replay-ports-conflict", ["--replay", ports_conflict_recording(work, real_ports)]),
    ]
    return found


def odd_names(work, real_ports):
    """The real-ports options with kernel lists whose holders' names hold what a page must
    escape: markup, quotes, a control character and bytes that are no UTF-8."""
    odd = b"<b>&amp;\"quoted\" 'x' \x01 \xff\xfe caf\xc3\xa9"
    interrupts = os.path.join(work, "odd-interrupts")
    dma = os.path.join(work, "odd-dma")
    ioports = os.path.join(work, "odd-ioports")
    with open(interrupts, "wb") as f:
        f.write(b"           CPU0\n 10:   5   IO-APIC  10-fasteoi   " + odd + b"\n")
    with open(dma, "wb") as f:
        f.write(b" 5: " + odd + b"\n")
    with open(ioports, "wb") as f:
        f.write(b"0000-0cf7 : PCI Bus 0000:00\n  0a20-0a23 : " + odd + b"\n1a70-1a7f : " + odd + b"\n")
    changed = list(real_ports)
    for option, path in (("--interrupts", interrupts), ("--dma", dma), ("--ioports", ioports)):
        changed[changed.index(option) + 1] = path
    return changed


def ports_conflict_recording(work, real_ports):
    """A recording of the built-in machine's adapters with the holders of a real-ports run:
    what somebody whose card fights with eth0 would send.  The run on the fixtures finds nothing
    (a file answers no window test), so its `held` lines go into the built-in recording."""
    recorded = os.path.join(work, "ports-run.rec")
    tarqdet(["detect", "--record", recorded, "-q"] + real_ports)
    with open(recorded) as f:
        held = [line for line in f if line.startswith("held ")]
    spliced = []
    with open(os.path.join(SOURCE, "tests", "replay", "fixtures", "builtin.rec")) as f:
        for line in f:
            if line.startswith("held "):
                continue
            spliced.append(line)
            if line.startswith("command "):
                spliced += held
    path = os.path.join(work, "ports-conflict.rec")
    with open(path, "w") as f:
        f.writelines(spliced)
    return path


TARQDET = None


def tarqdet(arguments):
    done = subprocess.run(
        [TARQDET] + arguments, cwd=SOURCE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False
    )
    if done.returncode not in (0, 1, 3):
        raise Failure("tarqdet %s exited %d: %s" % (" ".join(arguments), done.returncode, done.stderr.decode()))
    return done.stdout.decode()


# --- the page's own text ------------------------------------------------------------------------


def check_source(page):
    with open(page, encoding="utf-8") as f:
        text = f.read()
    try:
        ElementTree.fromstring(re.sub(r"^<!DOCTYPE html>", "", text))
    except ElementTree.ParseError as error:
        raise Failure("not well-formed: %s" % error)
    if re.search(r"<(script|link|img|iframe|object|embed|base)\b", text, re.I) or "@import" in text:
        raise Failure("the page loads or runs something")
    for attribute, target in re.findall(r"\b(src|href)\s*=\s*[\"']([^\"']*)", text, re.I):
        if not target.startswith("#"):
            raise Failure("%s points outside the document: %s" % (attribute, target))
    for target in re.findall(r"url\(\s*['\"]?([^)'\"]*)", text, re.I):
        if not target.startswith("#"):
            raise Failure("url() points outside the document: %s" % target)


# --- what Chromium built from it ----------------------------------------------------------------


class Elements(html.parser.HTMLParser):
    """The elements that carry the data- attributes the page promises."""

    def __init__(self):
        super().__init__()
        self.pairs = []  # (pair, state)
        self.adapters = []  # I/O base
        self.conflicts = []
        self.numbers = {}
        self.html = {}

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "html":
            self.html = a
        if "data-pair" in a:
            self.pairs.append((int(a["data-pair"]), a.get("data-state")))
        if "data-adapter" in a:
            self.adapters.append(a["data-adapter"])
        if "data-conflict" in a:
            self.conflicts.append((a.get("data-adapter-base"), a.get("data-resource"), a.get("data-number")))


def check_dom(browser, page, document):
    elements = Elements()
    elements.feed(chromium.dump_dom(browser, page))
    if document.get("command") == "detect":
        expected_pairs = [(i, pair["state"]) for i, pair in enumerate(document["pairs"])]
        expected_adapters = [a["io_base_hex"] for a in document["adapters"]]
    else:
        # verify: the verified pair has the JSON's state; the others were not searched.
        expected_pairs = None
        expected_adapters = [f["io_base_hex"] for f in document["found"]]
        if document["pair"] is not None:
            index = CANDIDATE_BASES.index(document["pair"]["io_base"])
            state = dict(elements.pairs).get(index)
            if state != document["pair"]["state"]:
                raise Failure(
                    "the verified pair is %s on the page, %s in the JSON" % (state, document["pair"]["state"])
                )
    if len(elements.pairs) != 8:
        raise Failure("%d pair elements, not 8" % len(elements.pairs))
    if expected_pairs is not None and elements.pairs != expected_pairs:
        raise Failure("pairs on the page %s, in the JSON %s" % (elements.pairs, expected_pairs))
    if sorted(elements.adapters) != sorted(expected_adapters):
        raise Failure("adapters on the page %s, in the JSON %s" % (elements.adapters, expected_adapters))
    expected_conflicts = [
        (c["adapter"]["io_base_hex"], c["resource"], str(c["number"])) for c in document["conflicts"]
    ]
    if elements.conflicts != expected_conflicts:
        raise Failure("conflicts on the page %s, in the JSON %s" % (elements.conflicts, expected_conflicts))
    return len(elements.pairs), len(elements.adapters), len(elements.conflicts)


# The candidate pairs' I/O bases, in the order of their numbers.
CANDIDATE_BASES = [0xA20, 0xA24, 0xA50, 0xA54, 0x1A20, 0x1A24, 0x1A50, 0x1A54]


# A window of Chromium is never narrower than about 500 pixels, so the narrow width is a frame of
# that width in a page of the test's own, whose line of script writes the framed page's widths
# into its DOM once everything has loaded.  The page under test stays without script.
MEASURE = """<!DOCTYPE html><html><body style="margin:0">
<iframe id="page" src="%s" style="width:%dpx;height:%dpx;border:0"></iframe>
<script>window.addEventListener("load", function () {
  var framed = document.getElementById("page").contentDocument.documentElement;
  document.documentElement.setAttribute("data-scroll-width", String(framed.scrollWidth));
  document.documentElement.setAttribute("data-client-width", String(framed.clientWidth));
});</script></body></html>
"""


def check_narrow(browser, page, work):
    """No sideways scroll at the narrow width: the framed page is no wider than its frame."""
    probe = os.path.join(work, os.path.basename(page) + ".measure.html")
    with open(probe, "w", encoding="utf-8") as f:
        f.write(MEASURE % ((os.path.basename(page),) + NARROW))
    elements = Elements()
    elements.feed(chromium.dump_dom(browser, probe, *WIDE, "--allow-file-access-from-files"))
    scroll = int(elements.html.get("data-scroll-width", "-1"))
    client = int(elements.html.get("data-client-width", "-1"))
    if client <= 0 or client > NARROW[0]:
        raise Failure("the narrow frame measured %d pixels wide" % client)
    if scroll > client:
        raise Failure("at %d pixels the page is %d pixels wide: it scrolls sideways" % (client, scroll))
    return scroll


def not_blank(png):
    width, height, rows = chromium.read_png(png)
    colours = set()
    inked = 0
    for row in rows[::4]:
        for pixel in row[::4]:
            colours.add(pixel)
            if sum(pixel) < 600:
                inked += 1
    sampled = ((height + 3) // 4) * ((width + 3) // 4)
    if len(colours) < 8 or inked < sampled // 100:
        raise Failure("%s looks blank: %d colours, %d of %d sampled pixels inked" % (png, len(colours), inked, sampled))
    return width, height


class Explanations(html.parser.HTMLParser):
    """Per pair row: the verdicts of its <details> elements and the number of steps under each."""

    def __init__(self):
        super().__init__()
        self.rows = {}  # pair -> [(verdict, steps)]
        self.pair = None
        self.in_summary = False

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "tr" and "data-pair" in a:
            self.pair = int(a["data-pair"])
            self.rows[self.pair] = []
        elif tag == "details" and self.pair is not None:
            self.rows[self.pair].append(["", 0])
        elif tag == "summary" and self.pair is not None and self.rows[self.pair]:
            self.in_summary = True
        elif tag == "li" and self.pair is not None and self.rows[self.pair]:
            self.rows[self.pair][-1][1] += 1

    def handle_endtag(self, tag):
        if tag == "summary":
            self.in_summary = False
        elif tag == "tr":
            self.pair = None

    def handle_data(self, data):
        if self.in_summary:
            self.rows[self.pair][-1][0] += data


def check_sample(browser, work, sample):
    """A page made from a model with an explanation for pairs 0 to 6 (html_page_sample): each
    pair's row holds one <details> with the verdict and its three steps; pair 7 has none."""
    page = os.path.join(work, "sample.html")
    subprocess.run([sample, page], check=True)
    check_source(page)
    explanations = Explanations()
    explanations.feed(chromium.dump_dom(browser, page))
    expected = {pair: [["verdict <%d>" % pair, 3]] for pair in range(7)}
    expected[7] = []
    if explanations.rows != expected:
        raise Failure("explanations on the page %s, in the model %s" % (explanations.rows, expected))
    elements = Elements()
    elements.feed(chromium.dump_dom(browser, page))
    if len(elements.pairs) != 8 or len(elements.adapters) != 2 or len(elements.conflicts) != 2:
        raise Failure("the sample shows %s" % ((elements.pairs, elements.adapters, elements.conflicts),))
    narrow = check_narrow(browser, page, work)
    shots = []
    for label, (width, height) in (("wide", WIDE), ("narrow", NARROW)):
        png = os.path.join(work, "sample-%s.png" % label)
        chromium.screenshot(browser, page, png, width, height)
        shots.append(png)
    return (len(elements.pairs), len(elements.adapters), len(elements.conflicts)), narrow, shots


def check_one(browser, work, name, arguments):
    page = os.path.join(work, name + ".html")
    if os.path.exists(page):
        os.remove(page)
    document = json.loads(tarqdet(arguments + ["--json", "--html", page]))
    check_source(page)
    counts = check_dom(browser, page, document)
    narrow = check_narrow(browser, page, work)
    shots = []
    for label, (width, height) in (("wide", WIDE), ("narrow", NARROW)):
        png = os.path.join(work, "%s-%s.png" % (name, label))
        chromium.screenshot(browser, page, png, width, height)
        shots.append(png)
    return counts, narrow, shots


def main():
    global TARQDET
    parser = argparse.ArgumentParser()
    parser.add_argument("--tarqdet", required=True)
    parser.add_argument("--work", default=os.path.join(SOURCE, "build", "browser"))
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--sample", help="html_page_sample, which writes a page with explanations")
    options = parser.parse_args()
    TARQDET = os.path.abspath(options.tarqdet)
    browser = chromium.find_chromium()
    if browser is None:
        print("browser: no chromium found (scripts/install-deps browser installs it)", file=sys.stderr)
        return 1
    work = os.path.abspath(options.work)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    print("browser: %s, pages in %s" % (subprocess.run([browser, "--version"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout.strip(), work), flush=True)
    cases = runs(work)
    failed_pages = 0
    shots = []
    with concurrent.futures.ThreadPoolExecutor(options.jobs) as pool:
        futures = {pool.submit(check_one, browser, work, name, arguments): name for name, arguments in cases}
        if options.sample:
            cases.append(("sample", None))
            futures[pool.submit(check_sample, browser, work, os.path.abspath(options.sample))] = "sample"
        for future in concurrent.futures.as_completed(futures):
            name = futures[future]
            try:
                (pairs, adapters, conflicts), narrow, pngs = future.result()
                shots += [(name, png) for png in pngs]
                print(
                    "browser: %-22s ok: %d pairs, %d adapters, %d conflicts; %d px wide in a %d px frame"
                    % (name, pairs, adapters, conflicts, narrow, NARROW[0]),
                    flush=True,
                )
            except Exception as error:  # one page's failure is reported, the others go on
                failed_pages += 1
                print("browser: %-22s FAILED: %s" % (name, error), flush=True)
    # The screenshots are read back in processes of their own: decoding is slow in Python.
    blank = 0
    with concurrent.futures.ProcessPoolExecutor(options.jobs) as pool:
        futures = {pool.submit(not_blank, png): (name, png) for name, png in shots}
        for future in concurrent.futures.as_completed(futures):
            name, png = futures[future]
            try:
                future.result()
            except Exception as error:
                blank += 1
                print("browser: %-22s FAILED: %s" % (name, error), flush=True)
    print("browser: %d screenshots at %d and %d px read back, %d blank" % (len(shots), WIDE[0], NARROW[0], blank))
    print("browser: %d of %d pages passed" % (len(cases) - failed_pages, len(cases)))
    failed = failed_pages + blank
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
