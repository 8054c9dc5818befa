#!/usr/bin/python3
"""Drives the live view's page in headless Chromium, as a user would, against one host.

Usage: live_page.py --host PROGRAM --module MODULE --scenario demo.json [--variant MODULE]
                    [--wine PREFIX --emulator SCRIPT]

Checks: the picture equals /api/frame.png and the PNG that `run` writes for that frame (decoded
pixels); a console line and a settings slider change it as a scenario with those settings would;
a canvas size changes it; an edited scenario shows without a reload; a broken one shows its
message while the last good one plays; a replaced module file is loaded again (with --variant, a
build that draws otherwise: the status names the frames that changed, and the toggle shows the
previous build's picture and the difference beside the new one, until a setting drops them); the browser's
console holds no error. The page runs under a policy without inline script, keeps the token in
its session (no cookie) with the address bar clean, and works again after a reload; while it
plays, the picture, the frame number and the trace name one frame; paused, the status says so;
a setting's slider and number box follow each other. With --hanging (the misbehaving test module),
a module that hangs in frame 3: the page says the host waits on it drawing frame 3, and for how
long, while the host answers on, then names the hang once the time limit ends it. Every wait is bounded; the first failure ends the run with its reason.
"""

import argparse
import base64
import json
import os
import queue
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request
import zlib

from selenium.common.exceptions import StaleElementReferenceException
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.common.exceptions import StaleElementReferenceException

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../support"))
from browser_check import Failure, run_check, start_chromium  # noqa: E402

WAIT = 60  # seconds for anything the page or the host does


def decode_png(data):
    """8-bit RGB or RGBA PNG, not interlaced, into (width, height, RGBA bytes)."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise Failure("not a PNG")
    at, idat, header = 8, b"", None
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        at += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace:
        raise Failure("a PNG of a kind this check does not read")
    channels = 4 if colour == 6 else 3
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous, at = [], bytearray(stride), 0
    for _ in range(height):
        kind = raw[at]
        line = bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                predictor = left if pa <= pb and pa <= pc else up if pb <= pc else corner
                line[i] = (line[i] + predictor) & 255
        rows.append(bytes(line))
        previous = line
    pixels = b"".join(rows)
    if channels == 3:
        pixels = b"".join(pixels[i:i + 3] + b"\xff" for i in range(0, len(pixels), 3))
    return width, height, pixels


def same_pixels(a, b, what):
    pa, pb = decode_png(a), decode_png(b)
    if pa[:2] != pb[:2]:
        raise Failure(f"{what}: {pa[0]}x{pa[1]} against {pb[0]}x{pb[1]}")
    if pa[2] != pb[2]:
        raise Failure(f"{what}: the pixels differ")


def wait_for(what, predicate, seconds=WAIT):
    deadline = time.monotonic() + seconds
    while True:
        try:
            result = predicate()
        except StaleElementReferenceException:
            # The page is being replaced (a reload): look again at the new one.
            result = None
        if result:
            return result
        if time.monotonic() > deadline:
            raise Failure(f"waited {seconds} s for {what}")
        time.sleep(0.1)


class Host:
    def __init__(self, command, scratch, env=None):
        self.errors = open(os.path.join(scratch, "host-stderr.txt"), "w+")
        self.process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=self.errors,
                                        stdin=subprocess.DEVNULL, start_new_session=True, env=env)
        lines = queue.Queue()
        threading.Thread(target=lambda: lines.put(self.process.stdout.readline()), daemon=True).start()
        try:
            line = lines.get(timeout=WAIT).decode().strip()
        except queue.Empty:
            raise Failure("the host printed no address in time: " + self.stderr())
        if not line.startswith("live view: http://"):
            raise Failure(f"the host's first line is not its address: {line!r} {self.stderr()}")
        self.url = line[len("live view: "):]
        self.base, self.token = self.url.split("/?token=")

    def stderr(self):
        self.errors.flush()
        self.errors.seek(0)
        return self.errors.read()

    def get(self, path):
        joiner = "&" if "?" in path else "?"
        with urllib.request.urlopen(f"{self.base}{path}{joiner}token={self.token}", timeout=WAIT) as r:
            return r.read()

    def state(self):
        return json.loads(self.get("/api/state"))

    def page_policy(self):
        with urllib.request.urlopen(f"{self.base}/", timeout=WAIT) as r:
            return r.headers.get("Content-Security-Policy", "")

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=WAIT)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait()
        return self.process.returncode


def host_path(args, path):
    """A path as the host reads it: under Wine, the build machine's root is drive Z:."""
    return "Z:" + os.path.abspath(path) if args.launch else path


def run_png(args, scenario_text, frame, scratch, prefix, module=None):
    """The picture that `run` writes for this frame of this scenario (with args.module)."""
    folder = tempfile.mkdtemp(prefix=prefix, dir=scratch)
    scenario = os.path.join(folder, "scenario.json")
    with open(scenario, "w") as f:
        f.write(scenario_text)
    pictures = os.path.join(folder, "frames")
    command = args.launch + [args.host, "run", host_path(args, scenario), "--module",
                             host_path(args, module or args.module), "--png", host_path(args, pictures), "--quiet"]
    done = subprocess.run(command, capture_output=True, timeout=300)
    if done.returncode != 0:
        raise Failure("run failed: " + done.stderr.decode(errors="replace"))
    names = sorted(os.listdir(pictures))
    with open(os.path.join(pictures, names[frame - 1]), "rb") as f:
        return f.read()


def shown_picture(driver, element="frame"):
    """The bytes of the picture the page shows, with its frame and the view's generation."""
    script = """
      const done = arguments[arguments.length - 1];
      const img = document.getElementById(arguments[0]);
      fetch(img.src).then(r => r.arrayBuffer()).then(buffer => {
        let text = ''; const bytes = new Uint8Array(buffer);
        for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
        done([btoa(text), img.dataset.frame, img.dataset.generation]);
      }).catch(e => done(['', '', String(e)]));
    """
    data, frame, generation = driver.execute_async_script(script, element)
    if not data:
        raise Failure("the page's picture cannot be read: " + generation)
    return base64.b64decode(data), int(frame), int(generation)


def settled(driver, host, frame_wanted=None):
    """Waits until the page shows the view's current generation, paused, and returns it."""
    def ready():
        generation = host.state()["generation"]
        img = driver.find_element(By.ID, "frame")
        shown = img.get_attribute("data-generation")
        frame = img.get_attribute("data-frame")
        if shown == str(generation) and (frame_wanted is None or frame == str(frame_wanted)):
            return True
        return False
    wait_for("the page to show the view's latest frame", ready)
    return shown_picture(driver)


def check_token_kept(driver, host):
    wait_for("the token to leave the address bar", lambda: "token" not in driver.current_url)
    kept = driver.execute_script("return sessionStorage.getItem('tallowickToken')")
    if kept != host.token:
        raise Failure("the page's session does not hold the token")
    if driver.execute_script("return document.cookie") != "":
        raise Failure("the page set a cookie")


def check_one_frame_shown(driver):
    """While playing, the picture, the frame number and the trace name one frame."""
    seen = set()
    deadline = time.monotonic() + WAIT
    while len(seen) < 5:
        if time.monotonic() > deadline:
            raise Failure("the page did not play")
        picture, number, trace = driver.execute_script(
            "return [document.getElementById('frame').dataset.frame,"
            " document.getElementById('frameNumber').textContent,"
            " document.getElementById('trace').textContent.split('\\n')[0]]")
        if picture:
            if number.split(" ")[1] != picture or trace != "frame " + picture:
                raise Failure(f"the picture is frame {picture}, the number says {number!r}, the trace {trace!r}")
            seen.add(picture)
        time.sleep(0.05)


def in_runs(runs, n):
    """Whether frame n is in runs of frames as "3-33, 40" names them."""
    for run in filter(None, runs.split(", ")):
        first, _, last = run.partition("-")
        if int(first) <= n <= int(last or first):
            return True
    return False


def check_previous_build(args, driver, host, demo_text, scratch):
    """After a rebuild that draws otherwise, paused on frame 3: the status names the frames that
    changed, and the toggle (off until asked) sets the previous build's picture beside the new."""
    state = wait_for("the frames that changed", lambda: host.state()["previousBuild"])
    changed = state["changedFrames"]
    wait_for("the status to name them", lambda: f"frames {changed} changed" in driver.find_element(By.ID, "status").text)
    if driver.find_element(By.ID, "previousFigure").is_displayed():
        raise Failure("the previous build's picture shows before it is asked for")
    # The last good scenario, with the page's settings and canvas: what both builds played.
    played = dict(json.loads(demo_text.replace("Kestrel", "Wrenfield")), canvas=[1280, 720],
                  settings={"tlwPosX": "50", "tlwPosY": "20"})
    for compare in ("previous", "difference"):
        driver.execute_script(
            "const s = document.getElementById('compare'); s.value = arguments[0];"
            "s.dispatchEvent(new Event('change'))", compare)
        generation = host.state()["generation"]
        wait_for(f"the {compare} picture beside the frame", lambda: driver.execute_script(
            "const img = document.getElementById('previous');"
            "return img.dataset.compare === arguments[0] && img.dataset.frame === '3'"
            " && img.dataset.generation === arguments[1]"
            " && !document.getElementById('previousFigure').hidden", compare, str(generation)))
        png, _, _ = shown_picture(driver, "previous")
        same_pixels(png, host.get(f"/api/{compare}.png?n=3"), f"the page's {compare} picture and the API's")
        caption = driver.find_element(By.ID, "previousCaption").text
        if not caption.endswith("changed" if in_runs(changed, 3) else "the same"):
            raise Failure(f"frame 3's caption is wrong for the changed frames {changed}: {caption!r}")
        if compare == "previous":
            same_pixels(png, run_png(args, json.dumps(played), 3, scratch, "previous-"),
                        "the previous build's picture and run's with that build")
            new, _, _ = shown_picture(driver)
            same_pixels(new, run_png(args, json.dumps(played), 3, scratch, "variant-", args.variant),
                        "the new build's picture and run's with it")
            if args.compare_screenshot:
                driver.save_screenshot(args.compare_screenshot)
    print("live_page: a rebuild names the frames that changed; the previous build's picture and the"
          " difference show beside the new one", flush=True)


def on_page(args, scratch, command, body, env=None):
    """Starts the live view and Chromium, runs body(driver, host), then ends both: the host must
    end with status 0 (not judged under Wine, which ends it otherwise)."""
    host = Host(command, scratch, env)
    driver = start_chromium(scratch, {"browser": "ALL"})
    driver.set_script_timeout(WAIT)
    driver.set_page_load_timeout(WAIT)
    try:
        body(driver, host)
    finally:
        driver.quit()
        status = host.stop()
    if status != 0 and not args.launch:
        raise Failure(f"the host ended with status {status}: {host.stderr()}")
    shutil.rmtree(scratch, ignore_errors=True)


def check_hang(args):
    """A module that hangs in the draw callback of frame 3: the page says what the host waits on
    it for, and for how long, while every route answers; the time limit then ends the worker and
    the status names the frame."""
    scratch = tempfile.mkdtemp(prefix="tallowick-browser-hang-")
    scenario = os.path.join(scratch, "scenario.json")
    with open(scenario, "w") as f:
        f.write('{"frames": [{}, {}, {}, {}, {}]}')
    env = dict(os.environ, TALLOWICK_TEST_CRASH="draw", TALLOWICK_TEST_END="hang", TALLOWICK_TEST_FRAME="3")

    def body(driver, host):
        driver.get(host.url)
        busy = lambda: driver.find_element(By.ID, "busy")
        # The frame the module is drawing, though the frames before may still be on their way in
        # the worker's batch.
        wait_for("the page to say which frame the host waits for",
                 lambda: busy().is_displayed() and " for " in busy().text)
        state = host.state()
        if not state["busy"] or state["busy"]["frame"] != 3:
            raise Failure("/api/state does not say which frame is being drawn: " + json.dumps(state["busy"]))
        if f"drawing frame {state['busy']['frame']} for" not in busy().text:
            raise Failure(f"the page and /api/state name different frames: {busy().text!r}, {state['busy']}")
        seconds = lambda: float(busy().text.rsplit(" for ", 1)[1].split(" ")[0])
        first = seconds()
        wait_for("the time the page counts to grow", lambda: seconds() >= first + 1, seconds=6)
        with urllib.request.urlopen(f"{host.base}/", timeout=5) as r:
            r.read()
        if args.hang_screenshot:
            driver.save_screenshot(args.hang_screenshot)
        print("live_page: while a frame hangs, the page says which frame is being drawn and for how long,"
              " and the host answers", flush=True)
        wait_for("the status to name the hang", lambda: "did not return within 8 seconds" in
                 driver.find_element(By.ID, "status").text and "frame 3" in driver.find_element(By.ID, "status").text)
        wait_for("the wait to end on the page", lambda: not busy().is_displayed())
        print("live_page: the time limit ends the hung frame; the status names it", flush=True)
    on_page(args, scratch, args.launch + [args.host, "live", host_path(args, scenario), "--module",
                                          host_path(args, args.hanging), "--frame-timeout", "8"], body, env)


def check(args):
    if args.hanging:
        check_hang(args)
    scratch = tempfile.mkdtemp(prefix="tallowick-browser-")
    with open(args.scenario) as f:
        demo_text = f.read()
    demo = json.loads(demo_text)
    scenario = os.path.join(scratch, "scenario.json")
    with open(scenario, "w") as f:
        f.write(demo_text)
    module = os.path.join(scratch, os.path.basename(args.module))
    shutil.copyfile(args.module, module)

    def body(driver, host):
        policy = host.page_policy()
        script_policy = [p for p in policy.split(";") if p.strip().startswith("script-src")]
        if not script_policy or "unsafe-inline" in script_policy[0]:
            raise Failure("the page's policy lets inline script run: " + policy)
        driver.get(host.url)
        wait_for("the first picture", lambda: driver.find_element(By.ID, "frame").get_attribute("data-frame"))
        check_token_kept(driver, host)
        print("live_page: the token is in the page's session alone, the address bar clean", flush=True)
        check_one_frame_shown(driver)
        print("live_page: playing, the picture, the frame number and the trace name one frame", flush=True)
        # Paused on frame 3, reached with the arrow keys from frame 1.
        driver.find_element(By.ID, "play").click()
        wait_for("the status to say paused", lambda: driver.find_element(By.ID, "status").text.startswith("paused"))
        driver.find_element(By.TAG_NAME, "body").send_keys(Keys.ARROW_LEFT)
        slider = driver.find_element(By.ID, "slider")
        driver.execute_script("arguments[0].value = 1; arguments[0].dispatchEvent(new Event('input'))", slider)
        body = driver.find_element(By.TAG_NAME, "body")
        body.send_keys(Keys.ARROW_RIGHT)
        body.send_keys(Keys.ARROW_RIGHT)
        wait_for("frame 3 to be named", lambda: driver.find_element(By.ID, "frameNumber").text.startswith("frame 3 of"))
        png, frame, _ = settled(driver, host, 3)
        same_pixels(png, host.get(f"/api/frame.png?n={frame}"), "the page's picture and /api/frame.png")
        same_pixels(png, run_png(args, demo_text, frame, scratch, "plain-"), "the page's picture and run's")
        print("live_page: the picture is /api/frame.png and run's, pixel for pixel", flush=True)
        if args.screenshot:
            driver.save_screenshot(args.screenshot)

        console = driver.find_element(By.ID, "console")
        console.send_keys("tlwPosX 50", Keys.ENTER)
        wait_for("the console's setting", lambda: any(
            s["name"] == "tlwPosX" and s["value"] == "50" for s in host.state()["settings"]))
        png, frame, _ = settled(driver, host, 3)
        expected = dict(demo, settings={"tlwPosX": "50"})
        same_pixels(png, run_png(args, json.dumps(expected), frame, scratch, "console-"), "after the console line")
        print("live_page: a console line changes the picture as a scenario's setting does", flush=True)

        slider = driver.find_element(By.CSS_SELECTOR, '[data-setting="tlwPosY"] input[type=range]')
        driver.execute_script(
            "arguments[0].value = 20; arguments[0].dispatchEvent(new Event('input'));"
            "arguments[0].dispatchEvent(new Event('change'))", slider)
        wait_for("the slider's setting", lambda: any(
            s["name"] == "tlwPosY" and s["value"] == "20" for s in host.state()["settings"]))
        png, frame, _ = settled(driver, host, 3)
        expected = dict(demo, settings={"tlwPosX": "50", "tlwPosY": "20"})
        same_pixels(png, run_png(args, json.dumps(expected), frame, scratch, "slider-"), "after the slider")
        print("live_page: a slider changes the picture as a scenario's setting does", flush=True)

        driver.execute_script(
            "const s = document.getElementById('canvasPreset'); s.value = '1280x720';"
            "s.dispatchEvent(new Event('change'))")
        wait_for("the canvas", lambda: host.state()["canvas"] == {"width": 1280, "height": 720})
        png, frame, _ = settled(driver, host, 3)
        if decode_png(png)[:2] != (1280, 720):
            raise Failure("the picture is not 1280x720 after the canvas was set")
        expected = dict(demo, canvas=[1280, 720], settings={"tlwPosX": "50", "tlwPosY": "20"})
        same_pixels(png, run_png(args, json.dumps(expected), frame, scratch, "canvas-"), "after the canvas")
        print("live_page: a canvas size changes the picture", flush=True)

        # An edit to the scenario: the watched player's new name, with no reload of the page.
        trace = driver.find_element(By.ID, "trace")
        if "Kestrel" not in trace.text:
            raise Failure("frame 3's trace does not name the watched player Kestrel")
        with open(scenario, "w") as f:
            f.write(demo_text.replace("Kestrel", "Wrenfield"))
        wait_for("the edited name in the trace", lambda: "Wrenfield" in driver.find_element(By.ID, "trace").text)
        print("live_page: an edited scenario shows without a reload", flush=True)

        generation = host.state()["generation"]
        with open(scenario, "w") as f:
            f.write('{"frames": [{"players": 7}]}')
        wait_for("the scenario's message", lambda: "frames[0].players" in driver.find_element(By.ID, "scenarioError").text)
        message = driver.find_element(By.ID, "scenarioError").text
        if "scenario.json" not in message:
            raise Failure("the scenario's message does not name the file: " + message)
        if host.state()["generation"] != generation or "Wrenfield" not in driver.find_element(By.ID, "trace").text:
            raise Failure("a broken scenario did not keep the last good one playing")
        print("live_page: a broken scenario shows its message while the last good one plays", flush=True)

        loads = host.state()["module"]["loads"]
        # A build replaces the module file: written aside, then renamed over it.
        shutil.copyfile(args.variant or args.module, module + ".new")
        os.replace(module + ".new", module)
        wait_for("the module to be loaded again", lambda: driver.find_element(By.ID, "moduleLoads").text == str(loads + 1))
        print("live_page: a replaced module is loaded again while the page stays open", flush=True)
        if args.variant:
            check_previous_build(args, driver, host, demo_text, scratch)

        number = driver.find_element(By.CSS_SELECTOR, '[data-setting="tlwPosX"] input[type=number]')
        slider = driver.find_element(By.CSS_SELECTOR, '[data-setting="tlwPosX"] input[type=range]')
        number.send_keys(Keys.CONTROL, "a")
        number.send_keys("70")
        if slider.get_attribute("value") != "70":
            raise Failure("the slider does not follow the number typed in its box: " + str(slider.get_attribute("value")))
        number.send_keys(Keys.CONTROL, "a")
        number.send_keys("150", Keys.ENTER)
        # Clamped by the plug-in's range: both show the value the setting took.
        wait_for("the box and the slider to show the value taken", lambda: number.get_attribute("value") == "100"
                 and slider.get_attribute("value") == "100")
        print("live_page: a setting's slider and number box follow each other", flush=True)
        if args.variant:
            # The previous build's frames were drawn without that setting: they are gone.
            wait_for("the previous build to be dropped", lambda: not driver.find_element(By.ID, "previousFigure").is_displayed()
                     and driver.find_element(By.ID, "compareNote").is_displayed())
            print("live_page: a setting changed after a rebuild drops the previous build's picture", flush=True)

        driver.refresh()
        wait_for("the picture after a reload", lambda: driver.find_element(By.ID, "frame").get_attribute("data-frame"))
        check_token_kept(driver, host)
        wait_for("the state after a reload", lambda: driver.find_element(By.ID, "moduleLoads").text == str(loads + 1))
        if "token" in driver.find_element(By.ID, "status").text:
            raise Failure("after a reload the page has lost its token: " + driver.find_element(By.ID, "status").text)
        print("live_page: a reload finds the token in the page's session", flush=True)

        errors = [entry for entry in driver.get_log("browser") if entry["level"] == "SEVERE"]
        if errors:
            raise Failure("the browser's console holds errors: " + "; ".join(e["message"] for e in errors))
        print("live_page: the browser's console holds no error", flush=True)
    on_page(args, scratch, args.launch + [args.host, "live", host_path(args, scenario), "--module", host_path(args, module)],
            body)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--module", required=True)
    parser.add_argument("--scenario", required=True)
    parser.add_argument("--emulator", help="the script that runs a Windows program under Wine")
    parser.add_argument("--wine", help="the Wine prefix")
    parser.add_argument("--variant", help="a build of the module that draws otherwise, loaded as a rebuild")
    parser.add_argument("--screenshot", help="a PNG of the page at the end")
    parser.add_argument("--compare-screenshot", help="a PNG of the page with the previous build beside")
    parser.add_argument("--hanging", help="the misbehaving test module, made to hang in frame 3")
    parser.add_argument("--hang-screenshot", help="a PNG of the page while frame 3 hangs")
    args = parser.parse_args()
    args.launch = [args.emulator, args.wine] if args.emulator else []
    return run_check("live_page", check, args)


if __name__ == "__main__":
    sys.exit(main())
