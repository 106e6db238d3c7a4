// Pure helpers of the Convert tab: paths, time estimates and progress texts.

/** The file name: text after the later of the last "\" or "/". */
export function baseName(path: string): string {
  const cut = Math.max(path.lastIndexOf("\\"), path.lastIndexOf("/"));
  return cut >= 0 ? path.slice(cut + 1) : path;
}

/** Replaces the last extension by ".3D.mkv" (a leading dot is not an extension). */
export function outputPathFor(path: string): string {
  const dot = path.lastIndexOf(".");
  return (dot > 0 ? path.slice(0, dot) : path) + ".3D.mkv";
}

export const DEFAULT_RATE_FPS = 20;
export const DEFAULT_RATE_PIXELS = 1920 * 1080;
export const MIN_RATE_FPS = 4;
export const MAX_RATE_FPS = 60;

export interface StoredSpeed {
  lastRate: string | null;
  lastPixels: string | null;
}

function storedNumber(text: string | null): number {
  if (text === null || text.trim() === "") return NaN;
  return Number(text);
}

/** Frames per second expected for a frame size, scaled from the last conversion's speed. */
export function estimateRate(pixels: number, stored: StoredSpeed): number {
  const px = Math.max(pixels, 1);
  const lastRate = storedNumber(stored.lastRate);
  const lastPixels = storedNumber(stored.lastPixels);
  const rate =
    Number.isFinite(lastRate) && lastRate > 0 && Number.isFinite(lastPixels) && lastPixels > 0
      ? (lastRate * lastPixels) / px
      : (DEFAULT_RATE_FPS * DEFAULT_RATE_PIXELS) / px;
  return Math.min(MAX_RATE_FPS, Math.max(MIN_RATE_FPS, rate));
}

/** "1h 2m", "1m 0s" or "59s"; empty for values that are not a positive number. */
export function formatDuration(seconds: number): string {
  if (!Number.isFinite(seconds) || seconds <= 0) return "";
  const s = Math.round(seconds);
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  const r = s % 60;
  if (h > 0) return `${h}h ${m}m`;
  if (m > 0) return `${m}m ${r}s`;
  return `${r}s`;
}

export const ROUGH_SUFFIX = " (rough — refines after your first conversion)";

/** The estimate line, or null when the probe has not given frames and pixels yet. */
export function estimateText(frames: number, pixels: number, stored: StoredSpeed): string | null {
  if (!(frames > 0) || !(pixels > 0)) return null;
  const seconds = frames / estimateRate(pixels, stored);
  const rough = stored.lastRate === null || stored.lastRate === "";
  return "Estimated time: about " + formatDuration(seconds) + (rough ? ROUGH_SUFFIX : "");
}

/** Minutes not wrapped at 60, seconds with two digits. */
export function elapsedText(seconds: number): string {
  const s = Math.max(0, Math.floor(seconds));
  return `Elapsed: ${Math.floor(s / 60)}:${String(s % 60).padStart(2, "0")}`;
}

/** Decimal megabytes, no decimals. */
export function formatMegabytes(bytes: number): string {
  return `${Math.round(bytes / 1_000_000)} MB`;
}

export interface DepsProgress {
  item: string;
  received: number;
  total: number;
  pct: number;
}

export function depsItemName(item: string): string {
  if (item === "model") return "depth model";
  if (item === "ffmpeg") return "video engine";
  return item;
}

export function depsProgressText(p: DepsProgress): string {
  const head = `Downloading ${depsItemName(p.item)}… ${formatMegabytes(p.received)}`;
  return p.total > 0 ? `${head} / ${formatMegabytes(p.total)} (${Math.round(p.pct)}%)` : head;
}

export interface ConvertProgress {
  done: number;
  total: number;
  fps: number;
  eta_sec: number;
}

/** Width of the progress fill in percent, unrounded. */
export function progressPercent(p: ConvertProgress): number {
  return p.total > 0 ? Math.min((p.done / p.total) * 100, 100) : 0;
}

export function progressLabel(p: ConvertProgress, locale?: string): string {
  const group = (n: number) => n.toLocaleString(locale);
  if (p.total > 0) return `${group(p.done)} / ${group(p.total)} frames · ${Math.round(progressPercent(p))}%`;
  return `${group(p.done)} frames`;
}

export function etaText(p: ConvertProgress): string {
  const eta = formatDuration(p.eta_sec);
  return `${Number(p.fps).toFixed(1)} fps` + (eta ? ` · about ${eta} left` : "");
}

export function doneText(elapsedSec: number, output: string): string {
  return `✅ Done in ${(elapsedSec / 60).toFixed(1)} min — saved to ${output}`;
}
