// The update notice end to end, with the test variant (its update endpoint is
// https://127.0.0.1:8443 inside the private namespace, trusted through the
// build folder's test CA and checked with its test key): a bad signature ends
// in the failed text with nothing replaced; a valid update replaces the
// running executable and offers the restart, which relaunches it.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { readFileSync, writeFileSync, copyFileSync, appendFileSync } from "node:fs";
import { execFileSync } from "node:child_process";
import { join, dirname } from "node:path";
import { startAppSession, waitFor, sleep } from "./lib/session.mjs";
import { useVariantCopy, startHttpsServer, signWithTestKey, waitText, dismissReleaseNotesIfShown, recordTexts,
  VARIANT_PORT } from "./lib/page_support.mjs";

const AVAILABLE = "Update v1.0.9 available — Click to update";
const DOWNLOADING = "Downloading update v1.0.9…";
const READY = "Update v1.0.9 ready — Click to restart";
const FAILED = "Update failed — try again later";
const ARTIFACT = "/tessvane/tessvane-1.0.9";

const sha256 = (file) => createHash("sha256").update(readFileSync(file)).digest("hex");
let exe, material, server, app, artifact, decoy;

function manifest(signature) {
  return JSON.stringify({
    version: "1.0.9", notes: "Test update", pub_date: "2026-12-01T00:00:00Z",
    platforms: { "linux-x86_64": { url: `https://127.0.0.1:${VARIANT_PORT}${ARTIFACT}`, signature } },
  });
}

function routes(signature) {
  return {
    "/tessvane/latest.json": { text: manifest(signature) },
    // Slow enough that the downloading text can be seen.
    [ARTIFACT]: { file: artifact, chunk: 1 << 20, delay_ms: 60 },
  };
}

before(async () => {
  ({ exe, material } = useVariantCopy());
  // The new release: the same program with a marker at its end, so it still
  // runs after the restart and can be told apart from the old one.
  const dir = dirname(exe);
  artifact = join(dir, "tessvane-1.0.9");
  copyFileSync(exe, artifact);
  appendFileSync(artifact, "\ntessvane e2e update 1.0.9\n");
  decoy = join(dir, "decoy");
  writeFileSync(decoy, "some other file\n");
  server = await startHttpsServer(material, {});
});
after(async () => {
  if (app) await app.quit();
  if (server) await server.stop();
});

// A session whose page is free to use: whether an earlier test got as far
// as dismissing the release notes does not matter.
async function startSession() {
  app = await startAppSession();
  await dismissReleaseNotesIfShown(app);
}

const pillOf = async () => app.driver.executeScript(
  "const p = document.getElementById('update-pill'); return { text: p.textContent, hidden: p.hidden }");

test("a bad signature ends in the failed text and replaces nothing", async () => {
  // A well-formed signature by the test key, of another file.
  server.setRoutes(routes(signWithTestKey(material, decoy)));
  const before = sha256(exe);
  await startSession();
  await waitText(app.driver, "update-pill", AVAILABLE);
  assert.equal((await pillOf()).hidden, false);
  const pill = await app.driver.findElement({ id: "update-pill" });
  await pill.click();
  await waitText(app.driver, "update-pill", FAILED, { timeoutMs: 30000 });
  assert.equal(sha256(exe), before, "the executable changed");
  assert.equal(server.requests().filter((p) => p === ARTIFACT).length, 1);
  // A further click does nothing.
  await pill.click();
  await sleep(1500);
  assert.equal((await pillOf()).text, FAILED);
  assert.equal(server.requests().filter((p) => p === ARTIFACT).length, 1);
  await app.quit();
  app = null;
});

test("a valid update installs and offers the restart", async () => {
  server.setRoutes(routes(signWithTestKey(material, artifact)));
  const seen = server.requests().length;
  await startSession();
  await waitText(app.driver, "update-pill", AVAILABLE);
  // Every text the pill shows, also one a busy machine's polling would miss.
  const texts = await recordTexts(app.driver, "update-pill");
  // Two quick clicks start one download.
  await app.driver.executeScript("const p = document.getElementById('update-pill'); p.click(); p.click();");
  await waitText(app.driver, "update-pill", READY, { timeoutMs: 90000 });
  assert.deepEqual(await texts(), [AVAILABLE, DOWNLOADING, READY]);
  assert.equal(server.requests().slice(seen).filter((p) => p === ARTIFACT).length, 1);
  assert.equal(sha256(exe), sha256(artifact), "the executable was not replaced by the update");
});

// The restart after an installed update: the process ends and the new file
// starts on its own, with no arguments.
test("the restart click runs the new program", async () => {
  assert.ok(app, "needs the previous test's session");
  const pill = await app.driver.findElement({ id: "update-pill" });
  assert.equal(await pill.getText(), READY);
  const oldPid = app.pid;
  // The session may end with the process before the click is answered, so
  // an error here is expected; it only tells why when the process stays.
  const clickError = await pill.click().then(() => null, (e) => e);
  try {
    await waitFor("the old process to end", () => {
      try {
        process.kill(oldPid, 0);
        return false;
      } catch {
        return true;
      }
    }, { timeoutMs: 30000 });
  } catch (e) {
    throw new Error(`${e.message} (the click ${clickError ? `failed: ${clickError.name}: ${clickError.message}`
      : "was answered"})`);
  }
  const relaunched = await waitFor("the relaunched program", () => {
    try {
      return execFileSync("pgrep", ["-f", "-x", exe], { encoding: "utf8" }).split("\n").filter(Boolean).map(Number)[0];
    } catch {
      return null;
    }
  }, { timeoutMs: 30000 });
  try {
    assert.notEqual(relaunched, oldPid);
    // It runs the new file.
    assert.equal(sha256(`/proc/${relaunched}/exe`), sha256(artifact));
  } finally {
    // The relaunched program is no child of the session: end it here.
    try { process.kill(relaunched, "SIGKILL"); } catch {}
  }
});
