// Computed once at load: the macOS variant shows traffic lights instead of window buttons.
export function detectMac(platform: string, userAgent: string): boolean {
  return /mac/i.test(platform) || /mac os x/i.test(userAgent);
}

export const isMac: boolean =
  typeof navigator !== "undefined" ? detectMac(navigator.platform ?? "", navigator.userAgent ?? "") : false;
