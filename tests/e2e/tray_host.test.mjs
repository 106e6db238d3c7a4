// Closing the window where no tray host shows the icon (no owner of the
// status-notifier watcher name on the session bus): the window goes to the
// task list instead of hiding, so it can always be reopened, and the server
// keeps serving. A host that appears later, or goes, is followed. A window
// manager runs for this file: minimising has no effect under a bare X server.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { startAppSession, httpGet, waitFor, sleep } from "./lib/session.mjs";
import { dismissReleaseNotes } from "./lib/page_support.mjs";
import { findTrayMenu, clickTrayItem, startTrayHost, programSeesBusNames } from "./lib/tray.mjs";

let app, wm, wmExited, host;

before(async () => {
  wm = spawn("openbox", ["--sm-disable"], { stdio: ["ignore", "ignore", "inherit"] });
  wmExited = new Promise((resolve) => wm.once("exit", resolve));
  await waitFor("the window manager", () =>
    /window id #/.test(execFileSync("xprop", ["-root", "_NET_SUPPORTING_WM_CHECK"], { encoding: "utf8" })));
  app = await startAppSession();
  await waitFor("the page", async () =>
    (await app.driver.executeScript("return document.readyState")) === "complete");
  await dismissReleaseNotes(app.driver);
});
after(async () => {
  if (app) await app.quit();
  if (host) await host.stop();
  if (wm) {
    wm.kill("SIGTERM");
    await Promise.race([wmExited, sleep(3000)]);
  }
});

// The main window, picked by its class among the tree (not the tray's windows).
function mainWindowId() {
  const tree = execFileSync("xwininfo", ["-root", "-tree"], { encoding: "utf8" });
  const line = tree.split("\n").find((l) => l.includes('"Tessvane Desktop": ("tessvane" "Tessvane")'));
  if (!line) throw new Error("no main window");
  return line.trim().split(" ")[0];
}

// What X and the window manager say of the window: "normal", "iconic" (in the
// task list) or "withdrawn" (hidden).
function windowState() {
  const id = mainWindowId();
  const wmState = execFileSync("xprop", ["-id", id, "WM_STATE"], { encoding: "utf8" });
  const viewable = /Map State: IsViewable/.test(execFileSync("xwininfo", ["-id", id], { encoding: "utf8" }));
  if (/window state: Iconic/.test(wmState)) return "iconic";
  if (viewable && /window state: Normal/.test(wmState)) return "normal";
  if (!viewable) return "withdrawn";
  return `unclear: ${wmState.trim()}`;
}

const waitState = (want) =>
  waitFor(`the window to be ${want}`, () => windowState() === want, { timeoutMs: 30000 });

const closeWindow = () => app.invoke("plugin:window|close", { label: "main" });

async function reopenFromTray() {
  const menu = await waitFor("the tray menu", () => findTrayMenu(app.pid), { timeoutMs: 30000, everyMs: 500 });
  clickTrayItem(menu, "Open Tessvane");
  await waitState("normal");
}

test("without a tray host, close minimises; a host appearing later makes it hide, and going again minimise", async () => {
  const { port } = await app.invoke("get_state");
  await waitState("normal");

  // No host since the start: the window stays in the task list.
  await closeWindow();
  await waitState("iconic");
  await sleep(500);
  assert.equal(windowState(), "iconic", "the minimised window was hidden after all");
  assert.equal((await httpGet(port, "/api/ping")).status, 200);
  assert.ok(process.kill(app.pid, 0), "the process ended");

  // A host appears: the icon registers with it, and close hides as usual.
  await reopenFromTray();
  host = await startTrayHost();
  await host.registered();
  await closeWindow();
  await waitState("withdrawn");
  assert.equal((await httpGet(port, "/api/ping")).status, 200);

  // The host goes: close minimises again.
  await reopenFromTray();
  await host.stop();
  host = null;
  await programSeesBusNames(app.pid, "org.kde.StatusNotifierWatcher");
  await closeWindow();
  await waitState("iconic");
  assert.equal((await httpGet(port, "/api/ping")).status, 200);
});
