// The page in the real window: the drop notifications of the web view (sent
// through the real event bridge) and the tab switch with the tool check.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { startAppSession, waitFor } from "./lib/session.mjs";

let app;

const look = () =>
  app.driver.executeScript(`
    const id = (x) => document.getElementById(x);
    return {
      dragOver: id("dropzone").classList.contains("drag-over"),
      cards: [...document.querySelectorAll("#library-list .lib-card")].map((c) =>
        [c.querySelector(".lib-name").textContent, c.querySelector(".lib-meta").textContent]),
      serverTab: { active: id("tab-btn-server").classList.contains("active"), hidden: id("tab-server").hidden },
      convertTab: { active: id("tab-btn-convert").classList.contains("active"), hidden: id("tab-convert").hidden },
      setupHidden: id("conv-setup").hidden,
      bodyHidden: id("conv-body").hidden,
      note: id("conv-note").textContent,
    };`);

function makeFolder(name, files) {
  const dir = join(process.env.HOME, "drops", name);
  mkdirSync(dir, { recursive: true });
  for (const [file, bytes] of files) writeFileSync(join(dir, file), Buffer.alloc(bytes));
  return dir;
}

const emit = (event, payload) => app.invoke("plugin:event|emit", { event, payload });

before(async () => {
  app = await startAppSession();
  await waitFor("the first state refresh", async () =>
    (await app.driver.executeScript(`return document.getElementById("foot-network").textContent`)) !== "");
  // A fresh profile shows the release notes over everything.
  await app.driver.findElement({ id: "rn-dismiss" }).click();
});
after(async () => app && (await app.quit()));

test("drag notifications highlight the drop zone; a drop adds each path in order", async () => {
  const first = makeFolder("one", [["x.mp4", 10]]);
  const second = makeFolder("two", [["y.mp4", 10], ["z.mkv", 10]]);
  const file = join(makeFolder("loose", [["clip.mp4", 10]]), "clip.mp4");

  await emit("tessvane://drag-enter", { paths: [first], position: { x: 5, y: 5 } });
  await waitFor("the highlight on enter", async () => (await look()).dragOver);
  await emit("tessvane://drag-leave", null);
  await waitFor("the highlight to go on leave", async () => !(await look()).dragOver);
  await emit("tessvane://drag-over", { position: { x: 6, y: 6 } });
  await waitFor("the highlight on over", async () => (await look()).dragOver);

  // Files are sent like folders; add_folder decides.
  await emit("tessvane://drag-drop", { paths: [first, second, file], position: { x: 6, y: 6 } });
  const cards = await waitFor("three cards", async () => {
    const l = await look();
    return !l.dragOver && l.cards.length === 3 && l.cards;
  });
  assert.deepEqual(cards, [
    ["one", "1 Video  ·  10 B"],
    ["two", "2 Videos  ·  20 B"],
    ["clip.mp4", "0 Videos  ·  0 B"],
  ]);
  assert.deepEqual((await app.invoke("get_state")).folders.map((f) => f.path), [first, second, file]);

  // Dropping a shared folder again leaves the list as it was.
  await emit("tessvane://drag-drop", { paths: [second], position: { x: 6, y: 6 } });
  await new Promise((r) => setTimeout(r, 500));
  assert.equal((await app.invoke("get_state")).folders.length, 3);
  for (const f of (await app.invoke("get_state")).folders) await app.invoke("remove_folder", { id: f.id });
});

test("the Convert tab shows the one-time set-up while the tools are missing", async () => {
  const deps = await app.invoke("convert_deps");
  assert.equal(deps.ready, false, "a fresh profile has no tools");

  await app.driver.findElement({ id: "tab-btn-convert" }).click();
  const convert = await waitFor("the set-up box", async () => {
    const l = await look();
    return !l.setupHidden && l;
  });
  assert.deepEqual(convert.convertTab, { active: true, hidden: false });
  assert.deepEqual(convert.serverTab, { active: false, hidden: true });
  assert.equal(convert.bodyHidden, true);
  assert.match(convert.note, /^Converts on your PC's GPU, offline\./);
  assert.equal(await app.driver.findElement({ id: "conv-setup-btn" }).getText(), "Download & set up");

  await app.driver.findElement({ id: "tab-btn-server" }).click();
  const server = await look();
  assert.deepEqual(server.serverTab, { active: true, hidden: false });
  assert.deepEqual(server.convertTab, { active: false, hidden: true });
});
