// Starts the real tessvane for a test and hands back what drives it.
//
// The caller is already inside the sandbox that run.sh builds: a private
// network namespace with only loopback, a private session bus, Xvfb, and
// HOME/XDG folders in a temporary folder. Nothing here touches the real
// network or the user's files.
//
//   const app = await startAppSession();        // WebKitWebDriver + the window
//   await app.invoke("get_state");               // a command through the bridge
//   await app.quit();
//
//   const proc = await startApp();               // the program alone, no driver
import { spawn, execFileSync } from "node:child_process";
import { createServer } from "node:net";
import { once } from "node:events";
import { dirname } from "node:path";
import { Builder } from "selenium-webdriver";

export const APP_NAME = "Tessvane";
/** The program the tests drive: a test build that takes the automation switch. */
export const binary = () => {
  const b = process.env.TESSVANE_BIN;
  if (!b) throw new Error("TESSVANE_BIN is not set (run the tests through run.sh)");
  return b;
};
/** The program users run, which reads no arguments; it sits in the build folder. */
export const userBinary = () => {
  const b = process.env.TESSVANE_USER_BIN;
  if (!b) throw new Error("TESSVANE_USER_BIN is not set (run the tests through CTest)");
  return b;
};
export const buildDir = () => dirname(userBinary());

export function freePort() {
  return new Promise((resolve, reject) => {
    const srv = createServer();
    srv.once("error", reject);
    srv.listen(0, "127.0.0.1", () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export async function waitFor(what, fn, { timeoutMs = 30000, everyMs = 100 } = {}) {
  const end = Date.now() + timeoutMs;
  let last;
  while (Date.now() < end) {
    try {
      const v = await fn();
      if (v) return v;
    } catch (e) {
      last = e;
    }
    await sleep(everyMs);
  }
  throw new Error(`timed out waiting for ${what}${last ? `: ${last.message ?? last}` : ""}`);
}

async function withTimeout(promise, ms, what) {
  let timer;
  const timeout = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what} took longer than ${ms} ms`)), ms);
  });
  try {
    return await Promise.race([promise, timeout]);
  } finally {
    clearTimeout(timer);
  }
}

// The program started by this driver: its child (other test runs may have
// their own drivers and programs in the same process table).
function childPids(parent) {
  try {
    return execFileSync("pgrep", ["-P", String(parent)], { encoding: "utf8" })
      .split("\n").filter(Boolean).map(Number);
  } catch {
    return [];
  }
}

// Runs a script in the page and resolves with what it hands to `done`.
const INVOKE = `
  const [name, args, done] = arguments;
  window.webkit.messageHandlers.tessvane.postMessage({ command: name, arguments: args })
    .then((value) => done({ ok: true, json: JSON.stringify(value) ?? "null" }),
          (e) => done({ ok: false, error: typeof e === "string" ? e : String(e?.message ?? e) }));`;

/**
 * Starts WebKitWebDriver and a session on the real window.
 * Returns { driver, invoke, tryInvoke, pid, quit }.
 */
export async function startAppSession({ sessionTimeoutMs = 30000 } = {}) {
  const port = await freePort();
  const driverProc = spawn("WebKitWebDriver", [`--port=${port}`], {
    stdio: ["ignore", "inherit", "inherit"],
  });
  const exe = binary();
  const killAll = () => {
    for (const pid of childPids(driverProc.pid)) try { process.kill(pid, "SIGKILL"); } catch {}
    try { driverProc.kill("SIGKILL"); } catch {}
  };
  try {
    await waitFor("WebKitWebDriver", async () => {
      const r = await fetch(`http://127.0.0.1:${port}/status`);
      return r.ok;
    });
    // New Session hangs for ever when the app cannot start: time-box it.
    const driver = await withTimeout(
      new Builder()
        .usingServer(`http://127.0.0.1:${port}`)
        .withCapabilities({
          browserName: APP_NAME,
          "webkitgtk:browserOptions": { binary: exe, args: ["--automation"] },
        })
        .build(),
      sessionTimeoutMs,
      "creating the WebDriver session",
    );
    await driver.manage().setTimeouts({ script: 20000 });
    const pid = childPids(driverProc.pid)[0];
    // The value crosses as JSON text so that key order survives.
    const tryInvoke = async (name, args = {}) => {
      const r = await driver.executeAsyncScript(INVOKE, name, args);
      return r.ok ? { ok: true, value: JSON.parse(r.json) } : r;
    };
    const invoke = async (name, args = {}) => {
      const r = await tryInvoke(name, args);
      if (!r.ok) throw new Error(`${name} failed: ${r.error}`);
      return r.value;
    };
    const quit = async () => {
      try {
        await withTimeout(driver.quit(), 10000, "ending the session");
      } catch {}
      killAll();
    };
    return { driver, invoke, tryInvoke, pid, quit };
  } catch (e) {
    killAll();
    throw e;
  }
}

/**
 * Starts the program on its own, without the automation switch, as a user
 * would (optionally with another environment or captured output). Returns
 * { child, exited } where `exited` resolves with { code, signal }.
 */
export function startApp({ env = process.env, stdio = ["ignore", "inherit", "inherit"] } = {}) {
  const child = spawn(binary(), [], { env, stdio });
  const exited = once(child, "exit").then(([code, signal]) => ({ code, signal }));
  return { child, exited };
}

export async function httpGet(port, path) {
  const r = await fetch(`http://127.0.0.1:${port}${path}`, { signal: AbortSignal.timeout(3000) });
  return { status: r.status, text: await r.text() };
}
