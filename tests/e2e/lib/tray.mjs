// Reaches the tray menu the program exports on the session bus (dbusmenu), as
// a tray host would, and clicks its items.
import { execFileSync, spawn } from "node:child_process";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));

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

/**
 * Clicks the item with this label, as the tray host does. The click is
 * answered even by an item that ends the program.
 */
export function clickTrayItem(menu, label) {
  const item = trayMenuItems(menu).find((i) => i.label === label);
  if (!item) throw new Error(`no tray item "${label}"`);
  gdbus("--dest", menu.dest, "--object-path", menu.path, "--method",
    "com.canonical.dbusmenu.Event", String(item.id), "clicked", "<0>", "0");
}

/**
 * Returns once the program has seen every change of bus names so far (a tray
 * host leaving): the bus sends a name's change to the program before the
 * answer to a later call, and the program handles both on its main loop, in
 * the order they came.
 */
export async function programSeesBusNames(pid, name, { timeoutMs = 30000 } = {}) {
  const owned = () => /\(true,\)/.test(gdbus("--dest", "org.freedesktop.DBus", "--object-path",
    "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner", name));
  const end = Date.now() + timeoutMs;
  while (owned()) {
    if (Date.now() > end) throw new Error(`${name} still has an owner`);
    await new Promise((r) => setTimeout(r, 100));
  }
  const menu = findTrayMenu(pid);
  if (!menu) throw new Error("the program's tray menu is not on the bus");
  trayMenuItems(menu);
}

/**
 * Starts a stand-in tray host (lib/sni_watcher.py): it owns the status-notifier
 * watcher name on the session bus until stop(). registered() resolves once a
 * tray item has registered with it.
 */
export async function startTrayHost() {
  const child = spawn("/usr/bin/python3", [join(here, "sni_watcher.py")], { stdio: ["ignore", "pipe", "inherit"] });
  const exited = new Promise((resolve) => child.once("exit", resolve));
  let output = "";
  child.stdout.on("data", (d) => { output += d; });
  await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error("the tray host did not start")), 30000);
    child.stdout.on("data", () => {
      if (output.includes("ready")) { clearTimeout(timer); resolve(); }
    });
    child.once("error", (e) => { clearTimeout(timer); reject(e); });
    child.once("exit", () => { clearTimeout(timer); reject(new Error("the tray host ended before owning its name")); });
  });
  return {
    registered: ({ timeoutMs = 30000 } = {}) => new Promise((resolve, reject) => {
      const check = () => {
        if (!/^registered /m.test(output)) return false;
        clearTimeout(timer);
        child.stdout.off("data", check);
        resolve();
        return true;
      };
      const timer = setTimeout(() => {
        child.stdout.off("data", check);
        reject(new Error("no tray item registered with the tray host"));
      }, timeoutMs);
      if (!check()) child.stdout.on("data", check);
    }),
    stop: async () => {
      if (child.exitCode === null && child.signalCode === null) {
        child.kill("SIGTERM");
        await exited;
      }
    },
  };
}
