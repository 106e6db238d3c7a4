// The Convert tab end to end, with the test variant (tool downloads from
// https://127.0.0.1:8443 inside the private namespace, trusted through the
// build folder's test CA; the FFmpeg stand-in's digest is compiled in): the
// one-time set-up with its progress, then conversions of generated clips with
// the cheap test model that the set-up fetched, a cancel, and a start refused
// while another conversion runs. Videos are chosen in the shell's native file
// chooser, typed in through the X display.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, statSync, writeFileSync } from "node:fs";
import { join, dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { startAppSession, waitFor } from "./lib/session.mjs";
import {
  useVariantCopy, startHttpsServer, readIds, waitText, waitHidden, storageItem, recordTexts,
  chooseInFileDialog, dismissReleaseNotes,
} from "./lib/page_support.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const MODEL = "/tessvane/models/depth_fp16.onnx";
const FFMPEG = "/tessvane/tools/ffmpeg";
let app, server, material, inputs, toolsDir;

before(async () => {
  ({ material } = useVariantCopy());
  inputs = join(process.env.HOME, "inputs");
  execFileSync("/usr/bin/python3", [resolve(here, "variant/make_test_tools.py"), inputs], { stdio: "inherit" });
  // Nothing published yet: the first attempt fails.
  server = await startHttpsServer(material, {});
  toolsDir = join(process.env.XDG_CONFIG_HOME, "com.quillory.tessvane", "tools");
  app = await startAppSession();
  await waitFor("the page", async () =>
    (await app.driver.executeScript("return document.readyState")) === "complete");
  await dismissReleaseNotes(app.driver);
});
after(async () => {
  if (app) await app.quit();
  if (server) await server.stop();
});

// A real click, on the element brought into the scrolling content's view.
const click = async (id) => {
  const el = await app.driver.findElement({ id });
  await app.driver.executeScript("arguments[0].scrollIntoView({ block: 'center' })", el);
  await el.click();
};

test("one-time set-up: progress for both tools, then Ready and the conversion controls", async () => {
  const { driver } = app;
  await click("tab-btn-convert");
  await waitHidden(driver, "conv-setup", false);
  let v = await readIds(driver, ["conv-body", "conv-setup-btn", "conv-setup-prog", "tab-server"]);
  assert.equal(v["conv-body"].hidden, true);
  assert.equal(v["tab-server"].hidden, true);
  assert.equal(v["conv-setup-btn"].text, "Download & set up");
  assert.equal(v["conv-setup-prog"].hidden, true);

  // The server has nothing yet: the error, and the button offers another try.
  await click("conv-setup-btn");
  await waitText(driver, "conv-setup-label", (t) => t.startsWith("⚠️ download model failed: "));
  v = await readIds(driver, ["conv-setup-btn", "conv-body"]);
  assert.equal(v["conv-setup-btn"].text, "Try again");
  assert.equal(v["conv-setup-btn"].disabled, false);
  assert.equal(v["conv-body"].hidden, true);
  assert.deepEqual(server.requests().filter((p) => p !== "/tessvane/latest.json"), [MODEL], "FFmpeg was tried");

  server.setRoutes({
    // Slow enough that the progress texts show.
    [MODEL]: { file: join(inputs, "depth_fp16.onnx"), chunk: 1 << 20, delay_ms: 40 },
    [FFMPEG]: { file: join(material, "ffmpeg"), chunk: 1 << 20, delay_ms: 40 },
  });
  const before = server.requests().length;
  const labels = await recordTexts(driver, "conv-setup-label");
  await click("conv-setup-btn");
  v = await readIds(driver, ["conv-setup-btn", "conv-setup-prog"]);
  assert.equal(v["conv-setup-btn"].text, "Setting up…");
  assert.equal(v["conv-setup-btn"].disabled, true);
  assert.equal(v["conv-setup-prog"].hidden, false);

  // A second download while this one runs is refused through the command path.
  const second = await app.tryInvoke("convert_download_deps");
  assert.deepEqual(second, { ok: false, error: "A download is already running." });

  await waitText(driver, "conv-setup-label", "✅ Ready.", { timeoutMs: 60000 });
  await waitHidden(driver, "conv-body", false);
  assert.equal((await readIds(driver, ["conv-setup"]))["conv-setup"].hidden, true);

  const seen = await labels();
  const model = seen.filter((t) => /^Downloading depth model… \d+ MB \/ 40 MB \(\d+%\)$/.test(t));
  const ffmpeg = seen.filter((t) => /^Downloading video engine… \d+ MB \/ 10 MB \(\d+%\)$/.test(t));
  assert.ok(model.length >= 2, `model progress: ${JSON.stringify(seen)}`);
  assert.ok(ffmpeg.length >= 1, `FFmpeg progress: ${JSON.stringify(seen)}`);
  assert.ok(seen.indexOf(model[0]) < seen.indexOf(ffmpeg[0]), "the model comes first");
  assert.ok(seen.includes("Downloading depth model… 40 MB / 40 MB (100%)"), JSON.stringify(seen));
  assert.equal(seen[seen.length - 1], "✅ Ready.");
  // The click keeps the last error text until the first progress replaces it.
  assert.ok(!seen.slice(1).some((t) => t.startsWith("⚠️")), JSON.stringify(seen));
  // (The start-up's update check asks for the manifest too; it finds none.)
  assert.deepEqual(server.requests().slice(before).filter((p) => p !== "/tessvane/latest.json"), [MODEL, FFMPEG]);

  assert.equal(statSync(join(toolsDir, "depth_fp16.onnx")).size, statSync(join(inputs, "depth_fp16.onnx")).size);
  const ffmpegFile = statSync(join(toolsDir, "ffmpeg"));
  assert.equal(ffmpegFile.size, statSync(join(material, "ffmpeg")).size);
  assert.equal(ffmpegFile.mode & 0o111, 0o111, "the downloaded FFmpeg cannot be run");
  assert.equal((await app.invoke("convert_deps")).ready, true);
});

// sRGB relative luminance of one pixel, 0 (black) to 1 (white).
function luminance(r, g, b) {
  const lin = (c) => {
    const v = c / 255;
    return v <= 0.04045 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
}

test("the 3D strength list is drawn dark in the page's colours, its text readable", async () => {
  const { driver } = app;
  const list = await driver.findElement({ id: "conv-strength" });
  await driver.executeScript("arguments[0].scrollIntoView({ block: 'center' })", list);
  assert.equal(await driver.executeScript("return arguments[0].selectedOptions[0].textContent", list), "Standard");
  // The pixels the window shows for the closed list, as raw RGB.
  const png = join(process.env.TESSVANE_ARTIFACTS, "conv-strength.png");
  writeFileSync(png, Buffer.from(await list.takeScreenshot(), "base64"));
  const [w, h] = execFileSync("identify", ["-format", "%w %h", png], { encoding: "utf8" }).split(" ").map(Number);
  const rgb = execFileSync("convert", [png, "-alpha", "off", "-depth", "8", "rgb:-"], { maxBuffer: 1 << 26 });
  assert.equal(rgb.length, w * h * 3);
  assert.ok(w >= 100 && h >= 20, `the list is ${w} x ${h}`);
  let sum = [0, 0, 0];
  const lum = [];
  for (let i = 0; i < rgb.length; i += 3) {
    sum = [sum[0] + rgb[i], sum[1] + rgb[i + 1], sum[2] + rgb[i + 2]];
    lum.push(luminance(rgb[i], rgb[i + 1], rgb[i + 2]));
  }
  const mean = sum.map((c) => c / (w * h));
  // A dark field (#0c0f16 with a few light text pixels), not the engine's light box.
  assert.ok(luminance(...mean) < 0.05, `mean colour rgb(${mean.map(Math.round)})`);
  // The text against the field: the brightest pixels (the glyphs) against the
  // typical one (the field), as a contrast ratio; AAA text asks for 7.
  lum.sort((a, b) => a - b);
  const field = lum[Math.floor(lum.length / 2)];
  const text = lum[lum.length - 1 - Math.floor(lum.length / 500)];
  const contrast = (text + 0.05) / (field + 0.05);
  assert.ok(contrast >= 7, `text contrast ${contrast.toFixed(2)} (field ${field.toFixed(3)}, text ${text.toFixed(3)})`);
});

async function chooseVideo(path) {
  await click("conv-pick");
  await chooseInFileDialog(path);
  await waitText(app.driver, "conv-outpath", path.replace(/\.[^./]+$/, "") + ".3D.mkv");
}

const result = () => app.driver.executeScript(
  "const r = document.getElementById('conv-result'); return { text: r.textContent, hidden: r.hidden, error: r.classList.contains('error') }");

async function waitResult(pred, what) {
  let last;
  try {
    return await waitFor(what, async () => (pred((last = await result())) ? last : null), { timeoutMs: 120000, everyMs: 250 });
  } catch (e) {
    throw new Error(`${e.message}; result ${JSON.stringify(last)}`);
  }
}

test("a conversion: estimate, progress, the done text and the stored speed", async () => {
  const { driver } = app;
  const input = join(inputs, "short clip.mp4");
  await chooseVideo(input);
  const output = join(inputs, "short clip.3D.mkv");
  let v = await readIds(driver, ["conv-filename", "conv-output", "conv-go", "conv-estimate"]);
  assert.equal(v["conv-filename"].text, "short clip.mp4");
  assert.equal(v["conv-output"].hidden, false);
  assert.equal(v["conv-go"].disabled, false);
  // 50 frames at 320 x 240 with no stored speed: 60 fps at most, about 1 s.
  await waitHidden(driver, "conv-estimate", false);
  assert.equal(await driver.executeScript("return document.getElementById('conv-estimate').textContent"),
    "Estimated time: about 1s (rough — refines after your first conversion)");
  assert.equal(await storageItem(driver, "conv.lastRate"), null);

  const progress = await recordTexts(driver, "conv-prog-label");
  const eta = await recordTexts(driver, "conv-eta");
  await click("conv-go");
  const done = await waitResult((r) => !r.hidden, "the result");
  const m = /^✅ Done in (\d+\.\d) min — saved to (.+)$/.exec(done.text);
  assert.ok(m, done.text);
  assert.equal(m[2], output);
  assert.equal(done.error, false);
  assert.ok(existsSync(output) && statSync(output).size > 0, "no output file");

  const labels = await progress();
  assert.equal(labels[0], "Starting…", JSON.stringify(labels));
  assert.ok(labels.some((t) => /^\d+ \/ 50 frames · \d+%$/.test(t)), JSON.stringify(labels));
  assert.ok((await eta()).some((t) => /^\d+\.\d fps( · about \d+s left)?$/.test(t)), JSON.stringify(await eta()));
  v = await readIds(driver, ["conv-progress", "conv-go", "conv-pick", "conv-elapsed"]);
  assert.equal(v["conv-progress"].hidden, true);
  assert.equal(v["conv-go"].disabled, false);
  assert.equal(v["conv-pick"].disabled, false);
  assert.match(v["conv-elapsed"].text, /^Elapsed: 0:\d\d$/);

  // The speed of this conversion is kept for the next estimate.
  const rate = Number(await storageItem(driver, "conv.lastRate"));
  assert.ok(Number.isFinite(rate) && rate > 0, `conv.lastRate ${rate}`);
  assert.equal(await storageItem(driver, "conv.lastPixels"), String(320 * 240));
});

test("cancel: Cancelling…, then Conversion cancelled.", async () => {
  const { driver } = app;
  const rateBefore = await storageItem(driver, "conv.lastRate");
  await chooseVideo(join(inputs, "long clip.mp4"));
  // The estimate now uses the stored speed: no rough suffix.
  await waitHidden(driver, "conv-estimate", false);
  assert.match(await driver.executeScript("return document.getElementById('conv-estimate').textContent"),
    /^Estimated time: about [\dhms ]+$/);

  await click("conv-go");
  await waitText(driver, "conv-prog-label", (t) => /^[\d,.\s]+ \/ 1[,.\s]?000 frames · \d+%$/.test(t), { timeoutMs: 60000 });
  await click("conv-cancel");
  const v = await readIds(driver, ["conv-cancel"]);
  assert.equal(v["conv-cancel"].text, "Cancelling…");
  assert.equal(v["conv-cancel"].disabled, true);
  const r = await waitResult((x) => !x.hidden, "the cancel result");
  assert.deepEqual(r, { text: "Conversion cancelled.", hidden: false, error: false });
  const after = await readIds(driver, ["conv-cancel", "conv-progress", "conv-go"]);
  assert.equal(after["conv-cancel"].text, "Cancel");
  assert.equal(after["conv-progress"].hidden, true);
  assert.equal(after["conv-go"].disabled, false);
  assert.equal(await storageItem(driver, "conv.lastRate"), rateBefore);
});

test("a start while another conversion runs shows the error as an error result", async () => {
  const { driver } = app;
  // Another conversion, started through the command path.
  await app.invoke("convert_start", { req: {
    input: join(inputs, "long clip.mp4"), output: join(process.env.HOME, "other.3D.mkv"), disparity: 40 } });
  assert.equal(await app.invoke("convert_busy"), true);
  await click("conv-go");
  const r = await waitResult((x) => !x.hidden && x.text.startsWith("⚠️"), "the error result");
  assert.deepEqual(r, { text: "⚠️ A conversion is already running.", hidden: false, error: true });
  assert.equal((await readIds(driver, ["conv-progress"]))["conv-progress"].hidden, true);

  // The page follows that conversion's end too.
  await app.invoke("convert_cancel");
  await waitResult((x) => x.text === "Conversion cancelled.", "the other conversion's end");
  await waitFor("the job to end", async () => (await app.invoke("convert_busy")) === false);
});
