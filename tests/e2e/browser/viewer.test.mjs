// The viewer page in headless Chromium: served by the real service binary, talking to it and to the
// OBS stand-in with the trained model; and against a scripted WebSocket peer that sends hostile
// data, to show that the page treats the wire as text.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { once } from "node:events";
import { mkdir, mkdtemp, rm, stat, symlink, writeFile } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { freePort } from "../../support/free_port.mjs";

const sourceDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../..");
const buildDir = process.env.TDS_BUILD_DIR ?? path.join(sourceDir, "build");
const serverBinary = path.join(buildDir, "src/text_detection_server/text_detection_server");
const obsSimBinary = path.join(buildDir, "obs_sim/obs-sim");
const modelFile = process.env.TDS_MODEL_FILE ?? path.join(sourceDir, "models/tarnuv5n.onnx");
const screenshotFile = path.join(sourceDir, "docs/images/viewer.png");

// A 2x2 PNG, for pictures whose content does not matter.
const TINY_PNG =
  "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAFElEQVR4nGP4z8DAAMIM/////w8AH+4F+7C4l8kAAAAASUVORK5CYII=";

const OBS_START_TIMEOUT = 60_000;
const FIRST_CARD_TIMEOUT = 90_000;

// A working directory laid out like a portable OBS install, with the stand-in as OBS and the model.
async function makeWorkDir(obsPort, password) {
  const work = await mkdtemp(path.join(os.tmpdir(), "tds-viewer-"));
  await mkdir(path.join(work, "obs/bin/64bit"), { recursive: true });
  await mkdir(path.join(work, "obs/config/obs-studio"), { recursive: true });
  await symlink(obsSimBinary, path.join(work, "obs/bin/64bit/obs64.exe"));
  await symlink(modelFile, path.join(work, "tarnuv5n.onnx"));
  await writeFile(
    path.join(work, "obs/config/obs-studio/global.ini"),
    `[OBSWebSocket]\nServerEnabled=true\nServerPort=${obsPort}\nAuthRequired=true\n` +
      `ServerPassword=${password}\n`,
  );
  return work;
}

// Starts the service and resolves once its port answers HTTP.
async function startService(work, port, obsPort) {
  const env = { ...process.env, OBS_SIM_STARTUP_DELAY: "0" };
  delete env.OBS_PASSWORD;
  const child = spawn(serverBinary, ["--port", String(port), "--obs-port", String(obsPort)], {
    cwd: work,
    env,
    stdio: ["ignore", "pipe", "pipe"],
  });
  const output = [];
  child.stdout.on("data", (chunk) => output.push(chunk.toString()));
  child.stderr.on("data", (chunk) => output.push(chunk.toString()));
  const deadline = Date.now() + 30_000;
  while (Date.now() < deadline) {
    if (child.exitCode !== null) break;
    try {
      await fetch(`http://127.0.0.1:${port}/`);
      return { child, output };
    } catch {
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  }
  child.kill("SIGKILL");
  throw new Error(`the service did not come up on port ${port}:\n${output.join("")}`);
}

async function stopService(service) {
  if (!service || service.child.exitCode !== null) return;
  const exited = once(service.child, "exit");
  service.child.kill("SIGTERM");
  const timer = setTimeout(() => service.child.kill("SIGKILL"), 10_000);
  await exited;
  clearTimeout(timer);
}

async function launchBrowser(profileDir) {
  return chromium.launchPersistentContext(profileDir, {
    executablePath: "/usr/bin/chromium",
    headless: true,
    viewport: { width: 1280, height: 800 },
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
}

// A service with the stand-in in a fresh work directory and a browser, for one describe block;
// `onBrowser` may hook the browser before the tests run.
function serviceWithBrowser(onBrowser = () => {}) {
  const env = {};
  before(async () => {
    for (const file of [serverBinary, obsSimBinary]) await stat(file);
    env.port = await freePort();
    const obsPort = await freePort();
    env.work = await makeWorkDir(obsPort, "viewer-test-password");
    env.service = await startService(env.work, env.port, obsPort);
    env.profileDir = await mkdtemp(path.join(os.tmpdir(), "tds-viewer-chromium-"));
    env.browser = await launchBrowser(env.profileDir);
    onBrowser(env.browser);
  });
  after(async () => {
    await env.browser?.close();
    await stopService(env.service);
    if (env.profileDir) await rm(env.profileDir, { recursive: true, force: true });
    if (env.work) await rm(env.work, { recursive: true, force: true });
  });
  return env;
}

describe("viewer page", () => {
  const pageErrors = [];
  const env = serviceWithBrowser((browser) =>
    browser.on("page", (page) => page.on("pageerror", (error) => pageErrors.push(error.message))),
  );

  test("shows wire strings as text and only image data URLs as pictures", { timeout: 60_000 }, async () => {
    const page = await env.browser.newPage();
    const hostile = '<img src=x onerror="document.title=\'pwned\'">:Evil<b>Class</b>:evil.exe';
    const novel = "Caf\u00e9 Novel#3A Chapter 1:VNWindow:novel.exe";
    const requests = [];
    let peer;
    await page.routeWebSocket(`ws://127.0.0.1:${env.port}/`, (ws) => {
      peer = ws;
      const send = (type, name, data = {}) => ws.send(JSON.stringify({ type, name, data }));
      ws.onMessage((text) => {
        const message = JSON.parse(text);
        requests.push(message);
        const answers = {
          select_window: {},
          start_detector: {},
          // The first screenshot is not a data URL and must not be shown; later ones are.
          get_screenshot: {
            screenshot: requests.filter((r) => r.name === "get_screenshot").length === 1
              ? "https://example.invalid/shot.png"
              : TINY_PNG,
          },
        };
        send("response", message.name, answers[message.name]);
      });
      send("event", "started");
      send("event", "windows_updated", { windows: [hostile, novel] });
    });
    const send = (type, name, data = {}) => peer.send(JSON.stringify({ type, name, data }));

    await page.goto(`http://127.0.0.1:${env.port}/`);
    const title = await page.title();
    const rows = page.locator("#windows li");
    await rows.nth(1).waitFor();
    assert.deepEqual(await rows.locator(".window-title").allTextContents(), [
      '<img src=x onerror="document.title=\'pwned\'">',
      "Caf\u00e9 Novel: Chapter 1",
    ]);
    assert.equal(await rows.nth(0).locator(".window-program").textContent(), "evil.exe · Evil<b>Class</b>");
    assert.equal(await page.locator("#windows img, #windows b").count(), 0);

    await page.getByRole("button", { name: "Select Caf\u00e9 Novel: Chapter 1" }).click();
    await page.locator("#windows li[aria-current=true]").waitFor();
    // Its screenshot request has been answered once the button to take another is enabled again.
    await page.locator("#take-screenshot:enabled").waitFor();
    assert.equal(await page.locator("#screenshot-image").isVisible(), false);
    assert.deepEqual(requests.slice(0, 2), [
      { type: "request", name: "select_window", data: { window: novel } },
      { type: "request", name: "get_screenshot" },
    ]);

    await page.getByRole("button", { name: "Take screenshot" }).click();
    await page.locator("#screenshot-image:visible").waitFor();
    assert.equal(await page.locator("#screenshot-image").getAttribute("src"), TINY_PNG);

    await page.getByRole("button", { name: "Start detector" }).click();
    await page.locator("#detector-state[data-state=running]").waitFor();
    const crop = (n) => `${TINY_PNG}#crop${n}`;
    send("event", "text_detected", { images: ["javascript:alert(1)"], screenshot: TINY_PNG });
    send("event", "text_detected", { images: [crop(1)], screenshot: "http://example.invalid/f.png" });
    send("event", "text_detected", { images: [crop(2)], screenshot: TINY_PNG });
    // Events are handled in order: once the last one has its card, the others have been handled.
    await page.locator(`.card .crop[src="${crop(2)}"]`).waitFor();
    assert.equal(await page.locator(".card").count(), 2);
    assert.deepEqual(await page.locator(".card .crop").evaluateAll((images) => images.map((i) => i.src)), [
      crop(2),
      crop(1),
    ]);
    assert.deepEqual(await page.locator(".card .frame").evaluateAll((images) => images.map((i) => i.src)), [
      TINY_PNG,
    ]);
    const srcs = await page.locator("img[src]").evaluateAll((images) => images.map((i) => i.getAttribute("src")));
    assert.ok(srcs.every((src) => src.startsWith("data:image/")), srcs.join("\n"));
    assert.equal(await page.title(), title);
    await page.close();
  });

  test("lists windows, shows the selected window and cards of detected text", { timeout: 240_000 }, async () => {
    await stat(modelFile);
    const page = await env.browser.newPage();
    try {
      await detectOnRealService(page, env.port);
    } catch (error) {
      // What the page and the service said, to tell a page fault from a service or model fault.
      const eventLog = await page.locator("#log").innerText().catch(() => "(none)");
      error.message += `\n--- event log, newest first ---\n${eventLog}`;
      error.message += `\n--- service output ---\n${env.service.output.join("").slice(-4000)}`;
      throw error;
    }
    assert.deepEqual(pageErrors, []);
    await page.close();
  });
});

// The service serves one client at a time: a second page is told so, and is served once the first
// has left.
describe("viewer page while another client is connected", () => {
  const env = serviceWithBrowser();

  test("says another client is connected, and connects once it has left", { timeout: 180_000 }, async () => {
    const first = await env.browser.newPage();
    await first.goto(`http://127.0.0.1:${env.port}/`);
    await first.locator("#status[data-state=ready]").waitFor({ timeout: OBS_START_TIMEOUT });

    const second = await env.browser.newPage();
    await second.goto(`http://127.0.0.1:${env.port}/`);
    const status = second.locator("#status");
    await second.locator("#status[data-state=busy]").waitFor({ timeout: 30_000 });
    assert.equal(await status.textContent(), "Another client is connected to the service; try again when it has left.");
    assert.equal(await second.locator("#reconnect").isVisible(), true);
    assert.equal(await first.locator("#status").getAttribute("data-state"), "ready");

    await first.close();
    // The first connection's teardown may still be running: until it is done, trying again is
    // refused the same way.
    const deadline = Date.now() + 60_000;
    for (;;) {
      await second.getByRole("button", { name: "Reconnect" }).click();
      await second.locator("#status[data-state=ready], #status[data-state=busy]").waitFor({ timeout: OBS_START_TIMEOUT });
      if ((await status.getAttribute("data-state")) === "ready") break;
      assert.ok(Date.now() < deadline, "the second page was never served");
      await new Promise((resolve) => setTimeout(resolve, 200));
    }
    await second.close();
  });
});

// Lists the windows, selects the visual novel, and waits for a card of detected text.
async function detectOnRealService(page, port) {
  const response = await page.goto(`http://127.0.0.1:${port}/`);
  assert.equal(response.status(), 200);
  assert.match(response.headers()["content-type"], /^text\/html/);

  await page.locator("#status[data-state=ready]").waitFor({ timeout: OBS_START_TIMEOUT });
  const rows = page.locator("#windows li");
  await rows.first().waitFor({ timeout: 30_000 });
  // The stand-in's built-in desktop: "Starry Sea" is a visual novel that types dialogues.
  const novel = rows.filter({ hasText: "Starry Sea" }).first();
  await novel.getByRole("button").click();
  await page.locator("#windows li[aria-current=true]").waitFor({ timeout: 30_000 });
  const screenshot = page.locator("#screenshot-image");
  await screenshot.waitFor({ state: "visible", timeout: 30_000 });
  assert.match(await screenshot.getAttribute("src"), /^data:image\//);
  assert.ok(await screenshot.evaluate((image) => image.decode().then(() => image.naturalWidth > 0)));

  await page.getByRole("button", { name: "Start detector" }).click();
  const card = page.locator(".card").first();
  // A connection that ends meanwhile will bring no card: stop waiting then.
  await page.locator(".card, #status[data-state=closed]").first().waitFor({ timeout: FIRST_CARD_TIMEOUT });
  assert.equal(await page.locator("#status").getAttribute("data-state"), "ready", "the connection ended");
  const crop = card.locator(".crop");
  const frame = card.locator(".frame");
  assert.match(await crop.getAttribute("src"), /^data:image\//);
  assert.match(await frame.getAttribute("src"), /^data:image\//);
  const [cropSize, frameSize] = await Promise.all(
    [crop, frame].map((image) =>
      image.evaluate((i) => i.decode().then(() => [i.naturalWidth, i.naturalHeight])),
    ),
  );
  // The crop is the dialogue box: a part of the full frame, drawn larger than the frame's thumbnail.
  assert.ok(cropSize[0] > 0 && cropSize[0] <= frameSize[0] && cropSize[1] < frameSize[1], `${cropSize} in ${frameSize}`);
  const [cropBox, frameBox] = await Promise.all([crop.boundingBox(), frame.boundingBox()]);
  assert.ok(cropBox.width > frameBox.width);
  assert.match(await card.locator("time").textContent(), /^\d\d:\d\d:\d\d$/);

  if (process.env.TDS_SAVE_SCREENSHOT === "1") {
    // A second card, if one comes soon, shows the order of the list.
    await page.locator(".card").nth(1).waitFor({ timeout: 30_000 }).catch(() => {});
    await mkdir(path.dirname(screenshotFile), { recursive: true });
    await page.screenshot({ path: screenshotFile, fullPage: true });
  }

  await page.getByRole("button", { name: "Stop detector" }).click();
  await page.locator("#detector-state[data-state=stopped]").waitFor({ timeout: 30_000 });
}
