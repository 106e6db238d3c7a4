// A change that cannot be saved: the real program keeps it in memory, and the
// page says the settings could not be saved, with the system's reason, for as
// long as that holds; the first save that succeeds takes the notice away.
// The settings folder is a small file system of this run's own whose inodes
// are all in use, so no temporary file can be made beside config.json.
import { test, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync, statfsSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { Key } from "selenium-webdriver";
import { httpGet, startAppSession, waitFor } from "./lib/session.mjs";
import { dismissReleaseNotesIfShown, readIds, waitHidden, waitText } from "./lib/page_support.mjs";

const folder = join(process.env.XDG_CONFIG_HOME, "com.quillory.tessvane");
const config = join(folder, "config.json");
const CONNECTED = "Connected to Meta Quest 3";

let app;
let mounted = false;
after(async () => {
  if (app) await app.quit();
  if (mounted) execFileSync("umount", ["-l", folder]);
});

// Room for `inodes` files and folders on the settings' file system.
const allowInodes = (inodes) => execFileSync("mount", ["-o", `remount,nr_inodes=${inodes}`, folder]);

async function renameOnThePage(driver, name) {
  await driver.findElement({ id: "edit-name" }).click();
  await waitFor("editing", async () =>
    driver.executeScript("return document.activeElement === document.getElementById('device-name')"));
  await driver.actions().sendKeys(name, Key.ENTER).perform();
}

test("a refused save: the notice with the reason stays until a save succeeds", async () => {
  mkdirSync(folder, { recursive: true });
  execFileSync("mount", ["-t", "tmpfs", "-o", "size=1m,nr_inodes=64", "tvsettings", folder]);
  mounted = true;
  writeFileSync(config, JSON.stringify({ device_name: "Den", folders: [], release_notes_seen: null }));

  app = await startAppSession();
  const { driver } = app;
  await waitFor("the first refresh", async () =>
    (await driver.executeScript("return document.getElementById('foot-network').textContent")) !== "");
  await dismissReleaseNotesIfShown(app);
  // Commands run one at a time: once the change shows, its save is over.
  const version = await app.invoke("plugin:app|version");
  await waitFor("the release notes marked seen", async () =>
    (await app.invoke("get_state")).release_notes_seen === version);
  await waitHidden(driver, "save-notice", true);
  const saved = readFileSync(config, "utf8");
  assert.match(saved, /"device_name": "Den"/);

  // Every inode in use: the rename from the page cannot be saved.
  const disk = statfsSync(folder);
  allowInodes(disk.files - disk.ffree);
  await renameOnThePage(driver, "Study");
  await waitHidden(driver, "save-notice", false);
  const state = await app.invoke("get_state");
  assert.equal(state.device_name, "Study", "the change is kept in memory");
  assert.deepEqual(state.save_failure, {
    file: config,
    reason: `Cannot create a temporary file in ${folder}: No space left on device`,
  });
  let v = await readIds(driver, ["save-notice-title", "save-notice-detail", "device-name"]);
  assert.equal(v["save-notice-title"].text, "Settings could not be saved");
  assert.equal(v["save-notice-detail"].text,
    `${config}: Cannot create a temporary file in ${folder}: No space left on device. ` +
    "Your changes are kept only until Tessvane closes.");
  assert.equal(v["device-name"].text, "Study");
  assert.equal(readFileSync(config, "utf8"), saved, "the file keeps its bytes");

  // It stays through the page's polls: a request makes the next poll show the
  // connected state, and the notice is still there after it.
  await httpGet(state.port, "/");
  await waitText(driver, "status-text", CONNECTED);
  v = await readIds(driver, ["save-notice", "save-notice-detail"]);
  assert.equal(v["save-notice"].hidden, false);
  assert.match(v["save-notice-detail"].text, /No space left on device/);

  // Room again: a save made elsewhere than the page's own answer (straight
  // through the bridge) succeeds, and the page's polling takes the notice away.
  allowInodes(64);
  const answer = await app.invoke("set_device_name", { name: "Study 2" });
  assert.equal(answer.save_failure, null);
  await waitHidden(driver, "save-notice", true);
  assert.match(readFileSync(config, "utf8"), /"device_name": "Study 2"/);

  // And a refused save from the page brings it back at once, from the answer.
  const now = statfsSync(folder);
  allowInodes(now.files - now.ffree);
  await renameOnThePage(driver, "Den");
  await waitHidden(driver, "save-notice", false);
  allowInodes(64);
  await renameOnThePage(driver, "Den 2");
  await waitHidden(driver, "save-notice", true);
  assert.match(readFileSync(config, "utf8"), /"device_name": "Den 2"/);
});
