#!/usr/bin/env python3
"""Makes the README's picture of the resource page: `tarqdet detect --machine examples/busy.json
--html build/resources.html` (a machine with ranges in use and an IRQ conflict), shown in
headless Chromium 1000 pixels wide and saved as docs/resource-page.png.  The page's time is
fixed (SOURCE_DATE_EPOCH), so that the picture changes only when the page does.

Usage: tests/browser/make_readme_picture.py [PATH-TO-TARQDET]   (default build/default/bin/tarqdet)
"""

import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import chromium  # noqa: E402

SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))


def main():
    tarqdet = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(SOURCE, "build/default/bin/tarqdet"))
    browser = chromium.find_chromium()
    if browser is None:
        print("no chromium found (scripts/install-deps browser installs it)", file=sys.stderr)
        return 1
    os.makedirs(os.path.join(SOURCE, "build"), exist_ok=True)
    page = "build/resources.html"
    environment = dict(os.environ, SOURCE_DATE_EPOCH="1767225600")  # 2026-01-01T00:00:00Z
    subprocess.run(
        [tarqdet, "detect", "--machine", "examples/busy.json", "--html", page, "-q"],
        cwd=SOURCE,
        env=environment,
        check=True,
    )
    picture = os.path.join(SOURCE, "docs", "resource-page.png")
    chromium.screenshot(browser, os.path.join(SOURCE, page), picture, 1000, 1250)
    print("wrote " + os.path.relpath(picture, SOURCE))
    return 0


if __name__ == "__main__":
    sys.exit(main())
