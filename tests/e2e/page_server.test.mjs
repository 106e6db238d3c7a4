// The Server tab end to end: the real window and bridge in the private
// network namespace. Start-up order, folder cards with the native
// confirmation, device-name editing, the connected state, and a screenshot of
// the tab for a look by eye.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { join, basename } from "node:path";
import { Key } from "selenium-webdriver";
import { httpGet, waitFor, sleep } from "./lib/session.mjs";
import {
  readIds, textOf, waitText, storageItem, answerMessageBox, screenshotScreen, moveMouseAway, startPageSession,
} from "./lib/page_support.mjs";

const CONNECTED = "Connected to Meta Quest 3";
const IDLE = "Searching for Quillory on local Wi-Fi...";
let app;

before(async () => {
  app = await startPageSession();
});
after(async () => app && (await app.quit()));

// The page's own start-up, run again in a same-origin frame with a recorder
// that notes every visible change from the first script line on.
const RECORD_STARTUP = `
  const done = arguments[arguments.length - 1];
  (async () => {
    const html = await (await fetch("/index.html")).text();
    // In a frame the shell's bridge answers with the JSON text of the value
    // (it builds answers in the window's script context), so the recorder
    // decodes it; the commands are the same native ones the window sends.
    const recorder = \`<script>(() => {
      const snaps = window.__snaps = [];
      try {
        const proto = Object.getPrototypeOf(window.webkit.messageHandlers.tessvane);
        const post = proto.postMessage;
        proto.postMessage = function (m) {
          return post.call(this, m).then((v) => (typeof v === "string" ? JSON.parse(v) : v));
        };
      } catch (e) {
        window.__shimError = String(e);
      }
      const take = () => {
        const t = (id) => document.getElementById(id)?.textContent ?? null;
        const list = document.getElementById("library-list");
        const s = {
          version: t("foot-version"), device: t("device-name"), status: t("status-text"),
          sub: t("lumetide-sub"), title: t("lumetide-title"), network: t("foot-network"),
          headset: t("foot-headset"), health: t("health-label"),
          folders: list ? list.children.length : null,
          serverShown: document.getElementById("tab-server") ? !document.getElementById("tab-server").hidden : null,
        };
        const last = snaps[snaps.length - 1];
        if (!last || JSON.stringify(last) !== JSON.stringify(s)) snaps.push(s);
      };
      new MutationObserver(take).observe(document, { subtree: true, childList: true, characterData: true, attributes: true });
    })();<\\/script>\`;
    const frame = document.createElement("iframe");
    frame.style.cssText = "position:fixed;left:0;top:0;width:820px;height:540px;border:0;visibility:hidden";
    document.body.append(frame);
    const doc = frame.contentDocument;
    doc.open();
    doc.write(html.replace("<head>", "<head>" + recorder));
    doc.close();
    const end = Date.now() + 15000;
    while (Date.now() < end) {
      const snaps = frame.contentWindow.__snaps ?? [];
      if (snaps.some((s) => s.network)) break;
      await new Promise((r) => setTimeout(r, 50));
    }
    const snaps = frame.contentWindow.__snaps ?? [];
    const shimError = frame.contentWindow.__shimError;
    frame.remove();
    done(shimError ? { error: shimError } : { snaps });
  })().catch((e) => done({ error: String(e) }));`;

test("start-up: only the version before the first refresh, then the tab", async () => {
  const r = await app.driver.executeAsyncScript(RECORD_STARTUP);
  assert.ok(!r.error, r.error);
  const snaps = r.snaps;
  const firstState = snaps.findIndex((s) => s.status || s.device || s.network || s.folders > 0);
  assert.ok(firstState > 0, `no state was rendered: ${JSON.stringify(snaps)}`);
  // Everything from the snapshot arrives in one go...
  const rendered = snaps[firstState];
  assert.equal(rendered.status, IDLE);
  assert.ok(rendered.device.length > 0, `no device name: ${JSON.stringify(snaps)}`);
  assert.match(rendered.network, /^Ready on [0-9.]+:\d+$/);
  assert.equal(rendered.headset, "Headset: Disconnected");
  assert.equal(rendered.health, "Network Health: Idle");
  assert.equal(rendered.folders, 1, "the empty-list text");
  // ... and before it only the static texts and the version were there.
  const before = snaps.slice(0, firstState);
  assert.ok(before.some((s) => s.version === "v1.0.8"), "the version came before the first refresh");
  for (const s of before) {
    assert.equal(s.device, "", JSON.stringify(s));
    assert.equal(s.status, "");
    assert.equal(s.sub, "");
    assert.equal(s.network, "");
    assert.equal(s.headset, "");
    assert.equal(s.health, "");
    assert.equal(s.folders, 0);
    assert.ok(s.title === "" || s.title === "Quillory Connection");
    assert.ok(s.version === "" || s.version === "v1.0.8");
  }
  assert.equal(rendered.version, "v1.0.8");
  assert.equal(rendered.serverShown, true);

  // The real window got there too: footer version and the Server tab selected.
  const shown = await readIds(app.driver, ["foot-version", "tab-server", "tab-convert", "tab-btn-server", "app-title"]);
  assert.equal(shown["foot-version"].text, "v1.0.8");
  assert.equal(shown["tab-server"].hidden, false);
  assert.equal(shown["tab-convert"].hidden, true);
  assert.match(shown["tab-btn-server"].cls, /\bactive\b/);
  assert.equal(shown["app-title"].text, "Tessvane Desktop");
});

async function cards() {
  return app.driver.executeScript(`return [...document.querySelectorAll("#library-list .lib-card")].map((c) => ({
    name: c.querySelector(".lib-name").textContent, path: c.querySelector(".lib-path").textContent,
    meta: c.querySelector(".lib-meta").textContent, toggle: c.querySelector(".lib-toggle").textContent,
    checked: c.querySelector("input[type=checkbox]").checked }))`);
}

async function waitCards(what, pred) {
  let last;
  try {
    return await waitFor(what, async () => (pred((last = await cards())) ? last : null), { timeoutMs: 30000 });
  } catch (e) {
    throw new Error(`${e.message}; cards: ${JSON.stringify(last)}`);
  }
}

function makeFolder(name, files) {
  const dir = join(process.env.HOME, name);
  mkdirSync(dir, { recursive: true });
  for (const [file, size] of Object.entries(files)) writeFileSync(join(dir, file), Buffer.alloc(size));
  return dir;
}

test("folders added through the command path show as cards; toggle and remove with the native box", async () => {
  const trips = makeFolder("Trips <b>2026</b>", { "alps.mp4": 1536, "coast.MKV": 1024, "notes.txt": 99999 });
  const single = makeFolder("Single", { "one.webm": 0 });

  const a = await app.invoke("add_folder", { path: trips });
  await app.invoke("add_folder", { path: single });
  assert.equal(a.folders[0].name, basename(trips));

  // The next poll draws them, names and paths as plain text.
  let shown = await waitCards("two cards", (c) => c.length === 2);
  assert.deepEqual(shown, [
    { name: basename(trips), path: trips, meta: "2 Videos  ·  2.5 KB", toggle: "Enabled", checked: true },
    { name: "Single", path: single, meta: "1 Video  ·  0 B", toggle: "Enabled", checked: true },
  ]);
  assert.equal(await app.driver.executeScript(
    "return document.querySelectorAll('#library-list b').length"), 0, "a folder name became markup");

  // Toggle through the card's switch.
  const switches = await app.driver.findElements({ css: "#library-list .lib-card .switch" });
  await switches[0].click();
  shown = await waitCards("the first folder disabled", (c) => c[0]?.toggle === "Disabled");
  assert.equal(shown[0].checked, false);
  assert.equal((await app.invoke("get_state")).folders[0].enabled, false);

  // Remove, answered Cancel in the native box: nothing is sent.
  const removeFirst = async () =>
    (await app.driver.findElements({ css: "#library-list .lib-card .btn-remove" }))[0].click();
  await removeFirst();
  await answerMessageBox("cancel");
  await sleep(3000); // past the next poll
  assert.equal((await cards()).length, 2);
  assert.equal((await app.invoke("get_state")).folders.length, 2);

  // Remove, answered OK: the folder is unshared and its card goes at once.
  await removeFirst();
  await answerMessageBox("ok");
  shown = await waitCards("one card left", (c) => c.length === 1);
  assert.equal(shown[0].name, "Single");
  assert.deepEqual((await app.invoke("get_state")).folders.map((f) => f.path), [single]);

  await removeFirst();
  await answerMessageBox("ok");
  await waitCards("no cards", (c) => c.length === 0);
  assert.equal(await app.driver.executeScript(
    "return document.querySelector('#library-list .empty')?.textContent"), "No folders shared yet.");
});

test("device name: Enter commits trimmed, Escape restores, leaving the field commits", async () => {
  const { driver } = app;
  const editing = () => driver.executeScript(`const n = document.getElementById("device-name");
    return { editing: n.classList.contains("editing"), focused: document.activeElement === n,
             editable: n.isContentEditable }`);
  const startEdit = async () => {
    await driver.findElement({ id: "edit-name" }).click();
    await waitFor("editing", async () => (await editing()).focused);
    const s = await editing();
    assert.ok(s.editing && s.editable, JSON.stringify(s));
  };

  // Enter: the typed name, without the blanks at its ends.
  await startEdit();
  await driver.actions().sendKeys("  Living Room PC  ").perform();
  // Polls while typing leave the typed text alone.
  await sleep(3000);
  assert.equal((await textOf(driver, "device-name")).trim(), "Living Room PC");
  await driver.actions().sendKeys(Key.ENTER).perform();
  await waitText(driver, "device-name", "Living Room PC");
  await waitFor("the name stored", async () => (await app.invoke("get_state")).device_name === "Living Room PC");
  let s = await editing();
  assert.deepEqual(s, { editing: false, focused: false, editable: false });

  // Escape: the last snapshot's name comes back and is what gets sent.
  await startEdit();
  await driver.actions().sendKeys("Something else").perform();
  await driver.actions().sendKeys(Key.ESCAPE).perform();
  await waitText(driver, "device-name", "Living Room PC");
  s = await editing();
  assert.equal(s.editing, false);
  await sleep(500);
  assert.equal((await app.invoke("get_state")).device_name, "Living Room PC");

  // A double-click on the name edits it too; a click elsewhere commits.
  await driver.actions().doubleClick(await driver.findElement({ id: "device-name" })).perform();
  await waitFor("editing by double-click", async () => (await editing()).focused);
  await driver.actions().sendKeys("Den PC").perform();
  await driver.findElement({ id: "section-title" }).click();
  await waitFor("the blur commit", async () => (await app.invoke("get_state")).device_name === "Den PC");
  await waitText(driver, "device-name", "Den PC");
  assert.equal((await editing()).editing, false);
});

test("an HTTP request from inside the namespace shows the connected state", async () => {
  const { driver } = app;
  const state = await app.invoke("get_state");
  assert.equal(state.connected, false);
  let v = await readIds(driver, ["status-text", "status-pill", "lumetide-sub", "lumetide-frame",
    "health-label", "health-bar", "foot-network", "foot-headset"]);
  assert.equal(v["status-text"].text, IDLE);
  assert.doesNotMatch(v["status-pill"].cls, /\bconnected\b/);
  assert.equal(v["lumetide-sub"].text, "Waiting for Quillory to connect…");
  assert.equal(v["lumetide-sub"].color, "var(--muted)");
  assert.doesNotMatch(v["lumetide-frame"].cls, /\blive\b/);
  assert.equal(v["health-label"].text, "Network Health: Idle");
  assert.equal(v["health-bar"].width, "12%");
  assert.equal(v["foot-network"].text, `Ready on ${state.ip}:${state.port}`);
  assert.equal(v["foot-headset"].text, "Headset: Disconnected");

  // Whatever the start-up stored, the connection must store it again.
  await driver.executeScript("localStorage.removeItem('fwOk')");
  const r = await httpGet(state.port, "/");
  assert.ok(r.status > 0);

  await waitText(driver, "status-text", CONNECTED, { timeoutMs: 30000 });
  v = await readIds(driver, ["status-pill", "lumetide-sub", "lumetide-frame", "lumetide-title",
    "health-label", "health-bar", "foot-headset", "fw-banner"]);
  assert.match(v["status-pill"].cls, /\bconnected\b/);
  assert.equal(v["lumetide-sub"].text, CONNECTED);
  assert.equal(v["lumetide-sub"].color, "var(--green)");
  assert.match(v["lumetide-frame"].cls, /\blive\b/);
  assert.equal(v["lumetide-title"].text, "Quillory Connection");
  assert.equal(v["health-label"].text, "Network Health: Connected");
  assert.equal(v["health-bar"].width, "100%");
  assert.equal(v["foot-headset"].text, "Headset: Meta Quest 3 (127.0.0.1)");
  // The connected look may come first from another command's snapshot; the
  // store and the banner follow on the next state refresh.
  await waitFor("fwOk to be stored", async () => (await storageItem(driver, "fwOk")) === "1", { timeoutMs: 30000 });
  assert.equal((await readIds(driver, ["fw-banner"]))["fw-banner"].hidden, true);
});

test("screenshot of the Server tab", async () => {
  // A folder card and the connected state in view, as a user would see them.
  await app.invoke("add_folder", { path: makeFolder("Films", { "a.mp4": 5 << 20, "b.mkv": 3 << 20, "c.mov": 1 }) });
  await waitCards("the card", (c) => c.length === 1);
  const state = await app.invoke("get_state");
  await httpGet(state.port, "/");
  await waitText(app.driver, "status-text", CONNECTED);
  // No pointer over the page: no tooltip or hover state in the picture.
  moveMouseAway();
  await sleep(800);
  const dir = process.env.TESSVANE_ARTIFACTS;
  screenshotScreen(join(dir, "server-tab-screen.png"));
  writeFileSync(join(dir, "server-tab-webview.png"), Buffer.from(await app.driver.takeScreenshot(), "base64"));
});
