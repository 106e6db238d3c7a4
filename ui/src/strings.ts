// Every text of the page that more than one place may show, in one table.
// Keys without a text belong to the native side (tray) or are retired.
export const STRINGS = {
  APP_TITLE: "Tessvane Desktop",
  LABEL_DEVICE_NAME: "Device Name:",
  TOOLTIP_EDIT_NAME: "Click to edit device name",
  STATUS_IDLE: "Searching for Quillory on local Wi-Fi...",
  STATUS_CONNECTED: "Connected to Meta Quest 3",
  STATUS_STREAMING: "",
  TOGGLE_AUTOSTART: "Start on System Startup",
  TOOLTIP_AUTOSTART: "Automatically launch Tessvane minimized in tray when OS starts",
  TOOLTIP_AUTOSTART_MAC: "Automatically launch Tessvane to the menu bar when your Mac starts",
  DROP_ZONE_PRIMARY: "Drag & Drop Video Folders Here",
  DROP_ZONE_SECONDARY: "— or click to browse —",
  BTN_ADD_FOLDER: "+ Add Folder",
  SECTION_SHARED_LIBRARIES: "SHARED MEDIA LIBRARIES",
  LABEL_VIDEO_COUNT_SINGULAR: "{count} Video",
  LABEL_VIDEO_COUNT_PLURAL: "{count} Videos",
  TOGGLE_ENABLED: "Enabled",
  TOGGLE_DISABLED: "Disabled",
  BTN_REMOVE_FOLDER: "Remove",
  CONFIRM_REMOVE_FOLDER: "Are you sure you want to unshare this folder?",
  LABEL_LUMETIDE_TITLE: "",
  LABEL_LUMETIDE_ACTIVE: "",
  LABEL_NETWORK_HEALTH: "",
  LABEL_NETWORK_READY: "Ready on {ip}:{port}",
  LABEL_HEADSET_NONE: "Headset: Disconnected",
  LABEL_HEADSET_CONNECTED: "Headset: Meta Quest 3 ({ip})",
  LABEL_BITRATE: "",
  LABEL_APP_VERSION: "v{version}",
  STATUS_UPDATE_AVAILABLE: "Update v{version} available — Click to update",
  STATUS_UPDATE_DOWNLOADING: "Downloading update v{version}…",
  STATUS_UPDATE_READY: "Update v{version} ready — Click to restart",
  STATUS_UPDATE_FAILED: "Update failed — try again later",
  TRAY_OPEN: "",
  TRAY_PAUSE: "",
  TRAY_RESUME: "",
  TRAY_EXIT: "",
} as const;

export type StringKey = keyof typeof STRINGS;

export type TemplateValues = Record<string, string | number | boolean | null | undefined>;

/** Fills {name} placeholders; unknown or null names become empty. The result is plain text. */
export function fillTemplate(text: string, values: TemplateValues): string {
  return text.replace(/\{([A-Za-z0-9_]+)\}/g, (_match, name: string) => {
    const v = Object.prototype.hasOwnProperty.call(values, name) ? values[name] : undefined;
    return v === null || v === undefined ? "" : String(v);
  });
}
