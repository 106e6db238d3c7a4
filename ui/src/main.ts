// Start-up: wire the page, then read the native state step by step.
import "./styles.css";
import { checkTools, initConvertTab, initSetupBox } from "./convert-tab";
import { byId } from "./dom";
import {
  initAutostartSwitch,
  initFirewallBanner,
  initFooterVersion,
  initReleaseNotes,
  initSupportLinks,
  initUpdateNotice,
} from "./notices";
import { isMac } from "./platform";
import { initAddFolders, initDeviceNameEditing, refreshState, startPolling } from "./server-tab";
import { STRINGS } from "./strings";
import { initTabs } from "./tabs";
import { initWindowButtons } from "./window-buttons";

function setStaticTexts(): void {
  byId("app-title").textContent = STRINGS.APP_TITLE;
  byId("lbl-device").textContent = STRINGS.LABEL_DEVICE_NAME;
  byId("device-name").title = STRINGS.TOOLTIP_EDIT_NAME;
  byId("edit-name").title = STRINGS.TOOLTIP_EDIT_NAME;
  byId("lumetide-title").textContent = "Quillory Connection";
  document.body.classList.toggle("mac", isMac);
  byId("autostart-label").textContent = STRINGS.TOGGLE_AUTOSTART;
  byId("autostart-hint").textContent = isMac ? STRINGS.TOOLTIP_AUTOSTART_MAC : STRINGS.TOOLTIP_AUTOSTART;
  byId("dz-primary").textContent = STRINGS.DROP_ZONE_PRIMARY;
  byId("dz-secondary").textContent = STRINGS.DROP_ZONE_SECONDARY;
  byId("btn-add").textContent = STRINGS.BTN_ADD_FOLDER;
  byId("section-title").textContent = STRINGS.SECTION_SHARED_LIBRARIES;
}

async function start(): Promise<void> {
  setStaticTexts();
  initTabs();
  initConvertTab();
  initSetupBox();
  void checkTools();
  initSupportLinks();
  initDeviceNameEditing();
  initAddFolders();
  initWindowButtons();

  await initAutostartSwitch();
  await initFooterVersion();
  await initReleaseNotes();
  await initFirewallBanner();
  await refreshState();

  startPolling();
  void initUpdateNotice();
}

window.addEventListener("DOMContentLoaded", () => {
  start().catch((e) => console.error("start-up", e));
});
