#!/usr/bin/python3
"""Opens a report of `tallowick-host diff` from disk in headless Chromium, as a reviewer would.

Usage: report_page.py --host PROGRAM --module OLD --variant NEW --scenario demo.json

Makes the report of OLD against NEW (which must differ), opens it as a file, and checks: every
picture loads (complete, with its size); no request leaves the file (the network log of the
page holds no address but the file itself and data: pictures); the browser's console holds no
error (a picture that the page's policy refused would be one); each scenario in the table links
to its part. The first failure ends the run with its reason.
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../support"))
from browser_check import Failure, run_check, start_chromium  # noqa: E402

WAIT = 60  # seconds for the page to load


def make_report(args, scratch):
    report = os.path.join(scratch, "report.html")
    done = subprocess.run([args.host, "diff", args.module, args.variant, args.scenario,
                           "--report", report, "--quiet"], capture_output=True, timeout=300)
    if done.returncode != 1:
        raise Failure(f"diff ended with status {done.returncode}, not 1 (frames differ): "
                      + done.stderr.decode(errors="replace"))
    return report


def requested_addresses(driver, page):
    """Every address that the page asked for (itself first), from Chromium's network log; the
    browser's own pages ask for theirs too, which are not the page's."""
    addresses = []
    for entry in driver.get_log("performance"):
        message = json.loads(entry["message"])["message"]
        if message.get("method") == "Network.requestWillBeSent":
            if message["params"].get("documentURL") == page:
                addresses.append(message["params"]["request"]["url"])
    return addresses


def check(args):
    scratch = tempfile.mkdtemp(prefix="tallowick-report-")
    report = make_report(args, scratch)
    driver = start_chromium(scratch, {"browser": "ALL", "performance": "ALL"})
    driver.set_page_load_timeout(WAIT)
    try:
        page = "file://" + os.path.abspath(report)
        driver.get(page)
        pictures = driver.execute_script(
            "return Array.from(document.images).map(i => [i.complete, i.naturalWidth,"
            " i.naturalHeight, i.src.slice(0, 22)]);")
        if not pictures:
            raise Failure("the report shows no picture")
        for number, (complete, width, height, start) in enumerate(pictures, 1):
            if not complete or width <= 0 or height <= 0:
                raise Failure(f"picture {number} of {len(pictures)} did not load ({start}...)")
        requested = requested_addresses(driver, page)
        if page not in requested:
            raise Failure("the network log does not hold the page's own request")
        elsewhere = [a for a in requested if a != page and not a.startswith("data:")]
        if elsewhere:
            raise Failure(f"the page asked for {elsewhere[0]} ({len(elsewhere)} addresses)")
        resources = driver.execute_script(
            "return performance.getEntriesByType('resource').map(e => e.name)"
            ".filter(n => !n.startsWith('data:'));")
        if resources:
            raise Failure(f"the page loaded {resources[0]}")
        errors = [e["message"] for e in driver.get_log("browser") if e["level"] == "SEVERE"]
        if errors:
            raise Failure("the console holds an error: " + errors[0])
        targets = driver.execute_script(
            "return Array.from(document.querySelectorAll('table.summary a')).map(a =>"
            " [a.getAttribute('href'), !!document.getElementById(a.getAttribute('href').slice(1))]);")
        if not targets or not all(found for _, found in targets):
            raise Failure(f"a scenario's link leads nowhere: {targets}")
        print(f"report_page: {len(pictures)} pictures loaded, nothing fetched", flush=True)
    finally:
        driver.quit()
    shutil.rmtree(scratch, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--module", required=True)
    parser.add_argument("--variant", required=True)
    parser.add_argument("--scenario", required=True)
    args = parser.parse_args()
    return run_check("report_page", check, args)


if __name__ == "__main__":
    sys.exit(main())
