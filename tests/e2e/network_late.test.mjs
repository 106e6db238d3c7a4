// A PC whose network comes up after the program started (started at login
// before the Wi-Fi connects): the real program, in its private namespace with
// only loopback, finds the address of an adapter added later. The window, the
// beacon and the SSDP answer name it within 15 s.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import dgram from "node:dgram";
import { once } from "node:events";
import { waitFor } from "./lib/session.mjs";
import { waitText, startPageSession } from "./lib/page_support.mjs";

const GROUP = "239.255.255.250";
const ADDRESS = "10.77.0.1";
const WITHIN_MS = 15000;
let app;

before(async () => {
  app = await startPageSession();
});
after(async () => app && (await app.quit()));

// An adapter with an address and a default route. Both ends of the pair stay
// in this namespace, so nothing sent through it can leave.
function addAdapter() {
  const ip = (...args) => execFileSync("ip", args, { stdio: "inherit" });
  ip("link", "add", "tv-lan", "type", "veth", "peer", "name", "tv-lan-peer");
  ip("addr", "add", `${ADDRESS}/24`, "brd", "+", "dev", "tv-lan");
  ip("link", "set", "tv-lan", "up");
  ip("link", "set", "tv-lan-peer", "up");
  ip("route", "add", "default", "via", "10.77.0.2", "dev", "tv-lan");
}

// Resolves with the first datagram text that `wanted` accepts, or null when `deadline` (ms since 1970) passes.
function watch(socket, wanted, deadline) {
  return new Promise((resolve) => {
    const timer = setTimeout(() => resolve(null), Math.max(0, deadline - Date.now()));
    socket.on("message", (bytes) => {
      const text = bytes.toString("utf8");
      if (wanted(text)) {
        clearTimeout(timer);
        resolve(text);
      }
    });
  });
}

test("an adapter added after the start is found by the window, the beacon and SSDP within 15 s", async () => {
  const first = await app.invoke("get_state");
  assert.equal(first.ip, "127.0.0.1");
  await waitText(app.driver, "foot-network", `Ready on 127.0.0.1:${first.port}`);

  addAdapter();
  const deadline = Date.now() + WITHIN_MS;
  const beacon = dgram.createSocket({ type: "udp4", reuseAddr: true });
  const searcher = dgram.createSocket("udp4");
  try {
    beacon.bind(54321);
    await once(beacon, "listening");
    beacon.addMembership(GROUP);
    const beaconSeen = watch(beacon, (text) => {
      try {
        return JSON.parse(text).ip === ADDRESS;
      } catch {
        return false;
      }
    }, deadline);

    searcher.bind(0);
    await once(searcher, "listening");
    const location = `LOCATION: http://${ADDRESS}:${first.port}/description.xml\r\n`;
    const answered = watch(searcher, (text) => text.includes(location), deadline);
    // The responder sets up again every few seconds until the group can be joined.
    const search = Buffer.from("M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\n" +
      "MAN: \"ssdp:discover\"\r\nMX: 1\r\nST: ssdp:all\r\n\r\n");
    let found = null;
    answered.then((text) => { found = text; });
    while (found === null && Date.now() < deadline) {
      searcher.send(search, 1900, GROUP);
      await new Promise((r) => setTimeout(r, 500));
    }

    assert.ok(await beaconSeen, `no beacon carried ${ADDRESS}`);
    assert.ok(await answered, `no SSDP answer located the device at ${ADDRESS}`);
    await waitFor("the new address in the state", async () => (await app.invoke("get_state")).ip === ADDRESS,
      { timeoutMs: Math.max(1000, deadline - Date.now()) });
    await waitText(app.driver, "foot-network", `Ready on ${ADDRESS}:${first.port}`);
  } finally {
    beacon.close();
    searcher.close();
  }
});
