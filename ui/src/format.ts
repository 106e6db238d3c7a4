// Texts of the Server tab and footer, computed from snapshot values.
import { STRINGS, fillTemplate } from "./strings";

const SIZE_UNITS = ["B", "KB", "MB", "GB", "TB"];

/** Binary-unit size text; the unit is chosen before rounding, so 1,048,575 B reads 1024.0 KB. */
export function formatSize(bytes: number): string {
  if (!(bytes > 0)) return "0 B";
  const n = Math.max(0, Math.min(4, Math.floor(Math.log(bytes) / Math.log(1024))));
  const value = bytes / Math.pow(1024, n);
  return (n === 0 ? value.toFixed(0) : value.toFixed(1)) + " " + SIZE_UNITS[n];
}

export function videoCountText(count: number): string {
  const template = count === 1 ? STRINGS.LABEL_VIDEO_COUNT_SINGULAR : STRINGS.LABEL_VIDEO_COUNT_PLURAL;
  return fillTemplate(template, { count: String(count) });
}

/** The meta line of a folder card: count, two spaces, middle dot, two spaces, size. */
export function folderMetaText(count: number, totalSize: number): string {
  return videoCountText(count) + "  ·  " + formatSize(totalSize);
}

export function networkText(ip: string | null | undefined, port: number | string | null | undefined): string {
  return fillTemplate(STRINGS.LABEL_NETWORK_READY, { ip, port });
}

export function headsetText(connected: boolean, headsetIp: string | null | undefined): string {
  if (connected && typeof headsetIp === "string" && headsetIp !== "")
    return fillTemplate(STRINGS.LABEL_HEADSET_CONNECTED, { ip: headsetIp });
  return STRINGS.LABEL_HEADSET_NONE;
}
