import { describe, expect, it } from "vitest";
import {
  baseName,
  depsProgressText,
  doneText,
  elapsedText,
  estimateRate,
  estimateText,
  etaText,
  formatDuration,
  formatMegabytes,
  outputPathFor,
  progressLabel,
  progressPercent,
} from "../src/convert-logic";

const NONE = { lastRate: null, lastPixels: null };

describe("paths", () => {
  it.each([
    ["D:\\Films\\Trip.mp4", "D:\\Films\\Trip.3D.mkv", "Trip.mp4"],
    ["Trip.final.mkv", "Trip.final.3D.mkv", "Trip.final.mkv"],
    ["/home/u/clips/a.b/Trip", "/home/u/clips/a.3D.mkv", "Trip"],
    ["C:/mixed\\dir/clip.webm", "C:/mixed\\dir/clip.3D.mkv", "clip.webm"],
    [".hidden", ".hidden.3D.mkv", ".hidden"],
    ["noext", "noext.3D.mkv", "noext"],
  ])("%s", (path, output, name) => {
    expect(outputPathFor(path)).toBe(output);
    expect(baseName(path)).toBe(name);
  });
});

describe("estimateRate", () => {
  it.each([
    ["default at 1080p", 1920 * 1080, NONE, 20],
    ["default at 4K", 3840 * 2160, NONE, 5],
    ["default at 8K clamps to 4", 7680 * 4320, NONE, 4],
    ["default at 360p clamps to 60", 640 * 360, NONE, 60],
    ["stored 10 fps at 1080p, 720p video", 1280 * 720, { lastRate: "10", lastPixels: "2073600" }, 22.5],
    ["unreadable stored rate", 1920 * 1080, { lastRate: "fast", lastPixels: "2073600" }, 20],
    ["zero stored pixels", 1920 * 1080, { lastRate: "10", lastPixels: "0" }, 20],
    ["negative stored rate", 1920 * 1080, { lastRate: "-3", lastPixels: "2073600" }, 20],
    ["zero pixels count as one", 0, NONE, 60],
  ])("%s", (_name, pixels, stored, want) => {
    expect(estimateRate(pixels, stored)).toBeCloseTo(want, 10);
  });
});

describe("estimate text", () => {
  it.each([
    [1440, 1920 * 1080, NONE, "Estimated time: about 1m 12s (rough — refines after your first conversion)"],
    [1440, 3840 * 2160, NONE, "Estimated time: about 4m 48s (rough — refines after your first conversion)"],
    [1440, 1280 * 720, { lastRate: "10", lastPixels: "2073600" }, "Estimated time: about 1m 4s"],
    [0, 1920 * 1080, NONE, null],
    [1440, 0, NONE, null],
  ])("%d frames at %d px", (frames, pixels, stored, want) => {
    expect(estimateText(frames, pixels, stored)).toBe(want);
  });
});

describe("formatDuration", () => {
  it.each([
    [59.4, "59s"],
    [59.6, "1m 0s"],
    [3600, "1h 0m"],
    [3725, "1h 2m"],
    [0.3, "0s"],
    [72, "1m 12s"],
    [0, ""],
    [-1, ""],
    [NaN, ""],
    [Infinity, ""],
  ])("%d s -> %s", (seconds, want) => {
    expect(formatDuration(seconds)).toBe(want);
  });
});

describe("elapsed text", () => {
  it.each([
    [0, "Elapsed: 0:00"],
    [65, "Elapsed: 1:05"],
    [65.9, "Elapsed: 1:05"],
    [3725, "Elapsed: 62:05"],
  ])("%d s", (seconds, want) => {
    expect(elapsedText(seconds)).toBe(want);
  });
});

describe("set-up texts", () => {
  it.each([
    [0, "0 MB"],
    [499_999, "0 MB"],
    [500_000, "1 MB"],
    [12_400_000, "12 MB"],
    [130_000_000, "130 MB"],
  ])("formatMegabytes(%d)", (bytes, want) => {
    expect(formatMegabytes(bytes)).toBe(want);
  });

  it.each([
    [{ item: "model", received: 12_400_000, total: 0, pct: 0 }, "Downloading depth model… 12 MB"],
    [{ item: "ffmpeg", received: 40_000_000, total: 80_000_000, pct: 50.4 }, "Downloading video engine… 40 MB / 80 MB (50%)"],
    [{ item: "other", received: 1_000_000, total: 2_000_000, pct: 50 }, "Downloading other… 1 MB / 2 MB (50%)"],
  ])("progress %o", (p, want) => {
    expect(depsProgressText(p)).toBe(want);
  });
});

describe("conversion progress texts", () => {
  it.each([
    [{ done: 1234, total: 5678, fps: 12.345, eta_sec: 3725 }, 21.73, "1,234 / 5,678 frames · 22%", "12.3 fps · about 1h 2m left"],
    [{ done: 50, total: 0, fps: 0, eta_sec: 0 }, 0, "50 frames", "0.0 fps"],
    [{ done: 120, total: 100, fps: 30, eta_sec: 0.2 }, 100, "120 / 100 frames · 100%", "30.0 fps · about 0s left"],
  ])("%o", (p, pct, label, eta) => {
    expect(progressPercent(p)).toBeCloseTo(pct, 2);
    expect(progressLabel(p, "en-US")).toBe(label);
    expect(etaText(p)).toBe(eta);
  });

  it.each([
    [0, "/x/a.3D.mkv", "✅ Done in 0.0 min — saved to /x/a.3D.mkv"],
    [93, "D:\\Films\\Trip.3D.mkv", "✅ Done in 1.6 min — saved to D:\\Films\\Trip.3D.mkv"],
  ])("done after %d s", (elapsed, output, want) => {
    expect(doneText(elapsed, output)).toBe(want);
  });
});
