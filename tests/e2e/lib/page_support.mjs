// Helpers for the page's end-to-end tests: reading the page through the
// driver, answering the shell's native message boxes on the X display, the
// loopback HTTPS server and the test variant's build-folder material.
import { spawn, execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, writeFileSync, copyFileSync, chmodSync } from "node:fs";
import { join, dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { waitFor, sleep, buildDir, startAppSession } from "./session.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const repo = resolve(here, "../../..");

/** Text, hidden flag and classes of elements by id, read in one round trip. */
export async function readIds(driver, ids) {
  return driver.executeScript(
    `const out = {};
     for (const id of arguments[0]) {
       const e = document.getElementById(id);
       out[id] = e ? { text: e.textContent, hidden: e.hidden, cls: e.className,
                       width: e.style.width, color: e.style.color, disabled: !!e.disabled } : null;
     }
     return out;`,
    ids,
  );
}

export async function textOf(driver, id) {
  return driver.executeScript("return document.getElementById(arguments[0]).textContent", id);
}

/** Waits until the element's text satisfies `want` (text or predicate); returns it. */
export async function waitText(driver, id, want, opts = {}) {
  const ok = typeof want === "function" ? want : (t) => t === want;
  let last;
  try {
    return await waitFor(`#${id} to read ${typeof want === "function" ? "as expected" : JSON.stringify(want)}`,
      async () => {
        last = await textOf(driver, id);
        return ok(last) ? last : null;
      }, opts);
  } catch (e) {
    throw new Error(`${e.message} (last text ${JSON.stringify(last)})`);
  }
}

export async function waitHidden(driver, id, hidden, opts = {}) {
  return waitFor(`#${id} hidden=${hidden}`, async () =>
    (await driver.executeScript("return document.getElementById(arguments[0]).hidden", id)) === hidden, opts);
}

export const storageItem = (driver, key) =>
  driver.executeScript("return window.localStorage.getItem(arguments[0])", key);

// --- the shell's native message boxes (GTK dialogs on the X display) -------

const xdotool = (...args) => execFileSync("xdotool", args, { encoding: "utf8" }).trim();

/** X windows of the shell's message boxes (titled with the product name). */
export function messageBoxWindows() {
  try {
    return xdotool("search", "--onlyvisible", "--name", "^Tessvane$").split("\n").filter(Boolean);
  } catch {
    return [];
  }
}

/**
 * Answers the one open message box as a user would: "cancel" presses
 * Escape; "ok" clicks the OK button, the rightmost of the button row.
 */
export async function answerMessageBox(answer, { timeoutMs = 30000 } = {}) {
  const win = await waitFor("the native message box", () => messageBoxWindows()[0], { timeoutMs });
  xdotool("windowfocus", "--sync", win);
  await sleep(200);
  if (answer === "cancel") {
    xdotool("key", "--clearmodifiers", "Escape");
  } else {
    const geo = xdotool("getwindowgeometry", "--shell", win);
    const v = Object.fromEntries(geo.split("\n").map((l) => l.split("=")));
    xdotool("mousemove", "--sync", String(Number(v.X) + Number(v.WIDTH) - 30),
      String(Number(v.Y) + Number(v.HEIGHT) - 22));
    xdotool("click", "1");
  }
  await waitFor("the message box to close", () => !messageBoxWindows().includes(win), { timeoutMs });
}

/** A PNG of the whole X screen (the compositing manager's output). */
export function screenshotScreen(file) {
  execFileSync("import", ["-window", "root", file]);
}

// --- the test variant and its loopback HTTPS server ------------------------

/** The test variant built next to the normal executable, and its material. */
export function variant() {
  const dir = buildDir();
  const exe = join(dir, "tessvane_e2e_variant");
  const material = join(dir, "e2e-variant");
  if (!existsSync(exe) || !existsSync(join(material, "ca.pem")))
    throw new Error(`the test variant is not built (${exe}); build target tessvane_e2e_variant`);
  return { exe, material };
}

/**
 * Copies the variant into a temporary folder and points the harness at the
 * copy: an installed update replaces the running executable, which must not
 * be the one in the build folder.
 */
export function useVariantCopy() {
  const { exe, material } = variant();
  const dir = mkdtempSync(join(process.env.HOME ?? "/tmp", "bin-"));
  const copy = join(dir, "tessvane");
  copyFileSync(exe, copy);
  chmodSync(copy, 0o755);
  process.env.TESSVANE_BIN = copy;
  return { exe: copy, material };
}

export const VARIANT_PORT = 8443;

/**
 * Starts the loopback HTTPS server of the download tests on the variant's
 * fixed port, with routes { path: { file | text, status, ... } }. Returns
 * { setRoutes, requests, stop }.
 */
export async function startHttpsServer(material, routes) {
  const dir = mkdtempSync(join(process.env.HOME ?? "/tmp", "https-"));
  const routesFile = join(dir, "routes.json");
  const log = join(dir, "requests.log");
  const portFile = join(dir, "port");
  writeFileSync(routesFile, JSON.stringify(routes));
  writeFileSync(log, "");
  const child = spawn("/usr/bin/python3", [join(repo, "tests/deps/support/https_server.py"),
    "--cert", join(material, "server.pem"), "--key", join(material, "server.key"),
    "--routes", routesFile, "--log", log, "--port-file", portFile, "--port", String(VARIANT_PORT)],
  { stdio: ["ignore", "inherit", "inherit"] });
  const exited = new Promise((r) => child.once("exit", r));
  await waitFor("the HTTPS test server", () => existsSync(portFile) && readFileSync(portFile, "utf8").trim() !== "",
    { timeoutMs: 30000 });
  return {
    setRoutes: (r) => writeFileSync(routesFile, JSON.stringify(r)),
    requests: () => readFileSync(log, "utf8").split("\n").filter(Boolean),
    stop: async () => {
      child.kill("SIGTERM");
      await Promise.race([exited, sleep(3000)]);
      try { child.kill("SIGKILL"); } catch {}
    },
  };
}

/**
 * Signs a file with the variant's test key; answers the Base64 .minisig text.
 * The key has no password, so minisign reads nothing: its input is empty
 * rather than a pipe it may have left before anything is written to it.
 */
export function signWithTestKey(material, file) {
  const sig = `${file}.minisig`;
  execFileSync("minisign", ["-S", "-s", join(material, "update.key"), "-m", file, "-x", sig,
    "-t", "tessvane e2e test update"], { stdio: ["ignore", "ignore", "inherit"] });
  return readFileSync(sig).toString("base64");
}

/**
 * Answers the shell's native file chooser as a user would with the keyboard:
 * the location field (Ctrl+L), the full path, Return.
 */
export async function chooseInFileDialog(path, { title = "Choose a file", timeoutMs = 30000 } = {}) {
  const win = await waitFor("the native file chooser", () => {
    try {
      return xdotool("search", "--onlyvisible", "--name", `^${title}$`).split("\n").filter(Boolean)[0];
    } catch {
      return null;
    }
  }, { timeoutMs });
  xdotool("windowfocus", "--sync", win);
  await sleep(300);
  xdotool("key", "--clearmodifiers", "ctrl+l");
  await sleep(300);
  xdotool("type", "--delay", "5", path);
  await sleep(300);
  xdotool("key", "--clearmodifiers", "Return");
  await waitFor("the file chooser to close", () => {
    try {
      return !xdotool("search", "--onlyvisible", "--name", `^${title}$`).includes(win);
    } catch {
      return true;
    }
  }, { timeoutMs });
}

/**
 * Records every text an element shows, from now on, inside the page (a
 * mutation observer), so that short-lived texts are not missed between polls.
 */
export async function recordTexts(driver, id) {
  await driver.executeScript(`
    const id = arguments[0];
    window.__recorded = window.__recorded ?? {};
    const seen = window.__recorded[id] = [];
    const e = document.getElementById(id);
    const take = () => { if (seen[seen.length - 1] !== e.textContent) seen.push(e.textContent); };
    take();
    new MutationObserver(take).observe(e, { subtree: true, childList: true, characterData: true });`, id);
  return () => driver.executeScript("return window.__recorded[arguments[0]]", id);
}

/** Moves the pointer to the screen's corner, off the window. */
export function moveMouseAway() {
  xdotool("mousemove", "--sync", "0", "0");
}

/** The first start shows the release notes over everything: click "Got it". */
export async function dismissReleaseNotes(driver) {
  await waitHidden(driver, "rn-overlay", false);
  await driver.findElement({ id: "rn-dismiss" }).click();
  await waitHidden(driver, "rn-overlay", true);
}

/** A session on the real window, its page loaded and the release notes dismissed. */
export async function startPageSession() {
  const app = await startAppSession();
  await waitFor("the page", async () =>
    (await app.driver.executeScript("return document.readyState")) === "complete");
  await dismissReleaseNotes(app.driver);
  return app;
}

/**
 * Dismisses the release notes when this start shows them: the page shows
 * them while the saved state has not seen this version, which the session
 * reads the same way. For a test that must not depend on whether an earlier
 * test got as far as dismissing them.
 */
export async function dismissReleaseNotesIfShown(app) {
  const version = await app.invoke("plugin:app|version");
  if ((await app.invoke("get_state")).release_notes_seen !== version) await dismissReleaseNotes(app.driver);
}
