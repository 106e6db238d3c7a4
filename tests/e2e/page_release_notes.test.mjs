// The release-notes overlay across two starts of the program that share one
// HOME: shown at the first start, gone at the next after "Got it".
import { test, after } from "node:test";
import assert from "node:assert/strict";
import { startAppSession, waitFor, sleep } from "./lib/session.mjs";
import { readIds, waitHidden } from "./lib/page_support.mjs";

let app;
after(async () => app && (await app.quit()));

const ready = async (a) => {
  await waitFor("the page", async () =>
    (await a.driver.executeScript("return document.readyState")) === "complete");
  // The first refresh has answered once the footer shows the address.
  await waitFor("the first refresh", async () =>
    (await a.driver.executeScript("return document.getElementById('foot-network').textContent")) !== "");
};

test("release notes: shown once, gone at the next start after Got it", async () => {
  app = await startAppSession();
  await ready(app);
  await waitHidden(app.driver, "rn-overlay", false);
  const v = await readIds(app.driver, ["rn-version", "rn-title", "rn-dismiss"]);
  assert.equal(v["rn-version"].text, "1.0.8");
  assert.equal(v["rn-title"].text.replace(/\s+/g, " ").trim(), "Tessvane 1.0.8");
  assert.equal(v["rn-dismiss"].text, "Got it");
  const items = await app.driver.executeScript(
    "return [...document.querySelectorAll('#rn-list li')].map((li) => li.textContent.replace(/\\s+/g, ' ').trim())");
  assert.equal(items.length, 5);
  assert.ok(items[0].startsWith("Auto-selects a free port — if another app is using 8080"), items[0]);
  assert.ok(items[4].startsWith("Cleaner footer — removed the bitrate readout."), items[4]);
  // The overlay covers the whole card, title bar included.
  const covers = await app.driver.executeScript(`
    const o = document.getElementById("rn-overlay").getBoundingClientRect();
    const a = document.querySelector(".app").getBoundingClientRect();
    const hit = document.elementFromPoint(a.right - 20, a.top + 10);
    // Inside the card's 1px border at most.
    const full = o.left <= a.left + 1 && o.top <= a.top + 1 && o.right >= a.right - 1 && o.bottom >= a.bottom - 1;
    return { full, overlayOnTop: document.getElementById("rn-overlay").contains(hit),
             rects: JSON.stringify([o, a]) }`);
  assert.ok(covers.full && covers.overlayOnTop, JSON.stringify(covers));
  // Not dismissed yet: the native side has seen nothing.
  assert.equal((await app.invoke("get_state")).release_notes_seen, null);

  await app.driver.findElement({ id: "rn-dismiss" }).click();
  await waitHidden(app.driver, "rn-overlay", true);
  await waitFor("the dismissal stored", async () =>
    (await app.invoke("get_state")).release_notes_seen === "1.0.8");
  await app.quit();
  app = null;

  // Second start, same HOME: no overlay.
  app = await startAppSession();
  await ready(app);
  await sleep(1000);
  assert.equal((await readIds(app.driver, ["rn-overlay"]))["rn-overlay"].hidden, true);
  assert.equal((await app.invoke("get_state")).release_notes_seen, "1.0.8");
});
