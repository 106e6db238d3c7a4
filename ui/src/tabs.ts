// The two tabs; opening the Convert tab re-checks the tools every time.
import { checkTools } from "./convert-tab";
import { byId } from "./dom";

const PAIRS = [
  ["tab-btn-server", "tab-server"],
  ["tab-btn-convert", "tab-convert"],
] as const;

export function selectTab(panelId: string): void {
  for (const [buttonId, id] of PAIRS) {
    byId(buttonId).classList.toggle("active", id === panelId);
    byId(id).hidden = id !== panelId;
  }
}

export function initTabs(): void {
  byId("tab-btn-server").addEventListener("click", () => selectTab("tab-server"));
  byId("tab-btn-convert").addEventListener("click", () => {
    selectTab("tab-convert");
    void checkTools();
  });
}
