// The page draws its own frame: window buttons and the drag region.
import { byId } from "./dom";
import { appWindow } from "./shell";

function ignore(p: Promise<unknown>): void {
  p.catch(() => {});
}

export function initWindowButtons(): void {
  byId("btn-min").addEventListener("click", () => ignore(appWindow.minimize()));
  byId("mac-min").addEventListener("click", () => ignore(appWindow.minimize()));
  byId("btn-close").addEventListener("click", () => ignore(appWindow.close()));
  byId("mac-close").addEventListener("click", () => ignore(appWindow.close()));

  // Press on the title bar or brand block (not on a control) moves the window.
  document.addEventListener("mousedown", (e) => {
    if (e.button !== 0) return;
    const target = e.target as Element | null;
    if (!target?.closest("[data-drag-region]")) return;
    if (target.closest("button, input, select, [data-no-drag]")) return;
    e.preventDefault();
    if (e.detail === 2) ignore(appWindow.toggleMaximize());
    else ignore(appWindow.startDragging());
  });
}
