// The page's own client for the desktop shell's bridge. Every native call goes
// through one seam, window.__TESSVANE_POST__, which each shell's document-start
// script defines (a WebKit script-message handler on Linux, a bound function of
// the web view on Windows); events come back through a global hook.

type Json = unknown;

interface Message {
  command: string;
  arguments: Record<string, unknown>;
}

declare global {
  interface Window {
    __TESSVANE_POST__?: (message: Message) => Promise<Json>;
    __TESSVANE_EVENT__?: (message: { event: string; id: number; payload: Json }) => void;
  }
}

function post(message: Message): Promise<Json> {
  const send = window.__TESSVANE_POST__;
  if (!send) throw "The desktop bridge is not available.";
  return send(message);
}

function errorText(e: unknown): string {
  if (typeof e === "string") return e;
  if (e instanceof Error) return e.message;
  if (e && typeof e === "object" && "message" in e) return String((e as { message: unknown }).message);
  return String(e);
}

/** Calls a native command; rejects with the error text. */
export async function invoke<T = Json>(name: string, args?: Record<string, unknown>): Promise<T> {
  try {
    return (await post({ command: name, arguments: args ?? {} })) as T;
  } catch (e) {
    throw errorText(e);
  }
}

export interface ShellEvent<T> {
  event: string;
  id: number;
  payload: T;
}
type EventHandler = (e: ShellEvent<any>) => void;

const listeners = new Map<number, EventHandler>();
let nextHandlerId = 1;

function dispatch(message: { event: string; id: number; payload: Json }): void {
  const h = listeners.get(message.id);
  if (h) h({ event: message.event, id: message.id, payload: message.payload });
}

if (typeof window !== "undefined") window.__TESSVANE_EVENT__ = dispatch;

/** Which emitters a listener hears: any source, or one web view by label. */
export type ListenTarget = { kind: "Any" } | { kind: "Webview"; label: string };
export const ANY_SOURCE: ListenTarget = { kind: "Any" };
export const THIS_WEBVIEW: ListenTarget = { kind: "Webview", label: "main" };

/** Subscribes to a native event; resolves to the function that unsubscribes. */
export async function listen<T = Json>(
  event: string,
  cb: (e: ShellEvent<T>) => void,
  target: ListenTarget = ANY_SOURCE,
): Promise<() => Promise<void>> {
  const handlerId = nextHandlerId++;
  listeners.set(handlerId, cb as EventHandler);
  let eventId: number;
  try {
    eventId = await invoke<number>("plugin:event|listen", { event, target, handler: handlerId });
  } catch (e) {
    listeners.delete(handlerId);
    throw e;
  }
  return async () => {
    listeners.delete(handlerId);
    await invoke("plugin:event|unlisten", { event, eventId });
  };
}

const MAIN = { label: "main" };
export const appWindow = {
  minimize: () => invoke("plugin:window|minimize", MAIN),
  close: () => invoke("plugin:window|close", MAIN),
  hide: () => invoke("plugin:window|hide", MAIN),
  show: () => invoke("plugin:window|show", MAIN),
  startDragging: () => invoke("plugin:window|start_dragging", MAIN),
  toggleMaximize: () => invoke("plugin:window|internal_toggle_maximize", MAIN),
};

export interface DialogFilter {
  name: string;
  extensions: string[];
}
export interface OpenDialogOptions {
  directory?: boolean;
  multiple?: boolean;
  filters?: DialogFilter[];
  title?: string;
}
export function openDialog(options: OpenDialogOptions): Promise<string | string[] | null> {
  return invoke<string | string[] | null>("plugin:dialog|open", { options });
}

/** The shell replaces window.confirm by one that answers asynchronously. */
export async function confirmBox(message: string): Promise<boolean> {
  return Boolean(await (window.confirm(message) as unknown as Promise<boolean> | boolean));
}

export const autostart = {
  isEnabled: () => invoke<boolean>("plugin:autostart|is_enabled"),
  enable: () => invoke<void>("plugin:autostart|enable"),
  disable: () => invoke<void>("plugin:autostart|disable"),
};

export const getVersion = () => invoke<string>("plugin:app|version");
export const relaunch = () => invoke<void>("plugin:process|restart");

export interface Update {
  version: string;
  rid?: number;
  currentVersion?: string;
  date?: string;
  body?: string;
}
export const updater = {
  check: () => invoke<Update | null>("plugin:updater|check"),
  // The update's handle, when the check gave one, names what to install.
  downloadAndInstall: (update: Update) =>
    invoke<void>("plugin:updater|download_and_install", update.rid !== undefined ? { rid: update.rid } : {}),
};

export interface DragPayload {
  paths?: string[];
  position?: { x: number; y: number };
}
export const DRAG_ENTER = "tessvane://drag-enter";
export const DRAG_OVER = "tessvane://drag-over";
export const DRAG_LEAVE = "tessvane://drag-leave";
export const DRAG_DROP = "tessvane://drag-drop";
