// A settings file that does not load: the real program keeps its bytes beside
// it before anything can save, says so on standard error, starts with the
// defaults, and the user's folder list survives the first save.
import { test, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync, readdirSync, truncateSync, unlinkSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { Key } from "selenium-webdriver";
import { startApp, startAppSession, waitFor } from "./lib/session.mjs";
import { waitHidden } from "./lib/page_support.mjs";

const folder = join(process.env.XDG_CONFIG_HOME, "com.quillory.tessvane");
const config = join(folder, "config.json");
const kept = () => readdirSync(folder).filter((n) => n.startsWith("config.json.damaged-")).sort();

// Two shared folders, and one typo that makes the whole file invalid.
const damaged = `{
  "device_name": "Den",
  "folders": [
    {
      "id": "f1734567890123456700",
      "path": "/media/films",
      "name": "films",
      "enabled": true,
      "video_count": 12,
      "total_size": 3400000000
    },
    {
      "id": "f1734567890123456800",
      "path": "/media/series",
      "name": "series",
      "enabled": tru,
      "video_count": 40,
      "total_size": 9100000000
    }
  ],
  "release_notes_seen": null
}`;

let app;
let plain;
after(async () => {
  if (plain) plain.child.kill("SIGKILL");
  if (app) await app.quit();
});

test("damaged settings: kept aside with a message, and the folder list survives the first save", async () => {
  mkdirSync(folder, { recursive: true });
  writeFileSync(config, damaged);

  // First start, as a user starts it: one line on standard error names the copy.
  plain = startApp({ stdio: ["ignore", "ignore", "pipe"] });
  let stderr = "";
  plain.child.stderr.on("data", (chunk) => (stderr += chunk));
  const line = await waitFor("the line about the settings", async () =>
    stderr.split("\n").find((l) => l.includes("cannot be loaded")));
  const copy = /its content is kept in (.*\/config\.json\.damaged-\d{8}T\d{6}Z)(;|$)/.exec(line);
  assert.ok(copy, line);
  assert.ok(line.startsWith(`settings file ${config} cannot be loaded: it is not valid JSON at byte `), line);
  assert.deepEqual(kept(), [copy[1].slice(folder.length + 1)]);
  assert.equal(readFileSync(copy[1], "utf8"), damaged);
  assert.equal(readFileSync(config, "utf8"), damaged, "loading writes nothing back");
  plain.child.kill("SIGKILL");
  await plain.exited;
  plain = null;

  // Second start with the same file: the same bytes are not kept twice. The
  // defaults carry no release-notes version, so "Got it" has the focus, and
  // the first Enter saves the defaults over config.json.
  app = await startAppSession();
  await waitHidden(app.driver, "rn-overlay", false);
  assert.deepEqual((await app.invoke("get_state")).folders, []);
  await waitFor("the focus on Got it", async () =>
    (await app.driver.executeScript("return document.activeElement?.id")) === "rn-dismiss");
  await app.driver.actions().sendKeys(Key.RETURN).perform();
  await waitFor("the save", async () => /"release_notes_seen": "[^"]+"/.test(readFileSync(config, "utf8")));
  assert.equal(readFileSync(config, "utf8").includes("/media/films"), false);

  // The user's folders are still on disk, byte for byte, in the one copy.
  assert.deepEqual(kept(), [copy[1].slice(folder.length + 1)]);
  assert.equal(readFileSync(copy[1], "utf8"), damaged);
});

// A thousand shared folders and a trailing comma: some 170 KB.
function thousandFoldersOneTypo() {
  const folders = [];
  for (let i = 1000; i < 2000; i++) {
    folders.push(`    {
      "id": "f1734567890123${i}00",
      "path": "/media/films/collection ${i}",
      "name": "collection ${i}",
      "enabled": true,
      "video_count": 12,
      "total_size": 3400000000
    }`);
  }
  return `{\n  "device_name": "Den",\n  "folders": [\n${folders.join(",\n")},\n  ],\n  "release_notes_seen": null\n}`;
}

// Fills the file system of `file`, then gives back `room` bytes of it.
function fillLeaving(file, room) {
  const chunk = Buffer.alloc(1 << 16, 120);
  let size = 0;
  try {
    for (;;) {
      writeFileSync(file, chunk, { flag: "a" });
      size += chunk.length;
    }
  } catch (e) {
    if (e.code !== "ENOSPC") throw e;
  }
  size = readFileSync(file).length;
  truncateSync(file, size - room);
}

test("damaged settings on a nearly full disk: left alone until their copy can be kept", async () => {
  if (app) await app.quit();
  app = null;
  // A 1 MiB file system over the settings folder, in this run's own mount namespace.
  execFileSync("mount", ["-t", "tmpfs", "-o", "size=1m", "tvsettings", folder]);
  try {
    const big = thousandFoldersOneTypo();
    writeFileSync(config, big);
    const filler = join(folder, "filler");
    fillLeaving(filler, 100 << 10);

    // "Got it" saves: the copy does not fit, so config.json is left as it is.
    app = await startAppSession();
    await waitHidden(app.driver, "rn-overlay", false);
    await waitFor("the focus on Got it", async () =>
      (await app.driver.executeScript("return document.activeElement?.id")) === "rn-dismiss");
    await app.driver.actions().sendKeys(Key.RETURN).perform();
    // Commands run one at a time: once the change shows, its save is over.
    const seen = await waitFor("the change in memory", async () => (await app.invoke("get_state")).release_notes_seen);
    assert.equal(readFileSync(config, "utf8"), big);
    assert.deepEqual(kept(), []);
    // The page says so, with the reason.
    await waitHidden(app.driver, "save-notice", false);
    const { reason } = (await app.invoke("get_state")).save_failure;
    assert.match(reason, /^no copy of its damaged content could be kept first: .*No space left on device$/);

    // Room again: the next save keeps the bytes first, then writes the settings.
    unlinkSync(filler);
    assert.equal((await app.invoke("set_device_name", { name: "Den 2" })).save_failure, null);
    assert.equal(kept().length, 1);
    assert.equal(readFileSync(join(folder, kept()[0]), "utf8"), big);
    const saved = readFileSync(config, "utf8");
    assert.ok(saved.includes('"device_name": "Den 2"') && saved.includes(`"release_notes_seen": "${seen}"`), saved);
  } finally {
    if (app) await app.quit();
    app = null;
    execFileSync("umount", ["-l", folder]);
  }
});
