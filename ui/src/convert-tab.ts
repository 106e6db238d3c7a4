// The Convert tab: one-time tool set-up, choosing a video, the estimate,
// starting, following and cancelling a conversion.
import {
  baseName,
  depsProgressText,
  doneText,
  elapsedText,
  estimateText,
  etaText,
  outputPathFor,
  progressLabel,
  progressPercent,
} from "./convert-logic";
import type { ConvertProgress, DepsProgress, StoredSpeed } from "./convert-logic";
import { byId, storageGet, storageSet } from "./dom";
import { invoke, listen, openDialog } from "./shell";

export const VIDEO_FILTER = { name: "Video", extensions: ["mp4", "mkv", "mov", "avi", "webm", "m4v", "wmv"] };
const SETUP_IDLE = "Download & set up";

const tab = {
  toolsReady: false,
  selectedInput: null as string | null,
  outputPath: null as string | null,
  converting: false,
  starting: false,
  endedWhileStarting: false,
  probeFrames: 0,
  probePixels: 0,
  elapsedStart: 0,
  elapsedTimer: null as ReturnType<typeof setInterval> | null,
};

function storedSpeed(): StoredSpeed {
  return { lastRate: storageGet("conv.lastRate"), lastPixels: storageGet("conv.lastPixels") };
}

export async function checkTools(): Promise<void> {
  try {
    const status = await invoke<{ ready?: boolean }>("convert_deps");
    tab.toolsReady = status?.ready === true;
  } catch {
    tab.toolsReady = false;
  }
  byId("conv-setup").hidden = tab.toolsReady;
  byId("conv-body").hidden = !tab.toolsReady;
}

function setupLabel(text: string): void {
  byId("conv-setup-label").textContent = text;
}

export function initSetupBox(): void {
  const btn = byId<HTMLButtonElement>("conv-setup-btn");
  btn.addEventListener("click", async () => {
    btn.disabled = true;
    btn.textContent = "Setting up…";
    byId("conv-setup-prog").hidden = false;
    try {
      await invoke("convert_download_deps");
    } catch (e) {
      btn.disabled = false;
      btn.textContent = SETUP_IDLE;
      setupLabel("⚠️ " + String(e));
    }
  });
  listen<DepsProgress>("deps-progress", (e) => {
    const p = e.payload;
    byId("conv-setup-fill").style.width = `${Number(p.pct)}%`;
    setupLabel(depsProgressText(p));
  }).catch(() => {});
  listen("deps-done", () => {
    setupLabel("✅ Ready.");
    void checkTools();
  }).catch(() => {});
  listen<string>("deps-error", (e) => {
    btn.disabled = false;
    btn.textContent = "Try again";
    setupLabel("⚠️ " + String(e.payload));
  }).catch(() => {});
}

function showEstimate(): void {
  const estimate = byId("conv-estimate");
  const text = estimateText(tab.probeFrames, tab.probePixels, storedSpeed());
  if (text === null) {
    estimate.hidden = true;
    return;
  }
  estimate.textContent = text;
  estimate.hidden = false;
}

async function pickVideo(): Promise<void> {
  let picked: string | string[] | null;
  try {
    picked = await openDialog({ directory: false, multiple: false, filters: [VIDEO_FILTER] });
  } catch {
    return;
  }
  if (typeof picked !== "string") return;
  const path = picked;
  tab.selectedInput = path;
  tab.outputPath = outputPathFor(path);
  byId("conv-filename").textContent = baseName(path);
  byId("conv-outpath").textContent = tab.outputPath;
  byId("conv-output").hidden = false;
  byId<HTMLButtonElement>("conv-go").disabled = tab.converting || tab.starting;
  tab.probeFrames = 0;
  tab.probePixels = 0;
  byId("conv-estimate").hidden = true;
  try {
    const info = await invoke<{ frames: number; width: number; height: number }>("convert_probe", { input: path });
    tab.probeFrames = Number(info.frames);
    tab.probePixels = Number(info.width) * Number(info.height);
    showEstimate();
  } catch {
    // no estimate; the conversion can still start
  }
}

function startElapsedTimer(): void {
  tab.elapsedStart = Date.now();
  stopElapsedTimer();
  const write = () => {
    byId("conv-elapsed").textContent = elapsedText((Date.now() - tab.elapsedStart) / 1000);
  };
  write();
  tab.elapsedTimer = setInterval(write, 1000);
}

function stopElapsedTimer(): void {
  if (tab.elapsedTimer !== null) clearInterval(tab.elapsedTimer);
  tab.elapsedTimer = null;
}

function showResult(text: string, isError: boolean): void {
  const result = byId("conv-result");
  result.textContent = text;
  result.classList.toggle("error", isError);
  result.hidden = false;
}

function finishJob(): void {
  if (tab.starting) tab.endedWhileStarting = true;
  tab.converting = false;
  stopElapsedTimer();
  byId("conv-progress").hidden = true;
  const cancel = byId<HTMLButtonElement>("conv-cancel");
  cancel.disabled = false;
  cancel.textContent = "Cancel";
  byId<HTMLButtonElement>("conv-go").disabled = tab.selectedInput === null || tab.starting;
  byId<HTMLButtonElement>("conv-pick").disabled = false;
}

async function startConversion(): Promise<void> {
  if (!tab.selectedInput || !tab.outputPath || tab.converting || tab.starting) return;
  // A second click before the answer would be refused natively and close the
  // progress box of the conversion that did start.
  tab.starting = true;
  tab.endedWhileStarting = false;
  const go = byId<HTMLButtonElement>("conv-go");
  go.disabled = true;
  const disparity = Number(byId<HTMLSelectElement>("conv-strength").value);
  byId("conv-result").hidden = true;
  byId("conv-progress").hidden = false;
  byId("conv-prog-label").textContent = "Starting…";
  byId("conv-eta").textContent = "";
  byId("conv-elapsed").textContent = "";
  byId("conv-bar-fill").style.width = "0%";
  startElapsedTimer();
  try {
    await invoke("convert_start", { req: { input: tab.selectedInput, output: tab.outputPath, disparity } });
  } catch (e) {
    tab.starting = false;
    go.disabled = tab.converting || tab.selectedInput === null;
    stopElapsedTimer();
    byId("conv-progress").hidden = true;
    showResult("⚠️ " + String(e), true);
    return;
  }
  tab.starting = false;
  if (tab.endedWhileStarting) {
    // the job's final event overtook the answer; finishJob already ran
    tab.endedWhileStarting = false;
    go.disabled = tab.selectedInput === null;
    return;
  }
  tab.converting = true;
  byId<HTMLButtonElement>("conv-go").disabled = true;
  byId<HTMLButtonElement>("conv-pick").disabled = true;
}

export function initConvertTab(): void {
  byId("conv-pick").addEventListener("click", () => void pickVideo());
  byId("conv-go").addEventListener("click", () => void startConversion());
  const cancel = byId<HTMLButtonElement>("conv-cancel");
  cancel.addEventListener("click", () => {
    cancel.disabled = true;
    cancel.textContent = "Cancelling…";
    invoke("convert_cancel").catch(() => {});
  });

  listen<ConvertProgress>("convert-progress", (e) => {
    const p = e.payload;
    byId("conv-bar-fill").style.width = `${progressPercent(p)}%`;
    byId("conv-prog-label").textContent = progressLabel(p);
    byId("conv-eta").textContent = etaText(p);
  }).catch(() => {});
  listen<{ output: string; frames: number; elapsed_sec: number }>("convert-done", (e) => {
    const d = e.payload;
    const elapsed = Number(d.elapsed_sec);
    const frames = Number(d.frames);
    if (elapsed > 0 && frames > 0 && tab.probePixels > 0) {
      storageSet("conv.lastRate", String(frames / elapsed));
      storageSet("conv.lastPixels", String(tab.probePixels));
    }
    finishJob();
    showResult(doneText(elapsed, String(d.output)), false);
  }).catch(() => {});
  listen<string>("convert-error", (e) => {
    finishJob();
    showResult("⚠️ " + String(e.payload), true);
  }).catch(() => {});
  listen("convert-cancelled", () => {
    finishJob();
    showResult("Conversion cancelled.", false);
  }).catch(() => {});
}
