// The release-notes overlay across two starts of the program that share one
// HOME: shown at the first start, blocking the keyboard for everything behind
// it, gone at the next start after "Got it".
import { test, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { Key } from "selenium-webdriver";
import { startAppSession, waitFor, sleep } from "./lib/session.mjs";
import { readIds, waitHidden } from "./lib/page_support.mjs";

// Whether X shows the program's main window (a hidden page may be throttled,
// so the X server is asked rather than the page).
function windowVisible(pid) {
  try {
    return execFileSync("xdotool", ["search", "--onlyvisible", "--pid", String(pid), "--name", "^Tessvane Desktop$"],
      { encoding: "utf8" }).trim() !== "";
  } catch {
    return false;
  }
}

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

  // The keyboard reaches nothing behind the overlay: focus starts on "Got it"
  // and Tab never takes it to the window buttons or the tabs behind.
  const key = (k) => app.driver.actions().sendKeys(k).perform();
  const focus = () => app.driver.executeScript(`
    const a = document.activeElement;
    const overlay = document.getElementById("rn-overlay");
    return { id: a?.id ?? "", behind: !!a && a !== document.body && !overlay.contains(a),
             overlay: !overlay.hidden,
             convert: document.getElementById("tab-btn-convert").classList.contains("active") }`);
  assert.equal((await focus()).id, "rn-dismiss");
  for (let i = 1; i <= 8; i++) {
    await key(Key.TAB);
    const f = await focus();
    assert.equal(f.behind, false, `Tab ${i} moved the focus behind the overlay, to #${f.id}`);
  }
  // Return on whatever has the focus now: at most "Got it" acts.
  await key(Key.RETURN);
  await sleep(300);
  const afterReturn = await focus();
  assert.equal(afterReturn.convert, false, "a tab behind the overlay was switched");
  assert.equal(await windowVisible(app.pid), true, "the window was hidden from behind the overlay");

  if (afterReturn.overlay) await app.driver.findElement({ id: "rn-dismiss" }).click();
  await waitHidden(app.driver, "rn-overlay", true);
  // Behind it everything works again from the keyboard: Tab reaches the
  // Convert tab and Return selects it.
  let reached = false;
  for (let i = 0; i < 10 && !reached; i++) {
    await key(Key.TAB);
    reached = (await focus()).id === "tab-btn-convert";
  }
  assert.ok(reached, "Tab never reached the Convert tab after Got it");
  await key(Key.RETURN);
  await waitFor("the Convert tab", async () => (await focus()).convert);
  await app.driver.findElement({ id: "tab-btn-server" }).click();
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
