// The Server tab: connection state, address, shared folders and the device name.
import { byId, el, storageSet } from "./dom";
import { folderMetaText, headsetText, networkText } from "./format";
import { renderSaveNotice } from "./notices";
import { DRAG_DROP, DRAG_ENTER, DRAG_LEAVE, DRAG_OVER, THIS_WEBVIEW, confirmBox, invoke, listen, openDialog } from "./shell";
import type { DragPayload } from "./shell";
import { page } from "./state";
import type { Folder, StateSnapshot } from "./state";
import { STRINGS } from "./strings";

export const REFRESH_MS = 2500;
export const RESCAN_MS = 15000;

function adopt(snapshot: StateSnapshot): void {
  page.currentState = snapshot;
  renderState();
}

export function renderState(): void {
  const s = page.currentState;
  const connected = s.connected === true;

  const name = byId("device-name");
  if (document.activeElement !== name) name.textContent = s.device_name ?? "";

  byId("status-pill").classList.toggle("connected", connected);
  byId("status-text").textContent = connected ? STRINGS.STATUS_CONNECTED : STRINGS.STATUS_IDLE;

  const sub = byId("lumetide-sub");
  sub.textContent = connected ? "Connected to Meta Quest 3" : "Waiting for Quillory to connect…";
  sub.style.color = connected ? "var(--green)" : "var(--muted)";
  byId("lumetide-frame").classList.toggle("live", connected);

  byId("foot-network").textContent = networkText(s.ip, s.port);
  byId("foot-headset").textContent = headsetText(connected, s.headset_ip);

  byId("health-label").textContent = connected ? "Network Health: Connected" : "Network Health: Idle";
  byId("health-bar").style.width = connected ? "100%" : "12%";

  renderFolders(s.folders ?? []);
  renderSaveNotice(s.save_failure);
}

function renderFolders(folders: Folder[]): void {
  const list = byId("library-list");
  if (folders.length === 0) {
    list.replaceChildren(el("div", "empty", "No folders shared yet."));
    return;
  }
  list.replaceChildren(...folders.map(folderCard));
}

function folderCard(folder: Folder): HTMLElement {
  const card = el("div", "lib-card");
  const info = el("div", "lib-info");
  info.append(
    el("div", "lib-name", folder.name),
    el("div", "lib-path", folder.path),
    el("div", "lib-meta", folderMetaText(Number(folder.video_count), Number(folder.total_size))),
  );
  info.querySelector(".lib-path")!.setAttribute("title", folder.path);

  const actions = el("div", "lib-actions");
  const toggle = el("label", "switch");
  const box = el("input");
  box.type = "checkbox";
  box.checked = folder.enabled === true;
  toggle.append(box, el("span", "slider"));
  box.addEventListener("change", () => {
    invoke<StateSnapshot>("toggle_folder", { id: folder.id }).then(adopt, () => {});
  });
  const state = el("span", "lib-toggle", folder.enabled ? STRINGS.TOGGLE_ENABLED : STRINGS.TOGGLE_DISABLED);
  const toggleGroup = el("div", "lib-switch");
  toggleGroup.append(toggle, state);

  const remove = el("button", "btn-remove", STRINGS.BTN_REMOVE_FOLDER);
  remove.type = "button";
  remove.addEventListener("click", async () => {
    if (!(await confirmBox(STRINGS.CONFIRM_REMOVE_FOLDER))) return;
    invoke<StateSnapshot>("remove_folder", { id: folder.id }).then(adopt, () => {});
  });

  actions.append(toggleGroup, remove);
  card.append(info, actions);
  return card;
}

export async function refreshState(): Promise<void> {
  const snapshot = await invoke<StateSnapshot>("get_state");
  page.currentState = snapshot;
  if (snapshot.connected === true) {
    storageSet("fwOk", "1");
    const banner = byId("fw-banner");
    if (!banner.hidden) banner.hidden = true;
  }
  renderState();
}

export async function rescanFolders(): Promise<void> {
  try {
    adopt(await invoke<StateSnapshot>("rescan_folders"));
  } catch {
    // the next run tries again
  }
}

export async function addFolderPath(path: string): Promise<void> {
  adopt(await invoke<StateSnapshot>("add_folder", { path }));
}

/** Adds paths one after another; a rejection stops the rest. */
async function addFolderPaths(paths: string[]): Promise<void> {
  try {
    for (const p of paths) await addFolderPath(p);
  } catch {
    // no message for a refused folder
  }
}

export function initAddFolders(): void {
  byId("btn-add").addEventListener("click", async () => {
    let picked: string | string[] | null;
    try {
      picked = await openDialog({ directory: true, multiple: true });
    } catch {
      return;
    }
    if (picked === null || picked === undefined) return;
    await addFolderPaths(Array.isArray(picked) ? picked : [picked]);
  });

  const zone = byId("dropzone");
  const highlight = () => zone.classList.add("drag-over");
  listen<DragPayload>(DRAG_ENTER, highlight, THIS_WEBVIEW).catch(() => {});
  listen<DragPayload>(DRAG_OVER, highlight, THIS_WEBVIEW).catch(() => {});
  listen(DRAG_LEAVE, () => zone.classList.remove("drag-over"), THIS_WEBVIEW).catch(() => {});
  listen<DragPayload>(
    DRAG_DROP,
    (e) => {
      zone.classList.remove("drag-over");
      const paths = Array.isArray(e.payload?.paths) ? e.payload.paths.map(String) : [];
      void addFolderPaths(paths);
    },
    THIS_WEBVIEW,
  ).catch(() => {});
}

export function startNameEdit(): void {
  const name = byId("device-name");
  name.classList.add("editing");
  try {
    // pasted markup must arrive as text
    name.contentEditable = "plaintext-only";
  } catch {
    name.contentEditable = "true";
  }
  name.focus();
  const range = document.createRange();
  range.selectNodeContents(name);
  const sel = window.getSelection();
  sel?.removeAllRanges();
  sel?.addRange(range);
}

export function commitDeviceName(): void {
  const name = byId("device-name");
  name.classList.remove("editing");
  name.contentEditable = "false";
  const text = (name.textContent ?? "").trim();
  invoke<StateSnapshot>("set_device_name", { name: text }).then(adopt, () => {});
}

export function initDeviceNameEditing(): void {
  const name = byId("device-name");
  byId("edit-name").addEventListener("click", startNameEdit);
  name.addEventListener("dblclick", startNameEdit);
  name.addEventListener("keydown", (e) => {
    if (e.key === "Enter") {
      e.preventDefault();
      name.blur();
    } else if (e.key === "Escape") {
      e.preventDefault();
      name.textContent = page.currentState.device_name ?? "";
      name.blur();
    }
  });
  name.addEventListener("blur", commitDeviceName);
}

/** Polling and rescans; started only after the first refresh has answered. */
export function startPolling(): void {
  setInterval(() => {
    refreshState().catch(() => {});
  }, REFRESH_MS);
  setInterval(() => void rescanFolders(), RESCAN_MS);
  window.addEventListener("focus", () => void rescanFolders());
}
