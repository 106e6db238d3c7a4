// Reaches the tray menu the program exports on the session bus (dbusmenu), as
// a tray host would, and clicks its items.
import { execFileSync } from "node:child_process";

const gdbus = (...args) => execFileSync("gdbus", ["call", "--session", ...args], { encoding: "utf8" });

function busNameOfPid(pid) {
  const names = gdbus("--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
    "--method", "org.freedesktop.DBus.ListNames").match(/':[0-9.]+'/g) ?? [];
  for (const quoted of names) {
    const name = quoted.slice(1, -1);
    try {
      const out = gdbus("--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
        "--method", "org.freedesktop.DBus.GetConnectionUnixProcessID", name);
      if (Number(out.match(/uint32 (\d+)/)?.[1]) === pid) return name;
    } catch {}
  }
  return null;
}

function introspectChildren(dest, path) {
  const xml = gdbus("--dest", dest, "--object-path", path, "--method",
    "org.freedesktop.DBus.Introspectable.Introspect");
  return [...xml.matchAll(/<node name=\\?"([^"\\]+)\\?"/g)].map((m) => m[1]);
}

/** Finds the program's exported menu: { dest, path } or null. */
export function findTrayMenu(pid) {
  const dest = busNameOfPid(pid);
  if (!dest) return null;
  const root = "/org/ayatana/NotificationItem";
  for (const child of introspectChildren(dest, root)) {
    const path = `${root}/${child}/Menu`;
    try {
      introspectChildren(dest, path);
      return { dest, path };
    } catch {}
  }
  return null;
}

/** The menu's items as [{ id, label }] in order. */
export function trayMenuItems(menu) {
  const layout = gdbus("--dest", menu.dest, "--object-path", menu.path, "--method",
    "com.canonical.dbusmenu.GetLayout", "--", "0", "-1", "[]");
  return [...layout.matchAll(/\((\d+), \{[^}]*'label': <'([^']*)'>/g)]
    .map((m) => ({ id: Number(m[1]), label: m[2] }))
    .filter((item) => item.label !== "");
}

/** Clicks the item with this label, as the tray host does. */
export function clickTrayItem(menu, label) {
  const item = trayMenuItems(menu).find((i) => i.label === label);
  if (!item) throw new Error(`no tray item "${label}"`);
  gdbus("--dest", menu.dest, "--object-path", menu.path, "--method",
    "com.canonical.dbusmenu.Event", String(item.id), "clicked", "<0>", "0");
}
