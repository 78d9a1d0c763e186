// The viewer: one WebSocket connection back to the service that served this page, speaking the
// client protocol. Every string from the wire is shown as text; only data:image/ URLs are shown as
// pictures.
"use strict";

const MAX_LOG_ENTRIES = 200;
const MAX_CARDS = 50;
// The close code the service refuses a connection with while another client is connected.
const TRY_AGAIN_LATER = 1013;
const BUSY_TEXT = "Another client is connected to the service; try again when it has left.";

const $ = (id) => document.getElementById(id);
const ui = {
  status: $("status"),
  address: $("address"),
  reconnect: $("reconnect"),
  windows: $("windows"),
  windowCount: $("window-count"),
  windowsEmpty: $("windows-empty"),
  refreshWindows: $("refresh-windows"),
  log: $("log"),
  screenshotImage: $("screenshot-image"),
  screenshotEmpty: $("screenshot-empty"),
  screenshotTime: $("screenshot-time"),
  selectedWindow: $("selected-window"),
  detectorState: $("detector-state"),
  takeScreenshot: $("take-screenshot"),
  startDetector: $("start-detector"),
  stopDetector: $("stop-detector"),
  detections: $("detections"),
  detectionCount: $("detection-count"),
  detectionsEmpty: $("detections-empty"),
  lightbox: $("lightbox"),
  lightboxImage: $("lightbox-image"),
};

const state = {
  socket: null,
  started: false,
  // Requests sent and not yet answered, oldest first: responses come back in request order.
  pending: [],
  windows: [],
  selected: null,
  detector: "stopped",
  detections: 0,
};

// ---- small helpers ----

function clock(date = new Date()) {
  return date.toTimeString().slice(0, 8);
}

function isImageDataUrl(value) {
  return typeof value === "string" && value.startsWith("data:image/");
}

function element(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

function log(text, level = "info") {
  const entry = element("li");
  entry.dataset.level = level;
  entry.append(element("time", "", clock()), element("span", "log-text", text));
  ui.log.prepend(entry);
  while (ui.log.children.length > MAX_LOG_ENTRIES) ui.log.lastElementChild.remove();
}

// An OBS window identifier is "Title:WindowClass:program.exe", with ':' inside a part written as
// "#3A" and '#' as "#22". Anything else is shown as it is.
function describeWindow(id) {
  const parts = id.split(":");
  if (parts.length !== 3) return { title: id.trim() ? id : "(untitled)", program: "" };
  const [title, windowClass, program] = parts.map((part) =>
    part.replaceAll("#3A", ":").replaceAll("#22", "#"));
  return { title: title.trim() ? title : "(untitled)", program: [program, windowClass].filter(Boolean).join(" · ") };
}

function isPending(name) {
  return state.pending.some((request) => request.name === name);
}

// ---- connection ----

function connect() {
  const scheme = location.protocol === "https:" ? "wss:" : "ws:";
  const url = `${scheme}//${location.host}/`;
  const socket = new WebSocket(url);
  Object.assign(state, { socket, started: false, pending: [], windows: [], selected: null, detector: "stopped" });
  ui.address.textContent = url;
  // A new connection starts a new OBS: the last connection's picture is no longer current.
  ui.screenshotImage.hidden = true;
  ui.screenshotImage.removeAttribute("src");
  ui.screenshotEmpty.hidden = false;
  ui.screenshotTime.textContent = "—";
  setStatus("connecting", "Connecting…");
  log(`Connecting to ${url}`);
  render();

  socket.addEventListener("open", () => {
    if (socket !== state.socket) return;
    setStatus("waiting", "Starting OBS…");
    log("Connected; the service is starting OBS");
  });
  socket.addEventListener("message", (event) => {
    if (socket !== state.socket) return;
    if (typeof event.data !== "string") {
      log("Ignored a binary message", "error");
      return;
    }
    handleMessage(event.data);
  });
  socket.addEventListener("close", (event) => {
    if (socket !== state.socket) return;
    state.started = false;
    state.pending = [];
    state.detector = "stopped";
    if (event.code === TRY_AGAIN_LATER) {
      // The service serves one client at a time, and another one has it.
      setStatus("busy", BUSY_TEXT);
      log(BUSY_TEXT, "error");
    } else {
      setStatus("closed", "Disconnected");
      log(`Connection closed${event.code ? ` (code ${event.code})` : ""}`, "error");
    }
    render();
  });
}

function setStatus(kind, text) {
  ui.status.dataset.state = kind;
  ui.status.textContent = text;
  ui.reconnect.hidden = kind !== "closed" && kind !== "busy";
}

// Sends a request; `onResponse` gets the response's "data" object.
function request(name, data, onResponse = () => {}) {
  const socket = state.socket;
  if (!socket || socket.readyState !== WebSocket.OPEN) return;
  state.pending.push({ name, onResponse });
  const message = { type: "request", name };
  if (data !== undefined) message.data = data;
  socket.send(JSON.stringify(message));
  render();
}

function handleMessage(text) {
  let message;
  try {
    message = JSON.parse(text);
  } catch {
    log("Ignored a message that is not JSON", "error");
    return;
  }
  if (message === null || typeof message !== "object" || typeof message.name !== "string") {
    log("Ignored a message without a name", "error");
    return;
  }
  const data = message.data !== null && typeof message.data === "object" ? message.data : {};
  if (message.type === "event") {
    handleEvent(message.name, data);
  } else if (message.type === "response") {
    const expected = state.pending[0];
    if (!expected || expected.name !== message.name) {
      log(`Unexpected response "${message.name}"`, "error");
      return;
    }
    state.pending.shift();
    expected.onResponse(data);
  } else {
    log(`Ignored a message of type "${String(message.type)}"`, "error");
  }
  render();
}

function handleEvent(name, data) {
  switch (name) {
    case "started":
      state.started = true;
      setStatus("ready", "Connected");
      log("Service started: OBS is running", "good");
      break;
    case "windows_updated":
      updateWindows(data.windows);
      break;
    case "text_detected":
      addDetection(data);
      break;
    default:
      log(`Event "${name}"`);
  }
}

// ---- windows ----

function updateWindows(list) {
  if (!Array.isArray(list)) {
    log("Ignored a window list that is not an array", "error");
    return;
  }
  const windows = list.filter((id) => typeof id === "string");
  const added = windows.filter((id) => !state.windows.includes(id)).length;
  const removed = state.windows.filter((id) => !windows.includes(id)).length;
  state.windows = windows;
  log(`Windows updated: ${windows.length} listed (+${added} −${removed})`);
}

function selectWindow(id) {
  const { title } = describeWindow(id);
  log(`Selecting "${title}"…`);
  request("select_window", { window: id }, () => {
    state.selected = id;
    log(`Capturing "${title}"`, "good");
    takeScreenshot();
  });
}

function takeScreenshot() {
  request("get_screenshot", undefined, (data) => {
    if (!isImageDataUrl(data.screenshot)) {
      log("Ignored a screenshot that is not an image data URL", "error");
      return;
    }
    ui.screenshotImage.src = data.screenshot;
    ui.screenshotImage.hidden = false;
    ui.screenshotEmpty.hidden = true;
    ui.screenshotTime.textContent = `taken at ${clock()}`;
  });
}

// ---- detector ----

function startDetector() {
  state.detector = "busy";
  request("start_detector", undefined, () => {
    state.detector = "running";
    log("Detector started", "good");
  });
}

function stopDetector() {
  state.detector = "busy";
  request("stop_detector", undefined, () => {
    state.detector = "stopped";
    log("Detector stopped");
  });
}

function addDetection(data) {
  const crop = Array.isArray(data.images) ? data.images[0] : undefined;
  if (!isImageDataUrl(crop)) {
    log("Ignored a detection without an image data URL", "error");
    return;
  }
  state.detections += 1;
  const time = clock();
  const card = element("article", "card");
  card.dataset.number = String(state.detections);

  const cropImage = element("img", "crop");
  cropImage.alt = `Detected dialogue box ${state.detections}`;
  cropImage.src = crop;
  card.append(cropImage);

  const side = element("div", "card-side");
  const meta = element("div", "card-meta");
  meta.append(element("span", "card-number", `#${state.detections}`), element("time", "", time));
  side.append(meta);
  if (isImageDataUrl(data.screenshot)) {
    const frame = element("img", "frame");
    frame.alt = `Full frame of detection ${state.detections}`;
    frame.src = data.screenshot;
    side.append(frame, element("span", "card-caption", "Full frame"));
  }
  card.append(side);

  ui.detections.prepend(card);
  while (ui.detections.children.length > MAX_CARDS) ui.detections.lastElementChild.remove();
  log(`Text detected (#${state.detections})`, "good");
}

// ---- rendering ----

let renderedRowsKey = "";

function render() {
  const ready = state.started;
  ui.windowCount.textContent = String(state.windows.length);
  ui.windowsEmpty.hidden = state.windows.length > 0;
  // Rows are rebuilt only when they change, so that a click or the keyboard focus is not lost.
  const rowsKey = JSON.stringify([state.windows, state.selected, ready, isPending("select_window")]);
  if (rowsKey !== renderedRowsKey) {
    renderedRowsKey = rowsKey;
    ui.windows.replaceChildren(...state.windows.map((id) => windowRow(id, ready)));
  }
  ui.refreshWindows.disabled = !ready || isPending("get_windows");

  ui.selectedWindow.textContent = state.selected === null ? "none selected" : describeWindow(state.selected).title;
  if (state.selected !== null) ui.selectedWindow.title = state.selected;
  ui.takeScreenshot.disabled = !ready || state.selected === null || isPending("get_screenshot");

  const detectorLabels = { stopped: "stopped", running: "running", busy: "working…" };
  ui.detectorState.dataset.state = state.detector;
  ui.detectorState.textContent = detectorLabels[state.detector];
  ui.startDetector.disabled = !ready || state.detector !== "stopped";
  ui.stopDetector.disabled = !ready || state.detector !== "running";

  ui.detectionCount.textContent = String(state.detections);
  ui.detectionsEmpty.hidden = state.detections > 0;
}

function windowRow(id, ready) {
  const { title, program } = describeWindow(id);
  const row = element("li", "window");
  row.title = id;
  const selected = id === state.selected;
  row.setAttribute("aria-current", String(selected));
  const names = element("div", "window-names");
  names.append(element("div", "window-title", title));
  if (program) names.append(element("div", "window-program", program));
  const button = element("button", "quiet", selected ? "Selected" : "Select");
  button.type = "button";
  button.disabled = !ready || isPending("select_window");
  button.setAttribute("aria-label", `Select ${title}`);
  button.addEventListener("click", () => selectWindow(id));
  row.append(names, button);
  return row;
}

function showLarge(event) {
  if (event.target instanceof HTMLImageElement && isImageDataUrl(event.target.src)) {
    ui.lightboxImage.src = event.target.src;
    ui.lightboxImage.alt = event.target.alt;
    ui.lightbox.showModal();
  }
}

ui.refreshWindows.addEventListener("click", () =>
  request("get_windows", undefined, (data) => updateWindows(data.windows)));
ui.takeScreenshot.addEventListener("click", takeScreenshot);
ui.startDetector.addEventListener("click", startDetector);
ui.stopDetector.addEventListener("click", stopDetector);
ui.reconnect.addEventListener("click", connect);
ui.detections.addEventListener("click", showLarge);
ui.screenshotImage.addEventListener("click", showLarge);
ui.lightbox.addEventListener("click", (event) => {
  if (event.target === ui.lightbox) ui.lightbox.close();
});

connect();
