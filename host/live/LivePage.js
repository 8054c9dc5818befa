"use strict";
(() => {
  // The token comes once, in the address the host printed. The page keeps it in this tab's
  // session (whose scope is this host and port), shows it to the API in a header, and takes it
  // out of the address bar and the history; a reload finds it in the session. No cookie: cookies
  // are not kept apart by port, so two views on one machine would share them.
  const TOKEN_KEY = "tallowickToken";
  const given = new URLSearchParams(location.search).get("token");
  if (given) {
    sessionStorage.setItem(TOKEN_KEY, given);
    const clean = new URL(location.href);
    clean.searchParams.delete("token");
    history.replaceState(null, "", clean.pathname + clean.search + clean.hash);
  }
  const token = sessionStorage.getItem(TOKEN_KEY) || "";
  const api = (path, options = {}) =>
    fetch(path, { ...options, cache: "no-store", headers: { ...options.headers, "X-Tallowick-Token": token } });
  const $ = (id) => document.getElementById(id);
  const FPS = 30;

  let state = null;
  let frame = 1;            // the frame the page wants to show, from 1
  let shown = { frame: 0, generation: -1, compare: "off" };
  let playing = true;
  let clockStart = performance.now(), clockFrame = 1;
  let inFlight = false;     // one picture request at a time; later frames are skipped, not queued
  let stopped = false;
  let settingsShape = "";
  let objectUrl = null, previousUrl = null;
  let notice = null;        // a message of the page's own, until the next state
  let refused = false;      // the host does not know this page's token
  let busySince = 0;        // when, on the page's clock, the host began what it waits on the module for

  // One status line: the host's news, or what went wrong, and whether the frames play.
  function showStatus() {
    let text = "connecting…", error = false;
    if (!token || refused) {
      text = (token ? "the host refused this page's token" : "this page has no token") +
        ": open the address that the host printed, token included";
      error = true;
    } else if (stopped) {
      text = "the host has stopped (or cannot be reached); the last frame stays";
      error = true;
    } else if (notice) {
      ({ text, error } = notice);
    } else if (state) {
      text = (playing ? "playing · " : "paused · ") + state.status;
      error = state.statusIsError;
    }
    $("status").textContent = text;
    $("status").className = error ? "error" : "";
  }

  // What the host waits on the module for ("drawing frame 3"), and for how long, counted on here
  // from what the host said.
  function showBusy() {
    const busy = state && !stopped ? state.busy : null;
    $("busy").hidden = !busy;
    if (busy) $("busy").textContent = "the host waits on the module: " + busy.doing + " for " +
      ((performance.now() - busySince) / 1000).toFixed(1) + " s";
  }

  function say(text) {
    notice = { text, error: true };
    showStatus();
  }

  async function post(path, type, body) {
    const response = await api(path, { method: "POST", headers: { "Content-Type": type }, body });
    const text = await response.text();
    if (!response.ok) return { error: text.trim() };
    applyState(JSON.parse(text));
    return {};
  }

  function frameCount() { return state ? Math.max(1, state.scenario.frames) : 1; }

  function applyState(next) {
    const first = state === null;
    state = next;
    notice = null;
    $("moduleName").textContent = state.module.name;
    $("moduleVersion").textContent = state.module.version;
    $("modulePath").textContent = state.module.path;
    $("moduleLoads").textContent = String(state.module.loads);
    $("scenarioPath").textContent = state.scenario.path;
    if (state.busy) busySince = performance.now() - state.busy.seconds * 1000;
    showStatus();
    showBusy();
    const error = state.scenario.error;
    $("scenarioError").hidden = !error;
    $("scenarioError").textContent = error || "";
    $("slider").max = String(frameCount());
    if (frame > frameCount()) frame = frameCount();
    showCanvas();
    showSettings();
    showCompare();
    if (first || state.generation !== shown.generation) request(frame);
  }

  // What is shown beside the frame: "off", or the previous build's picture ("previous") or its
  // difference from this build's ("difference"), while the view keeps the previous build.
  function comparing() {
    return state && state.previousBuild ? $("compare").value : "off";
  }

  function showCompare() {
    $("compareNote").hidden = $("compare").value === "off" || !state || state.previousBuild !== null;
  }

  // Whether frame n is among the runs of frames ("3-33, 40") that changed with the last build.
  function changedIn(runs, n) {
    return runs.split(", ").some((run) => {
      const [first, last] = run.split("-").map(Number);
      return n >= first && n <= (last || first);
    });
  }

  function stale() {
    return shown.frame !== frame || shown.generation !== state.generation || shown.compare !== comparing();
  }

  function showCanvas() {
    const key = state.canvas.width + "x" + state.canvas.height;
    const preset = $("canvasPreset");
    const known = [...preset.options].some((o) => o.value === key);
    if (document.activeElement !== $("canvasWidth") && document.activeElement !== $("canvasHeight")) {
      $("canvasWidth").value = state.canvas.width;
      $("canvasHeight").value = state.canvas.height;
    }
    if (preset.value !== "custom" || known) preset.value = known ? key : "custom";
    $("canvasCustom").hidden = preset.value !== "custom";
  }

  // A checkbox for a switch (range 0 to 1, default 0 or 1), a slider with a number box over a
  // range, a number box alone without one.
  function controlKind(s) {
    const hasRange = s.min !== null && s.max !== null;
    const def = Number(s.default);
    if (hasRange && s.min === 0 && s.max === 1 && (def === 0 || def === 1)) return "switch";
    return hasRange ? "range" : "number";
  }

  // Each control shows its setting's value, but not while the user types in it; `taken` is the
  // setting just sent, whose controls show the value it took, clamped or not, in any case.
  function showSettings(taken) {
    const shape = JSON.stringify(state.settings.map((s) => [s.name, s.min, s.max, s.default]));
    if (shape !== settingsShape) {
      settingsShape = shape;
      const box = $("settings");
      box.replaceChildren();
      for (const s of state.settings) box.append(makeSetting(s));
    }
    for (const s of state.settings) {
      const row = $("settings").querySelector(`[data-setting="${CSS.escape(s.name)}"]`);
      if (!row) continue;
      for (const input of row.querySelectorAll("input")) {
        if (document.activeElement === input && s.name !== taken) continue;
        if (input.type === "checkbox") input.checked = Number(s.value) !== 0;
        else input.value = s.value;
      }
    }
  }

  function makeSetting(s) {
    const row = document.createElement("div");
    row.className = "setting";
    row.dataset.setting = s.name;
    const label = document.createElement("label");
    label.textContent = s.name;
    label.title = s.description;
    row.append(label);
    const send = (value) => setSetting(s.name, value);
    const kind = controlKind(s);
    const id = "setting-" + s.name;
    if (kind === "switch") {
      const box = document.createElement("input");
      box.type = "checkbox";
      box.id = id;
      box.addEventListener("change", () => send(box.checked ? "1" : "0"));
      label.htmlFor = id;
      row.append(box);
      return row;
    }
    const number = document.createElement("input");
    number.type = "number";
    number.step = "any";
    number.id = id;
    label.htmlFor = id;
    number.addEventListener("change", () => send(number.value));
    row.append(number);
    if (kind === "range") {
      number.min = s.min;
      number.max = s.max;
      const slider = document.createElement("input");
      slider.type = "range";
      slider.min = s.min;
      slider.max = s.max;
      slider.step = Number.isInteger(s.min) && Number.isInteger(s.max) && s.max - s.min >= 10 ? "1" : "any";
      slider.setAttribute("aria-label", s.name);
      // The slider and the box follow each other as the user moves or types.
      slider.addEventListener("input", () => { number.value = slider.value; });
      number.addEventListener("input", () => { if (number.value !== "") slider.value = number.value; });
      slider.addEventListener("change", () => send(slider.value));
      row.append(slider);
    }
    return row;
  }

  async function setSetting(name, value) {
    const result = await post("/api/console", "text/plain", name + " " + value);
    if (result.error) say(result.error);
    else showSettings(name);
  }

  function showFrameNumber() {
    $("frameNumber").textContent = "frame " + shown.frame + " of " + frameCount();
    if (playing) $("slider").value = String(shown.frame);
  }

  // A picture's answer as an image, decoded, to put in place of the element with that id.
  async function decoded(response, id, n, generation) {
    const url = URL.createObjectURL(await response.blob());
    const next = new Image();
    next.src = url;
    await next.decode();
    const img = $(id);
    next.id = img.id;
    next.alt = img.alt;
    next.dataset.frame = String(n);
    next.dataset.generation = String(generation);
    return { img, next, url };
  }

  // The picture and the canvas calls of frame n (and the previous build's picture of it, when
  // asked for), shown together with its number once all are here and decoded: they always name
  // one frame.
  async function request(n) {
    if (inFlight || stopped || !token) return;
    inFlight = true;
    const generation = state.generation;
    const compare = comparing();
    try {
      const [picture, trace, previous] = await Promise.all([
        api("/api/frame.png?n=" + n),
        api("/api/frame.trace?n=" + n),
        compare === "off" ? null : api("/api/" + compare + ".png?n=" + n),
      ]);
      if (picture.ok && trace.ok) {
        const text = await trace.text();
        const current = await decoded(picture, "frame", n, generation);
        // The view may have dropped the previous build meanwhile: the next state says so.
        const beside = previous && previous.ok ? await decoded(previous, "previous", n, generation) : null;
        current.img.replaceWith(current.next);
        if (objectUrl) URL.revokeObjectURL(objectUrl);
        objectUrl = current.url;
        if (beside) {
          beside.next.dataset.compare = compare;
          beside.img.replaceWith(beside.next);
          if (previousUrl) URL.revokeObjectURL(previousUrl);
          previousUrl = beside.url;
          const changed = changedIn(state.previousBuild.changedFrames, n);
          $("previousCaption").textContent = (compare === "previous" ? "the previous build" : "where this build differs") +
            ", frame " + n + ": " + (changed ? "changed" : "the same");
        }
        $("previousFigure").hidden = !beside;
        $("frameCaption").hidden = !beside;
        $("trace").textContent = text;
        shown = { frame: n, generation, compare };
        showFrameNumber();
      } else if (picture.status === 403) {
        refused = true;
        showStatus();
      }
    } catch (e) {
      // The host went away; the event stream says so.
    } finally {
      inFlight = false;
    }
    // A change arrived, or the user moved on, while this frame was on its way.
    if (!playing && state && stale()) request(frame);
  }

  function seek(n) {
    const count = frameCount();
    frame = ((n - 1) % count + count) % count + 1;
    clockStart = performance.now();
    clockFrame = frame;
    $("slider").value = String(frame);
    request(frame);
  }

  function setPlaying(on) {
    playing = on;
    $("play").textContent = on ? "pause" : "play";
    clockStart = performance.now();
    clockFrame = frame;
    showStatus();
    if (!on) request(frame);
  }

  function tick(now) {
    showBusy();
    if (playing && state && !stopped) {
      const count = frameCount();
      const advanced = Math.floor(((now - clockStart) / 1000) * FPS);
      const next = ((clockFrame - 1 + advanced) % count) + 1;
      if (!inFlight) {
        frame = next;
        if (stale()) request(frame);
      }
    }
    requestAnimationFrame(tick);
  }

  $("play").addEventListener("click", () => setPlaying(!playing));
  $("slider").addEventListener("input", () => { setPlaying(false); seek(Number($("slider").value)); });
  document.addEventListener("keydown", (event) => {
    if (event.target instanceof HTMLInputElement || event.target instanceof HTMLSelectElement) return;
    if (event.key === "ArrowRight" || event.key === "ArrowLeft") {
      event.preventDefault();
      setPlaying(false);
      seek(frame + (event.key === "ArrowRight" ? 1 : -1));
    } else if (event.key === " ") {
      event.preventDefault();
      setPlaying(!playing);
    }
  });

  $("compare").addEventListener("change", () => {
    showCompare();
    request(frame);
  });

  async function setCanvas(width, height) {
    const result = await post("/api/canvas", "application/json", JSON.stringify({ width, height }));
    if (result.error) say(result.error);
  }
  $("canvasPreset").addEventListener("change", () => {
    const value = $("canvasPreset").value;
    $("canvasCustom").hidden = value !== "custom";
    if (value === "custom") return;
    const [w, h] = value.split("x").map(Number);
    setCanvas(w, h);
  });
  $("canvasApply").addEventListener("click", () =>
    setCanvas(Number($("canvasWidth").value), Number($("canvasHeight").value)));

  $("consoleForm").addEventListener("submit", async (event) => {
    event.preventDefault();
    const line = $("console").value;
    const result = await post("/api/console", "text/plain", line);
    $("consoleMessage").textContent = result.error || "";
    $("consoleMessage").className = result.error ? "error" : "dim";
    if (!result.error) $("console").value = "";
  });

  // Changes from the host (an edited file, another page) arrive as server-sent events, read from
  // a fetch so that the token goes in a header; a stream that ends is a host that has stopped,
  // asked again a second later.
  async function listen() {
    for (;;) {
      try {
        const response = await api("/api/events");
        refused = response.status === 403;
        if (!response.ok) throw new Error(String(response.status));
        const reader = response.body.pipeThrough(new TextDecoderStream()).getReader();
        let pending = "";
        for (;;) {
          const { value, done } = await reader.read();
          if (done) break;
          pending += value;
          let end;
          while ((end = pending.indexOf("\n\n")) >= 0) {
            const lines = pending.slice(0, end).split("\n");
            pending = pending.slice(end + 2);
            if (lines[0] !== "event: state") continue;
            const data = lines.filter((l) => l.startsWith("data: ")).map((l) => l.slice(6)).join("\n");
            stopped = false;
            applyState(JSON.parse(data));
          }
        }
      } catch (e) {
        // Said below.
      }
      stopped = true;
      showStatus();
      await new Promise((resolve) => setTimeout(resolve, 1000));
    }
  }

  showStatus();
  if (token) listen();
  requestAnimationFrame(tick);
})();
