// Drives obs-sim with obs-websocket-js, an independent obs-websocket 5 client, and checks its
// answers. Usage: node conformance.mjs OBS_SIM_BINARY
// Exits 0 when every check passes, 1 on a failure, 77 when node_modules is missing.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { freePort } from '../../support/free_port.mjs';

const SKIP = 77;
const here = path.dirname(fileURLToPath(import.meta.url));
if (!fs.existsSync(path.join(here, 'node_modules', 'obs-websocket-js'))) {
  console.log(`SKIP: ${here}/node_modules is missing; run "npm ci" there first`);
  process.exit(SKIP);
}
const { default: OBSWebSocket, OBSWebSocketError } = await import('obs-websocket-js/json');

const binary = process.argv[2];
if (!binary) {
  console.error('usage: node conformance.mjs OBS_SIM_BINARY');
  process.exit(2);
}

const PASSWORD = 'conformance pässword';
const VN = 'Visual: Novel';
const VN_ID = 'Visual#3A Novel:VNWindow:vn.exe';
const LATE_ID = 'Late Window:LateClass:late.exe';


// WORK/obs/bin/64bit/obs64.exe, WORK/obs/config/obs-studio/global.ini, the scenario.
function layOut(port) {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'obs-sim-conformance-'));
  const bin = path.join(work, 'obs', 'bin', '64bit');
  const config = path.join(work, 'obs', 'config');
  fs.mkdirSync(bin, { recursive: true });
  fs.mkdirSync(path.join(config, 'obs-studio'), { recursive: true });
  fs.mkdirSync(path.join(config, 'obs-sim'), { recursive: true });
  fs.symlinkSync(path.resolve(binary), path.join(bin, 'obs64.exe'));
  fs.writeFileSync(path.join(config, 'obs-studio', 'global.ini'),
    `[OBSWebSocket]\nServerEnabled=true\nServerPort=${port}\nAuthRequired=true\nServerPassword=${PASSWORD}\n`);
  const scenario = {
    startup_delay: 0,
    request_log: path.join(work, 'requests.jsonl'),
    windows: [
      { title: VN, class: 'VNWindow', program: 'vn.exe', lists: ['window_getter_10', 'window_getter_game'],
        visible_to: ['window_capture_method_2'], size: [1280, 720],
        content: { kind: 'visual_novel', seed: 1 } },
      { title: 'Late Window', class: 'LateClass', program: 'late.exe', appear: 3600,
        lists: ['window_getter_10'], visible_to: ['game_capture'], size: [640, 480],
        content: { kind: 'solid', color: [0, 0, 255] } },
    ],
    extra_list_items: { window_getter_10: [{ itemName: '', itemValue: ' ' }] },
    inputs: [{ name: 'window_getter_10', kind: 'window_capture' },
      { name: 'window_getter_game', kind: 'game_capture' }],
  };
  fs.writeFileSync(path.join(config, 'obs-sim', 'scenario.json'), JSON.stringify(scenario));
  return { work, bin };
}

async function connectWithRetry(url, password, params) {
  const deadline = Date.now() + 30000;
  for (;;) {
    const obs = new OBSWebSocket();
    try {
      const identified = await obs.connect(url, password, params);
      return { obs, identified };
    } catch (error) {
      if (error.code !== -1 || Date.now() > deadline) throw error;  // -1: not listening yet
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  }
}

async function rejectsWith(promise, code, comment) {
  await assert.rejects(promise, (error) => {
    assert.ok(error instanceof OBSWebSocketError, `expected an OBSWebSocketError, got ${error}`);
    assert.equal(error.code, code);
    if (comment !== undefined) assert.equal(error.message, comment);
    return true;
  });
}

// Width and height from a PNG's IHDR or a JPEG's SOF marker.
function imageSize(dataUrl, format) {
  const prefix = `data:image/${format};base64,`;
  assert.ok(dataUrl.startsWith(prefix), `data URL starts with ${prefix}`);
  const bytes = Buffer.from(dataUrl.slice(prefix.length), 'base64');
  if (format === 'png') {
    assert.equal(bytes.toString('latin1', 1, 4), 'PNG');
    return [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];
  }
  assert.equal(bytes.readUInt16BE(0), 0xffd8);
  for (let i = 2; i + 9 < bytes.length;) {
    const marker = bytes.readUInt16BE(i);
    if (marker >= 0xffc0 && marker <= 0xffc3) return [bytes.readUInt16BE(i + 7), bytes.readUInt16BE(i + 5)];
    i += 2 + bytes.readUInt16BE(i + 2);
  }
  throw new Error('no SOF marker in the JPEG');
}

const checks = [];
function check(name, fn) { checks.push({ name, fn }); }

const port = await freePort();
const { work, bin } = layOut(port);
const url = `ws://127.0.0.1:${port}`;
const child = spawn(path.join(bin, 'obs64.exe'), ['-p', '-m', '--disable-updater'],
  { cwd: bin, stdio: ['ignore', 'inherit', 'inherit'] });
let obs;
const events = [];

check('connects with the password and negotiates RPC version 1', async () => {
  const connected = await connectWithRetry(url, PASSWORD);
  obs = connected.obs;
  assert.equal(connected.identified.negotiatedRpcVersion, 1);
  assert.equal(connected.identified.obsWebSocketVersion, '5.1.0');
  for (const type of ['InputCreated', 'SceneItemCreated', 'InputRemoved', 'SceneItemRemoved'])
    obs.on(type, (data) => events.push({ type, data }));
});

check('a wrong password is refused with 4009', async () => {
  await rejectsWith(new OBSWebSocket().connect(url, 'wrong'), 4009, 'Authentication failed.');
});

check('a missing password is refused with 4009', async () => {
  await rejectsWith(new OBSWebSocket().connect(url), 4009,
    "Your payload's data is missing an `authentication` string, however authentication is required.");
});

check('GetVersion', async () => {
  const version = await obs.call('GetVersion');
  assert.equal(version.obsWebSocketVersion, '5.1.0');
  assert.equal(version.rpcVersion, 1);
  for (const request of ['GetInputPropertiesListPropertyItems', 'CreateInput', 'RemoveInput', 'GetSourceScreenshot'])
    assert.ok(version.availableRequests.includes(request), request);
});

check('window lists: items with itemName, itemValue, itemEnabled', async () => {
  const { propertyItems } = await obs.call('GetInputPropertiesListPropertyItems',
    { inputName: 'window_getter_10', propertyName: 'window' });
  assert.deepEqual(propertyItems.map((item) => item.itemValue), [VN_ID, ' ']);
  assert.equal(propertyItems[0].itemName, `[vn.exe]: ${VN}`);
  assert.equal(propertyItems[0].itemEnabled, true);
  const game = await obs.call('GetInputPropertiesListPropertyItems',
    { inputName: 'window_getter_game', propertyName: 'window' });
  assert.deepEqual(game.propertyItems.map((item) => item.itemValue), [VN_ID]);
  assert.ok(!propertyItems.some((item) => item.itemValue === LATE_ID));
});

check('window list errors', async () => {
  await rejectsWith(obs.call('GetInputPropertiesListPropertyItems', { inputName: 'nope', propertyName: 'window' }),
    600, 'No source was found by the name of `nope`.');
  await rejectsWith(obs.call('GetInputPropertiesListPropertyItems', { inputName: 'window_getter_10', propertyName: 'method2' }),
    600, 'Unable to find a property by that name.');
});

check('CreateInput, its events and GetInputSettings', async () => {
  const settings = { client_area: true, cursor: false, method: 2, window: VN_ID };
  const { sceneItemId } = await obs.call('CreateInput',
    { sceneName: 'Scene', inputName: 'wincap10', inputKind: 'window_capture', inputSettings: settings, sceneItemEnabled: true });
  assert.equal(typeof sceneItemId, 'number');
  const stored = await obs.call('GetInputSettings', { inputName: 'wincap10' });
  assert.equal(stored.inputKind, 'window_capture');
  assert.deepEqual(stored.inputSettings, settings);
  await obs.call('GetVersion');  // the events have arrived by the next answer
  const created = events.find((e) => e.type === 'InputCreated');
  assert.equal(created?.data.inputName, 'wincap10');
  assert.equal(events.find((e) => e.type === 'SceneItemCreated')?.data.sceneItemId, sceneItemId);
  const { inputs } = await obs.call('GetInputList');
  assert.deepEqual(inputs.map((input) => input.inputName), ['window_getter_10', 'window_getter_game', 'wincap10']);
});

check('CreateInput errors', async () => {
  const base = { sceneName: 'Scene', inputName: 'other', inputKind: 'game_capture', inputSettings: {} };
  await rejectsWith(obs.call('CreateInput', { ...base, inputName: 'wincap10' }), 601, 'A source already exists by that input name.');
  await rejectsWith(obs.call('CreateInput', { ...base, inputKind: 'ffmpeg_source' }), 605);
  await rejectsWith(obs.call('CreateInput', { ...base, sceneName: 'Nope' }), 600, 'No source was found by the name of `Nope`.');
  const { inputKind, ...withoutKind } = base;
  await rejectsWith(obs.call('CreateInput', withoutKind), 300, 'Your request is missing the `inputKind` field.');
});

check('GetSourceScreenshot in png and jpg at the requested size', async () => {
  const png = await obs.call('GetSourceScreenshot',
    { sourceName: 'wincap10', imageFormat: 'png', imageWidth: 480, imageHeight: 480, imageCompressionQuality: -1 });
  assert.deepEqual(imageSize(png.imageData, 'png'), [480, 480]);
  const jpg = await obs.call('GetSourceScreenshot',
    { sourceName: 'wincap10', imageFormat: 'jpg', imageWidth: 1280, imageHeight: 720, imageCompressionQuality: -1 });
  assert.deepEqual(imageSize(jpg.imageData, 'jpg'), [1280, 720]);
});

check('GetSourceScreenshot errors', async () => {
  const base = { sourceName: 'wincap10', imageFormat: 'png', imageWidth: 480, imageHeight: 480 };
  await rejectsWith(obs.call('GetSourceScreenshot', { ...base, sourceName: 'nope' }), 600, 'No source was found by the name of `nope`.');
  await rejectsWith(obs.call('GetSourceScreenshot', { ...base, imageFormat: 'gif' }), 400,
    'Your specified image format is invalid or not supported by this system.');
  await rejectsWith(obs.call('GetSourceScreenshot', { ...base, imageWidth: 4 }), 402,
    'The field value of `imageWidth` is below the minimum of `8.000000`');
});

check('an unknown request type gives 204', async () => {
  await rejectsWith(obs.call('NoSuchRequest'), 204, 'Your request type is not valid.');
});

check('a request batch is answered in order', async () => {
  const results = await obs.callBatch([{ requestType: 'GetVersion' }, { requestType: 'NoSuchRequest' }]);
  assert.deepEqual(results.map((r) => r.requestStatus.code), [100, 204]);
});

check('RemoveInput is deferred: a second removal succeeds, then the name is gone', async () => {
  await obs.call('RemoveInput', { inputName: 'wincap10' });
  await obs.call('RemoveInput', { inputName: 'wincap10' });
  await obs.call('GetSourceScreenshot', { sourceName: 'wincap10', imageFormat: 'png', imageWidth: 64, imageHeight: 64 });
  const deadline = Date.now() + 10000;
  for (;;) {
    try {
      await obs.call('RemoveInput', { inputName: 'wincap10' });
    } catch (error) {
      assert.equal(error.code, 600);
      break;
    }
    assert.ok(Date.now() < deadline, 'the removed input went away');
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  assert.equal(events.filter((e) => e.type === 'InputRemoved').length, 1);
});

check('eventSubscriptions 0 stops the events', async () => {
  const quiet = await connectWithRetry(url, PASSWORD, { eventSubscriptions: 0 });
  let heard = 0;
  quiet.obs.on('InputCreated', () => { heard += 1; });
  await obs.call('CreateInput', { sceneName: 'Scene', inputName: 'game', inputKind: 'game_capture', inputSettings: { window: VN_ID } });
  await quiet.obs.call('GetVersion');
  assert.equal(heard, 0);
  await quiet.obs.disconnect();
});

let failures = 0;
try {
  for (const { name, fn } of checks) {
    try {
      await fn();
      console.log(`ok   ${name}`);
    } catch (error) {
      failures += 1;
      console.log(`FAIL ${name}\n     ${error.stack ?? error}`);
    }
  }
} finally {
  if (obs) await obs.disconnect();
  child.kill('SIGKILL');
  fs.rmSync(work, { recursive: true, force: true });
}
console.log(failures ? `${failures} of ${checks.length} checks failed` : `all ${checks.length} checks passed`);
process.exit(failures ? 1 : 0);
