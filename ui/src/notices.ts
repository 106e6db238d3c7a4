// Firewall banner, release notes, footer version, update notice, the notice
// of an unsaved change, start-at-login switch and the support links.
import { byId, el, setRich, storageGet, storageSet } from "./dom";
import { PRO_URL, TIP_URL } from "./links";
import { autostart, getVersion, invoke, relaunch, updater } from "./shell";
import type { Update } from "./shell";
import { page } from "./state";
import type { SaveFailure, StateSnapshot } from "./state";
import { STRINGS, fillTemplate } from "./strings";

export const FW_DONE_HIDE_MS = 3500;

export function initSupportLinks(): void {
  byId("support-pro").addEventListener("click", () => {
    invoke("open_url", { url: PRO_URL }).catch(() => {});
  });
  byId("support-tip").addEventListener("click", () => {
    invoke("open_url", { url: TIP_URL }).catch(() => {});
  });
}

async function readVersion(): Promise<string> {
  try {
    const v = await getVersion();
    return typeof v === "string" ? v : "";
  } catch {
    return "";
  }
}

export async function initAutostartSwitch(): Promise<void> {
  const box = byId<HTMLInputElement>("autostart");
  const reread = async () => {
    try {
      box.checked = (await autostart.isEnabled()) === true;
    } catch {
      box.checked = false;
    }
  };
  await reread();
  box.addEventListener("change", async () => {
    try {
      if (box.checked) await autostart.enable();
      else await autostart.disable();
    } catch (e) {
      console.error("autostart", e);
      await reread();
    }
  });
}

export async function initFooterVersion(): Promise<void> {
  const version = await readVersion();
  byId("foot-version").textContent = version ? fillTemplate(STRINGS.LABEL_APP_VERSION, { version }) : "";
}

export const RELEASE_NOTES: ReadonlyArray<readonly [string, string]> = [
  ["Auto-selects a free port", "— if another app is using 8080, Tessvane now picks the next free port automatically instead of failing."],
  ["Live folder counts", "— drop a new video into a shared folder and its count updates on its own; no need to remove and re-add."],
  ["Reliable window reopen", "— click the tray (Windows) or Dock (Mac) icon to bring Tessvane back after closing it to the tray."],
  ["Keep-alive", "— your headset stays shown as connected while you sit idle in a menu."],
  ["Cleaner footer", "— removed the bitrate readout."],
];

export async function initReleaseNotes(): Promise<void> {
  const version = await readVersion();
  let seen: string | null = null;
  try {
    const s = await invoke<StateSnapshot>("get_state");
    seen = s?.release_notes_seen ?? null;
  } catch {
    seen = null;
  }
  if (version !== "" && version === seen) return;

  byId("rn-version").textContent = version;
  byId("rn-list").replaceChildren(
    ...RELEASE_NOTES.map(([title, detail]) => {
      const item = el("li");
      item.append(el("b", undefined, title), document.createTextNode(" "), el("span", "rn-detail", detail));
      return item;
    }),
  );
  const overlay = byId("rn-overlay");
  const dismiss = byId<HTMLButtonElement>("rn-dismiss");
  // Whatever had the focus before the overlay gets it back afterwards.
  const before = document.activeElement instanceof HTMLElement ? document.activeElement : null;
  dismiss.addEventListener(
    "click",
    () => {
      showOverlay(overlay, false);
      if (before && before !== document.body && before.isConnected) before.focus();
      else dismiss.blur();
      if (version === "") return;
      invoke<StateSnapshot>("mark_release_notes_seen", { version }).then(
        (s) => {
          page.currentState = s;
        },
        () => {},
      );
    },
    { once: true },
  );
  showOverlay(overlay, true);
  dismiss.focus();
}

/**
 * Shows or hides a modal overlay. While it shows, everything else in its card
 * is inert: no focus by Tab, no clicks, no keys reach it.
 */
function showOverlay(overlay: HTMLElement, shown: boolean): void {
  for (const sibling of Array.from(overlay.parentElement?.children ?? [])) {
    if (sibling !== overlay) sibling.toggleAttribute("inert", shown);
  }
  overlay.hidden = !shown;
}

type BannerState = "shown" | "waiting" | "failed" | "done";

function setBanner(state: BannerState): void {
  const banner = byId("fw-banner");
  const sub = byId("fw-sub");
  const allow = byId<HTMLButtonElement>("fw-allow");
  banner.classList.toggle("done", state === "done");
  allow.hidden = state === "done";
  switch (state) {
    case "shown":
      setRich(sub, ["Your Quest needs permission to reach this PC. Windows will pop up a security prompt — just click ", { bold: "Yes" }, "."]);
      allow.textContent = "Allow";
      allow.disabled = false;
      break;
    case "waiting":
      setRich(sub, ["A Windows security prompt should be on screen — click ", { bold: "Yes" }, " to allow Tessvane."]);
      allow.textContent = "Waiting for Windows…";
      allow.disabled = true;
      break;
    case "failed":
      setRich(sub, ["That didn't go through. Click ", { bold: "Try again" }, " and choose ", { bold: "Yes" }, " on the Windows prompt."]);
      allow.textContent = "Try again";
      allow.disabled = false;
      break;
    case "done":
      setRich(sub, ["Done — your Quest can now connect to this PC."]);
      break;
  }
}

export async function initFirewallBanner(): Promise<void> {
  const banner = byId("fw-banner");
  byId("fw-dismiss").addEventListener("click", () => {
    storageSet("fwOk", "1");
    banner.hidden = true;
  });
  if (storageGet("fwOk") === "1") return;

  let hasRule: boolean;
  try {
    hasRule = (await invoke<boolean>("firewall_check")) === true;
  } catch {
    return;
  }
  if (hasRule) {
    storageSet("fwOk", "1");
    return;
  }

  setBanner("shown");
  byId("fw-allow").addEventListener("click", async () => {
    setBanner("waiting");
    let added = false;
    try {
      added = (await invoke<boolean>("firewall_add")) === true;
    } catch {
      added = false;
    }
    if (added) {
      setBanner("done");
      setTimeout(() => {
        banner.hidden = true;
      }, FW_DONE_HIDE_MS);
    } else {
      setBanner("failed");
    }
  });
  banner.hidden = false;
}

const SAVE_FAILED_DETAIL = "{file}: {reason}. Your changes are kept only until Tessvane closes.";

/**
 * Shown while the last save of the settings failed (every snapshot says), so
 * a change that lives only in memory is not taken for saved; gone once a save
 * succeeds.
 */
export function renderSaveNotice(failure: SaveFailure | null | undefined): void {
  const detail = byId("save-notice-detail");
  const text = failure ? fillTemplate(SAVE_FAILED_DETAIL, { file: failure.file, reason: failure.reason }) : "";
  // Each poll renders again: unchanged text is left alone, so the alert is announced once.
  if (detail.textContent !== text) detail.textContent = text;
  byId("save-notice").hidden = !failure;
}

export async function initUpdateNotice(): Promise<void> {
  let update: Update | null;
  try {
    update = await updater.check();
  } catch (e) {
    console.error("update check failed", e);
    return;
  }
  if (!update) return;
  const version = String(update.version ?? "");
  const pill = byId<HTMLButtonElement>("update-pill");
  const say = (key: "STATUS_UPDATE_AVAILABLE" | "STATUS_UPDATE_DOWNLOADING" | "STATUS_UPDATE_READY" | "STATUS_UPDATE_FAILED") => {
    pill.textContent = fillTemplate(STRINGS[key], { version });
  };
  say("STATUS_UPDATE_AVAILABLE");
  pill.hidden = false;
  pill.addEventListener(
    "click",
    async () => {
      say("STATUS_UPDATE_DOWNLOADING");
      try {
        await updater.downloadAndInstall(update);
      } catch (e) {
        console.error("update install failed", e);
        say("STATUS_UPDATE_FAILED");
        return;
      }
      say("STATUS_UPDATE_READY");
      pill.addEventListener("click", () => void relaunch().catch(() => {}));
    },
    { once: true },
  );
}
