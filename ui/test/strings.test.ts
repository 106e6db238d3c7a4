import { describe, expect, it } from "vitest";
import { STRINGS, fillTemplate } from "../src/strings";
import { folderMetaText, formatSize, headsetText, networkText, videoCountText } from "../src/format";

describe("strings table", () => {
  it("holds 35 keys in the documented order", () => {
    const keys = Object.keys(STRINGS);
    expect(keys).toHaveLength(35);
    expect(keys[0]).toBe("APP_TITLE");
    expect(keys.slice(26, 31)).toEqual([
      "LABEL_APP_VERSION",
      "STATUS_UPDATE_AVAILABLE",
      "STATUS_UPDATE_DOWNLOADING",
      "STATUS_UPDATE_READY",
      "STATUS_UPDATE_FAILED",
    ]);
    expect(keys.slice(31)).toEqual(["TRAY_OPEN", "TRAY_PAUSE", "TRAY_RESUME", "TRAY_EXIT"]);
  });
});

describe("fillTemplate", () => {
  it.each([
    ["Ready on {ip}:{port}", { ip: "192.168.1.20", port: 8081 }, "Ready on 192.168.1.20:8081"],
    ["Ready on {ip}:{port}", { ip: "192.168.1.20" }, "Ready on 192.168.1.20:"],
    ["{count} Videos", { count: 0 }, "0 Videos"],
    ["{a}{a}-{b_2}", { a: "x", b_2: "y" }, "xx-y"],
    ["{missing} and {nul}", { nul: null }, " and "],
    ["{ not a name } {} {x-y} {{x}}", { x: 1 }, "{ not a name } {} {x-y} {1}"],
    ["<b>{v}</b>", { v: "<i>" }, "<b><i></b>"],
    ["{toString} {constructor}", {}, " "],
  ])("%s with %o gives %s", (text, values, want) => {
    expect(fillTemplate(text, values)).toBe(want);
  });
});

describe("formatSize", () => {
  it.each([
    [0, "0 B"],
    [-5, "0 B"],
    [1, "1 B"],
    [1023, "1023 B"],
    [1024, "1.0 KB"],
    [1536, "1.5 KB"],
    [1_048_575, "1024.0 KB"],
    [1_048_576, "1.0 MB"],
    [1_073_741_824, "1.0 GB"],
    [5_368_709_120, "5.0 GB"],
    [1_099_511_627_776, "1.0 TB"],
    [1_125_899_906_842_624, "1024.0 TB"],
  ])("%d bytes -> %s", (bytes, want) => {
    expect(formatSize(bytes)).toBe(want);
  });
});

describe("folder card texts", () => {
  it.each([
    [1, "1 Video"],
    [0, "0 Videos"],
    [2, "2 Videos"],
    [1234, "1234 Videos"],
  ])("count %d -> %s", (count, want) => {
    expect(videoCountText(count)).toBe(want);
  });

  it("meta line joins count and size with two spaces around a middle dot", () => {
    expect(folderMetaText(12, 5_368_709_120)).toBe("12 Videos  ·  5.0 GB");
  });
});

describe("footer texts", () => {
  it.each([
    ["192.168.1.20", 8081, "Ready on 192.168.1.20:8081"],
    ["127.0.0.1", 8080, "Ready on 127.0.0.1:8080"],
    ["10.0.0.2", null, "Ready on 10.0.0.2:"],
  ])("network %s:%s", (ip, port, want) => {
    expect(networkText(ip, port)).toBe(want);
  });

  it.each([
    [true, "192.168.1.50", "Headset: Meta Quest 3 (192.168.1.50)"],
    [true, null, "Headset: Disconnected"],
    [true, "", "Headset: Disconnected"],
    [false, "192.168.1.50", "Headset: Disconnected"],
  ])("headset connected=%s ip=%s", (connected, ip, want) => {
    expect(headsetText(connected, ip)).toBe(want);
  });
});
