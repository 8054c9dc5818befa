"""What the checks that drive a page in headless Chromium share: the browser as this machine runs
it (Debian's chromium and chromedriver, as root, with no sandbox and nothing fetched in the
background), a failure that ends a check with its reason, and the check's ending."""

import sys
import tempfile

from selenium import webdriver
from selenium.webdriver.chrome.service import Service


class Failure(Exception):
    pass


def start_chromium(scratch, logs):
    """Headless Chromium with a profile of its own in `scratch`, keeping the `logs` asked for
    (goog:loggingPrefs, as {"browser": "ALL"})."""
    profile = tempfile.mkdtemp(prefix="chromium-", dir=scratch)
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for flag in ("--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--no-first-run",
                 "--disable-dev-shm-usage", "--window-size=1400,1000", f"--user-data-dir={profile}"):
        options.add_argument(flag)
    options.set_capability("goog:loggingPrefs", logs)
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)


def run_check(name, check, args):
    """Runs check(args); the exit status, 1 with the reason on a Failure."""
    try:
        check(args)
    except Failure as failure:
        print(f"{name}: FAILED: {failure}", file=sys.stderr)
        return 1
    print(f"{name}: passed", flush=True)
    return 0
