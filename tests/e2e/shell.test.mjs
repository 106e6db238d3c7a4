// The desktop shell end to end: the real window, its embedded page, the
// command and event bridges, close-to-hide and the tray's exit. A stand-in
// tray host is on the session bus, as on a desktop that shows tray icons.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { readFileSync, existsSync, mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { once } from "node:events";
import { join } from "node:path";
import { startAppSession, startApp, httpGet, waitFor, sleep, buildDir, userBinary } from "./lib/session.mjs";
import { findTrayMenu, trayMenuItems, clickTrayItem, startTrayHost } from "./lib/tray.mjs";

const dist = join(buildDir(), "dist");
let app, host;

before(async () => {
  host = await startTrayHost();
  app = await startAppSession();
  await waitFor("the page", async () =>
    (await app.driver.executeScript("return document.readyState")) === "complete");
});
after(async () => {
  if (app) await app.quit();
  if (host) await host.stop();
});

test("the page comes from the embedded table, byte for byte", async () => {
  assert.equal(await app.driver.getCurrentUrl(), "tessvane://localhost/index.html");
  const served = await app.driver.executeAsyncScript(`
    const done = arguments[0];
    fetch("/index.html").then((r) => r.text()).then(done, (e) => done("error: " + e));`);
  assert.equal(served, readFileSync(join(dist, "index.html"), "utf8"));
  // The module script ran and the stylesheet applied.
  const loaded = await app.driver.executeScript(`return {
    sheets: document.styleSheets.length,
    handler: typeof window.__TESSVANE_EVENT__,
    body: document.body.children.length }`);
  assert.ok(loaded.sheets >= 1, "no stylesheet");
  assert.equal(loaded.handler, "function", "the page's script did not run");
  assert.ok(loaded.body > 0);
});

test("the window is 820 x 540, centred on the 1280 x 800 screen", async () => {
  const rect = await app.driver.manage().window().getRect();
  assert.equal(rect.width, 820);
  assert.equal(rect.height, 540);
  assert.equal(rect.x, (1280 - 820) / 2);
  assert.equal(rect.y, (800 - 540) / 2);
});

test("the window module reads the real window and leaves a fixed-size one unmaximised", async () => {
  const rect = await app.driver.manage().window().getRect();
  const read = async () => {
    const facts = {};
    for (const name of ["is_visible", "is_maximized", "is_minimized", "is_fullscreen", "is_resizable",
      "is_decorated", "is_closable", "title", "scale_factor", "theme", "get_all_windows", "inner_size",
      "outer_size", "outer_position"])
      facts[name] = await app.invoke(`plugin:window|${name}`, { label: "main" });
    return facts;
  };
  const expected = {
    is_visible: true, is_maximized: false, is_minimized: false, is_fullscreen: false, is_resizable: false,
    is_decorated: false, is_closable: true, title: "Tessvane Desktop", scale_factor: 1, theme: "light",
    get_all_windows: ["main"], inner_size: { width: 820, height: 540 }, outer_size: { width: 820, height: 540 },
    outer_position: { x: rect.x, y: rect.y },
  };
  assert.deepEqual(await read(), expected);
  assert.equal(await app.invoke("plugin:window|internal_toggle_maximize"), null);
  await sleep(300);
  assert.deepEqual(await read(), expected);

  assert.deepEqual(await app.tryInvoke("plugin:window|is_visible", { label: "other" }),
    { ok: false, error: "window `other` not found" });
  assert.deepEqual(await app.tryInvoke("plugin:window|current_monitor"),
    { ok: false, error: "plugin:window|current_monitor is not available in this shell" });
});

test("commands answer through the bridge", async () => {
  const state = await app.invoke("get_state");
  assert.deepEqual(Object.keys(state),
    ["device_name", "folders", "ip", "port", "paused", "connected", "headset_ip", "release_notes_seen", "save_failure"]);
  assert.equal(await app.invoke("plugin:app|version"), "1.0.8");
  assert.equal(await app.invoke("plugin:app|identifier"), "com.quillory.tessvane");
  assert.equal(typeof (await app.invoke("plugin:autostart|is_enabled")), "boolean");

  const paused = await app.invoke("set_paused", { paused: true });
  assert.equal(paused.paused, true);
  await app.invoke("set_paused", { paused: false });

  const cases = [
    ["get_sate", {}, "Command get_sate not found"],
    ["set_paused", {}, "invalid args `paused` for command `set_paused`: command set_paused missing required key paused"],
    ["plugin:nothing", {}, "Command plugin:nothing not found"],
  ];
  for (const [name, args, text] of cases) {
    const r = await app.tryInvoke(name, args);
    assert.equal(r.ok, false, name);
    assert.equal(r.error, text);
  }
});

test("a same-origin frame gets values, not text", async () => {
  const got = await app.driver.executeAsyncScript(`
    const done = arguments[0];
    const frame = document.createElement("iframe");
    frame.style.display = "none";
    frame.onload = () => frame.contentWindow.webkit.messageHandlers.tessvane
      .postMessage({ command: "get_state", arguments: {} })
      .then((v) => { frame.remove(); done(typeof v + ":" + Object.keys(v)[0]); }, (e) => done("error " + e));
    frame.srcdoc = "<p>frame</p>";
    document.body.appendChild(frame);`);
  assert.equal(got, "object:device_name");
});

test("files dragged onto the window reach the page as drag events", async () => {
  const folder = mkdtempSync(join(tmpdir(), "drop-"));
  const source = spawn("/usr/bin/python3", [join(import.meta.dirname, "lib", "drag_source.py"), folder],
    { stdio: ["ignore", "pipe", "inherit"] });
  try {
    await Promise.race([
      new Promise((resolve) => source.stdout.once("data", resolve)),
      once(source, "exit").then(() => { throw new Error("the drag source ended"); }),
      sleep(30000).then(() => { throw new Error("the drag source did not start"); })]);
    await waitFor("the drag source's window", () => {
      try {
        return execFileSync("xdotool", ["search", "--onlyvisible", "--name", "^drag-source$"],
          { encoding: "utf8" }).trim() !== "";
      } catch {
        return false;
      }
    }, { timeoutMs: 30000 });
    // Every listener is in place before the drag starts.
    const listening = await app.driver.executeAsyncScript(`
      const done = arguments[0];
      window.__drops = [];
      const previous = window.__TESSVANE_EVENT__;
      window.__TESSVANE_EVENT__ = (m) => { if (m.id >= 5000 && m.id < 5004) window.__drops.push(m); else previous?.(m); };
      const call = (command, args) =>
        window.webkit.messageHandlers.tessvane.postMessage({ command, arguments: args });
      Promise.all(["enter", "over", "leave", "drop"].map((kind, i) =>
        call("plugin:event|listen", { event: "tessvane://drag-" + kind, handler: 5000 + i })))
        .then(() => done("ok"), (e) => done("error " + e));`);
    assert.equal(listening, "ok");
    const rect = await app.driver.manage().window().getRect();
    const xdo = (...args) => execFileSync("xdotool", args.map(String));
    xdo("mousemove", 60, 60);
    xdo("mousedown", 1);
    for (let i = 1; i <= 10; i++) {
      xdo("mousemove", 60 + ((rect.x + 300 - 60) * i) / 10, 60 + ((rect.y + 250 - 60) * i) / 10);
      await sleep(50);
    }
    xdo("mousemove", rect.x + 310, rect.y + 260);
    await sleep(200);
    xdo("mouseup", 1);
    const drops = await waitFor("the drop event", async () => {
      const d = await app.driver.executeScript("return JSON.stringify(window.__drops)");
      const parsed = JSON.parse(d);
      return parsed.some((m) => m.event === "tessvane://drag-drop") && parsed;
    }, { timeoutMs: 30000 });
    const kinds = drops.map((m) => m.event.replace("tessvane://drag-", ""));
    assert.equal(kinds[0], "enter");
    assert.equal(kinds.at(-1), "drop");
    assert.ok(!kinds.includes("leave"), kinds.join());
    assert.deepEqual(drops[0].payload.paths, [folder]);
    assert.deepEqual(drops.at(-1).payload.paths, [folder]);
    assert.deepEqual(drops.at(-1).payload.position, { x: 310, y: 260 });
  } finally {
    source.kill();
    await app.driver.executeScript(`window.__TESSVANE_EVENT__ = window.__TESSVANE_EVENT__;`);
  }
});

test("an event sent from a worker thread reaches the page", async () => {
  // Offline, the tool download thread ends with its error event.
  const got = await app.driver.executeAsyncScript(`
    const done = arguments[0];
    const call = (command, args) =>
      window.webkit.messageHandlers.tessvane.postMessage({ command, arguments: args });
    const previous = window.__TESSVANE_EVENT__;
    window.__TESSVANE_EVENT__ = (m) => {
      if (m.id === 6001) { window.__TESSVANE_EVENT__ = previous; done(m); } else previous?.(m);
    };
    call("plugin:event|listen", { event: "deps-error", handler: 6001 })
      .then(() => call("convert_download_deps", {}))
      .catch((e) => done("error " + e));`);
  assert.equal(got.event, "deps-error");
  assert.equal(typeof got.payload, "string");
  assert.ok(got.payload.length > 0);
});

test("the folder chooser answers null on cancel and the folder on accept", async () => {
  const folder = mkdtempSync(join(tmpdir(), "pick-"));
  const chooserShown = () =>
    execFileSync("xwininfo", ["-root", "-tree"], { encoding: "utf8" }).includes('"Pick a folder"');
  const open = () => app.driver.executeScript(`
    window.__picked = undefined;
    window.webkit.messageHandlers.tessvane.postMessage({ command: "plugin:dialog|open",
        arguments: { options: { directory: true, multiple: false, title: "Pick a folder",
                                defaultPath: arguments[0] } } })
      .then((v) => { window.__picked = { v }; }, (e) => { window.__picked = { e: String(e) }; });`, folder);
  const picked = () => waitFor("the answer", async () =>
    JSON.parse(await app.driver.executeScript("return JSON.stringify(window.__picked ?? null)")),
    { timeoutMs: 30000 });
  const xdo = (...args) => execFileSync("xdotool", args);
  // Keys go to the chooser once it has the focus, however late it shows.
  const focusChooser = async () => {
    await waitFor("the chooser", chooserShown, { timeoutMs: 30000 });
    const win = execFileSync("xdotool", ["search", "--onlyvisible", "--name", "^Pick a folder$"],
      { encoding: "utf8" }).trim().split("\n")[0];
    xdo("windowfocus", "--sync", win);
    await sleep(300);
  };

  await open();
  await focusChooser();
  xdo("key", "Escape");
  assert.deepEqual(await picked(), { v: null });

  await open();
  await focusChooser();
  // It opens inside the default folder; "Select" with nothing chosen picks it.
  xdo("key", "alt+s");
  await sleep(500);
  if (chooserShown()) execFileSync("import", ["-window", "root", join(process.env.TESSVANE_ARTIFACTS, "chooser.png")]);
  assert.deepEqual(await picked(), { v: folder });
});

test("the window does not navigate away from the embedded page", async () => {
  await app.driver.executeScript(`
    const a = document.createElement("a");
    a.href = "http://127.0.0.1:9/elsewhere";
    document.body.appendChild(a);
    a.click();
    a.remove();
    window.open("http://127.0.0.1:9/popup");`);
  await sleep(500);
  assert.equal(await app.driver.getCurrentUrl(), "tessvane://localhost/index.html");
  assert.equal((await app.driver.getAllWindowHandles()).length, 1);
});

test("plug-in commands outside the permission set are refused", async () => {
  for (const name of ["plugin:window|set_size", "plugin:webview|create_webview", "plugin:window|maximize"]) {
    const r = await app.tryInvoke(name, { label: "main", value: { Logical: { width: 10, height: 10 } } });
    assert.equal(r.ok, false, name);
    assert.match(r.error, /not allowed/);
  }
  // ... and the window did not change.
  const rect = await app.driver.manage().window().getRect();
  assert.equal(rect.width, 820);
});

test("an event reaches the page's listener and unlisten stops it", async () => {
  const got = await app.driver.executeAsyncScript(`
    const done = arguments[0];
    const call = (command, args) =>
      window.webkit.messageHandlers.tessvane.postMessage({ command, arguments: args });
    const seen = [];
    const previous = window.__TESSVANE_EVENT__;
    window.__TESSVANE_EVENT__ = (m) => { if (m.id === 4242) seen.push(m); else previous?.(m); };
    (async () => {
      const eventId = await call("plugin:event|listen", { event: "e2e-ping", handler: 4242 });
      await call("plugin:event|emit", { event: "e2e-ping", payload: { n: 1, text: "é\\u2028" } });
      await call("plugin:event|unlisten", { event: "e2e-ping", eventId });
      await call("plugin:event|emit", { event: "e2e-ping", payload: { n: 2 } });
      await new Promise((r) => setTimeout(r, 300));
      window.__TESSVANE_EVENT__ = previous;
      done(seen);
    })().catch((e) => done(String(e)));`);
  assert.deepEqual(got, [{ event: "e2e-ping", id: 4242, payload: { n: 1, text: "é\u2028" } }]);
});

test("a screenshot of the window on a compositing X server", async () => {
  const out = join(process.env.TESSVANE_ARTIFACTS, "window.png");
  await sleep(500);
  execFileSync("import", ["-window", "root", out]);
  // The corners of the transparent window show the desktop, not black.
  const pixel = (x, y) => execFileSync("convert", [out, "-format", `%[pixel:p{${x},${y}}]`, "info:"],
    { encoding: "utf8" });
  const rect = await app.driver.manage().window().getRect();
  assert.notEqual(pixel(rect.x + 1, rect.y + 1), "black", `corner is ${pixel(rect.x + 1, rect.y + 1)}`);
});

// Whether X shows the window, asked of the X server rather than the page:
// a hidden page may be throttled.
// The tray's fallback icon window carries the same title; pick the main window
// by its class.
function windowMapped(title) {
  const tree = execFileSync("xwininfo", ["-root", "-tree"], { encoding: "utf8" });
  const line = tree.split("\n").find((l) => l.includes(`"${title}": ("tessvane" "Tessvane")`));
  if (!line) throw new Error(`no window "${title}"`);
  const id = line.trim().split(" ")[0];
  return /Map State: IsViewable/.test(execFileSync("xwininfo", ["-id", id], { encoding: "utf8" }));
}

test("closing the window hides it and the server keeps serving", async () => {
  await host.registered();
  const { port } = await app.invoke("get_state");
  assert.equal(windowMapped("Tessvane Desktop"), true);
  await app.invoke("plugin:window|close", { label: "main" });
  await waitFor("the window to unmap", () => !windowMapped("Tessvane Desktop"), { timeoutMs: 30000 });
  const ping = await httpGet(port, "/api/ping");
  assert.equal(ping.status, 200);
  assert.ok(app.pid && process.kill(app.pid, 0), "the process ended");

  // The tray's "Open Tessvane" brings it back.
  const menu = await waitFor("the tray menu", () => findTrayMenu(app.pid), { timeoutMs: 30000, everyMs: 500 });
  clickTrayItem(menu, "Open Tessvane");
  await waitFor("the window to map again", () => windowMapped("Tessvane Desktop"), { timeoutMs: 30000 });
});

test("start at login writes and removes an XDG autostart entry", async () => {
  const entry = join(process.env.XDG_CONFIG_HOME, "autostart", "com.quillory.tessvane.desktop");
  assert.equal(await app.invoke("plugin:autostart|is_enabled"), false);
  await app.invoke("plugin:autostart|enable");
  assert.equal(await app.invoke("plugin:autostart|is_enabled"), true);
  const text = readFileSync(entry, "utf8");
  assert.match(text, new RegExp(`^Exec="${process.env.TESSVANE_BIN.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}"$`, "m"));
  await app.invoke("plugin:autostart|disable");
  assert.equal(await app.invoke("plugin:autostart|is_enabled"), false);
  assert.equal(existsSync(entry), false);
});

test("the updater answers from its own thread; offline it rejects with a reason", async () => {
  const r = await app.tryInvoke("plugin:updater|check");
  assert.equal(r.ok, false);
  assert.ok(r.error.length > 0);
  // The main thread kept serving meanwhile.
  assert.equal(await app.invoke("plugin:app|name"), "Tessvane");
});

test("the page's confirm answers a promise from a native dialog", async () => {
  const kind = await app.driver.executeScript(`
    const answer = window.confirm("Remove this folder?");
    window.__confirmAnswer = answer;
    return typeof answer?.then;`);
  assert.equal(kind, "function");
  await waitFor("the native dialog", () =>
    execFileSync("xwininfo", ["-root", "-tree"], { encoding: "utf8" })
      .split("\n").some((l) => l.includes('"Tessvane": ("tessvane" "Tessvane")')), { timeoutMs: 30000 });
});

test("a second start runs beside the first; its tray pauses, resumes and exits with 0", async () => {
  const { child, exited } = startApp({ stdio: ["ignore", "inherit", "pipe"] });
  let stderr = "";
  child.stderr.on("data", (d) => { stderr += d; process.stderr.write(d); });
  let done = false;
  exited.then(() => (done = true));
  try {
    const menu = await waitFor("the tray menu on the session bus", () => findTrayMenu(child.pid),
      { timeoutMs: 60000, everyMs: 500 });
    assert.deepEqual(trayMenuItems(menu).map((i) => i.label),
      ["Open Tessvane", "Pause Server", "Resume Server", "Exit Tessvane"]);
    // The first process keeps 8080; the second takes the next free port.
    const port = Number(await waitFor("the second server's port", () => stderr.match(/listening on port (\d+)/)?.[1]));
    assert.notEqual(port, 8080);
    await waitFor("the HTTP server", async () => (await httpGet(port, "/api/ping")).status === 200);
    clickTrayItem(menu, "Pause Server");
    await waitFor("pause", async () => (await httpGet(port, "/api/ping")).status === 503);
    assert.equal((await httpGet(8080, "/api/ping")).status, 200, "the first process paused too");
    clickTrayItem(menu, "Resume Server");
    await waitFor("resume", async () => (await httpGet(port, "/api/ping")).status === 200);
    clickTrayItem(menu, "Exit Tessvane");
    const { code, signal } = await Promise.race([
      exited, sleep(30000).then(() => ({ code: "still running" }))]);
    assert.equal(signal ?? null, null);
    assert.equal(code, 0);
    assert.ok(process.kill(app.pid, 0), "the first process ended too");
  } finally {
    if (!done) child.kill("SIGKILL");
  }
});

test("the program users run ignores its command line", async () => {
  // The switch that the test build takes, and one that nothing knows: the
  // program starts as usual, window and server included.
  const user = userBinary();
  for (const args of [["--automation"], ["--no-such-option", "extra argument"]]) {
    const child = spawn(user, args, { stdio: ["ignore", "inherit", "pipe"] });
    const exited = new Promise((resolve) => child.once("exit", resolve));
    let stderr = "";
    child.stderr.on("data", (d) => { stderr += d; process.stderr.write(d); });
    try {
      const port = Number(await waitFor(`the server of a start with ${args.join(" ")}`,
        () => stderr.match(/listening on port (\d+)/)?.[1], { timeoutMs: 60000 }));
      assert.equal((await httpGet(port, "/api/ping")).status, 200, args.join(" "));
      await waitFor(`the window of a start with ${args.join(" ")}`, () => {
        try {
          return execFileSync("xdotool", ["search", "--onlyvisible", "--pid", String(child.pid),
            "--name", "^Tessvane Desktop$"], { encoding: "utf8" }).trim() !== "";
        } catch {
          return false;
        }
      }, { timeoutMs: 30000 });
    } finally {
      child.kill("SIGKILL");
      await exited;
    }
  }
});
