#!/usr/bin/env node
// Records a web visual-novel engine playing one of our scripts in Chromium under Xvfb: the screen
// as a lossless video (ffmpeg's x11grab, frame times from the wall clock) and the page's own report
// of where its boxes and drawn glyphs are (reporter.js), in the form tools/web_vn/label.py reads;
// the page gets varied.js too, for a training plan's varied menus and pages.
//
//   record.mjs --engine narraleaf --plan PLAN.json [--fps 30] --out DIR/NAME
//
// writes NAME.mkv, NAME.report.jsonl and NAME.engine.log. The engine's page is
// ENGINE/page/index.html, bundled by `npm run build` in ENGINE if it has a build (after `npm ci`
// there: tools/web_vn/setup.sh); it plays the plan (plan.py) that it finds in window.tdsPlan and
// sets window.tdsEnded when it has ended. A choice menu on screen for 1.2 s gets a click on one of
// its buttons, as a player would.
import { spawn, spawnSync } from "node:child_process";
import { appendFileSync, existsSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { parseArgs } from "node:util";
import { chromium } from "playwright-core";

const here = path.dirname(fileURLToPath(import.meta.url));
const { values: args } = parseArgs({
  options: {
    engine: { type: "string" },
    plan: { type: "string" },
    fps: { type: "string", default: "30" },
    out: { type: "string" },
    "time-limit": { type: "string", default: "600" },
  },
});
if (!args.engine || !args.plan || !args.out) {
  console.error("usage: record.mjs --engine NAME --plan FILE [--fps 30] --out PREFIX");
  process.exit(2);
}
// no plan holds the screen still this long: a game that does has stalled
const STALL_MS = 45000;
const WIDTH = 1280;
const HEIGHT = 720;
const engineDir = path.join(here, args.engine);
const page = path.join(engineDir, "page/index.html");
if (!existsSync(page)) throw new Error(`no engine page at ${page}`);
if (!existsSync(path.join(engineDir, "node_modules")))
  throw new Error(`run npm ci in ${engineDir} first (outside any network namespace)`);
if (JSON.parse(readFileSync(path.join(engineDir, "package.json"), "utf8")).scripts?.build) {
  const build = spawnSync("npm", ["run", "--silent", "build"], { cwd: engineDir, stdio: "inherit" });
  if (build.status !== 0) throw new Error(`the build of ${args.engine} failed`);
}

const plan = JSON.parse(readFileSync(args.plan, "utf8"));
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function freeDisplay() {
  for (let n = 141; n < 200; n++)
    if (!existsSync(`/tmp/.X11-unix/X${n}`) && !existsSync(`/tmp/.X${n}-lock`)) return n;
  throw new Error("no free X display number");
}

const children = [];
function start(command, argv, options = {}) {
  const child = spawn(command, argv, { stdio: ["pipe", "ignore", "inherit"], ...options });
  children.push(child);
  return child;
}

const report = `${args.out}.report.jsonl`;
const capture = `${args.out}.mkv`;
for (const f of [report, capture]) rmSync(f, { force: true });
writeFileSync(`${args.out}.engine.log`, "");

const number = freeDisplay();
const display = `:${number}`;
start("Xvfb", [display, "-screen", "0", `${WIDTH}x${HEIGHT}x24`, "-nolisten", "tcp"], { stdio: "ignore" });
for (let i = 0; i < 100 && !existsSync(`/tmp/.X11-unix/X${number}`); i++) await sleep(50);
const env = { ...process.env, DISPLAY: display };

let browser, grab;
try {
  browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    headless: false,
    env,
    ignoreDefaultArgs: ["--enable-automation"],
    args: [
      `--window-size=${WIDTH},${HEIGHT}`,
      "--window-position=0,0",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--allow-file-access-from-files",
      "--autoplay-policy=no-user-gesture-required",
      ...(process.getuid?.() === 0 ? ["--no-sandbox"] : []),
    ],
  });
  const context = await browser.newContext({ viewport: null });
  const tab = await context.newPage();
  // the window full screen, without the browser's bars, as a player's game window
  const cdp = await context.newCDPSession(tab);
  const { windowId } = await cdp.send("Browser.getWindowForTarget");
  await cdp.send("Browser.setWindowBounds", { windowId, bounds: { windowState: "fullscreen" } });
  await sleep(5000); // the browser's notice about leaving full screen has gone by then
  tab.on("console", (m) => appendFileSync(`${args.out}.engine.log`, `${m.type()}: ${m.text()}\n`));
  tab.on("pageerror", (e) => appendFileSync(`${args.out}.engine.log`, `error: ${e.stack ?? e}\n`));
  let latest = null, lastReport = Date.now();
  await tab.exposeFunction("tdsReport", (line) => {
    appendFileSync(report, line + "\n");
    latest = JSON.parse(line);
    lastReport = Date.now();
  });
  await tab.addInitScript({ content: `window.tdsPlan = ${JSON.stringify(plan)};` });
  for (const script of ["reporter.js", "varied.js"])
    await tab.addInitScript({ content: readFileSync(path.join(here, script), "utf8") });

  grab = start("ffmpeg", [
    "-loglevel", "error", "-y", "-f", "x11grab", "-draw_mouse", "0", "-framerate", args.fps,
    "-video_size", `${WIDTH}x${HEIGHT}`, "-i", `${display}.0+0,0`, "-copyts",
    "-c:v", "libx264rgb", "-qp", "0", "-preset", "ultrafast", capture,
  ], { env });
  await sleep(500);
  await tab.goto(`file://${page}`);

  const deadline = Date.now() + Number(args["time-limit"]) * 1000;
  let menuSince = null, menusDone = 0;
  while (!(await tab.evaluate(() => window.tdsEnded === true))) {
    if (Date.now() > deadline) throw new Error("the game did not end in time");
    if (Date.now() - lastReport > STALL_MS) throw new Error(`nothing changed on screen for ${STALL_MS / 1000} s`);
    const choices = (latest?.objects ?? []).filter((o) => o.role === "choice" && o.kind === "box");
    if (choices.length === 0) menuSince = null;
    else if (menuSince === null) menuSince = Date.now();
    else if (Date.now() - menuSince > 1200) {
      const [x, y, w, h] = choices[(plan.seed + menusDone) % choices.length].rect;
      await tab.mouse.click(x + w / 2, y + h / 2);
      await tab.mouse.move(WIDTH - 1, HEIGHT - 1);
      menusDone++;
      menuSince = null;
    }
    await sleep(100);
  }
  await sleep(1500);
} finally {
  if (grab) {
    grab.stdin.end("q");
    await new Promise((resolve) => grab.once("exit", resolve));
  }
  await browser?.close();
  for (const child of children.reverse()) if (child.exitCode === null) child.kill();
}
console.log(`${args.out}: recorded`);
