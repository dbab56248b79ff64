// The live page of a mirevo-sim run: one WebSocket brings a greeting (the
// arena) and then frames of the world; each new frame is drawn at the next
// animation frame, so a page that falls behind skips frames, never queues them.
import { ArenaView } from "./arena-view.js";
import { History } from "./history.js";
import { RobotList } from "./robot-list.js";
import { RobotPanel } from "./robot-panel.js";
import { Timeline } from "./timeline.js";

const $ = id => document.getElementById(id);
const history = new History();
let greeting = null, latest = null, drawPending = false, ended = false;
const stats = { received: 0, drawn: 0, fps: 0, reconnects: 0 };
window.mirevoStats = stats;  // for tests and benchmarks

const pick = address => {
  view.select(address);
  list.select(address);
  if (address === null) panel.close();
  else panel.open(address, greeting.robots.find(r => r.address === address));
  if (latest) panel.update(latest, history);
};
const view = new ArenaView($("arena"), pick);
const list = new RobotList($("robot-list"), $("robot-count"), pick);
const panel = new RobotPanel($("robot-panel"), () => pick(null));
const timeline = new Timeline(document.body, text => socket.send(text), history, () => redraw());

$("show-rays").addEventListener("change", e => { view.showRays = e.target.checked; redraw(); });
$("show-trails").addEventListener("change", e => { view.showTrails = e.target.checked; redraw(); });
$("fit").addEventListener("click", () => view.fit());

function setStatus(text, kind) {
  $("status").textContent = text;
  $("status").className = kind;
}

function redraw() {
  if (!latest || drawPending) return;
  drawPending = true;
  requestAnimationFrame(draw);
}

function draw() {
  drawPending = false;
  const frame = latest;
  view.update(frame, history);
  list.update(frame);
  panel.update(frame, history);
  $("time").textContent = frame.time.toFixed(frame.paused ? 3 : 1);
  document.body.dataset.time = frame.time;
  document.body.dataset.exchanges = frame.exchanges;
  document.body.dataset.paused = frame.paused;
  document.body.dataset.held = frame.held;
  $("pause").textContent = frame.paused ? "Resume" : "Pause";
  $("step").disabled = !frame.paused;
  showSpeed(frame);
  if (!ended) setStatus(frame.paused ? "paused" : frame.replay ? "playing" : "live", frame.paused ? "paused" : "live");
  stats.drawn++;
  document.body.dataset.drawn = stats.drawn;
}

function greet(message) {
  greeting = message;
  document.title = `${message.arena.name} · mirevo-sim`;
  $("arena-name").textContent = message.arena.name;
  $("mode").textContent = message.mode;
  $("time-controls").hidden = !message.canPause;
  $("speed-control").hidden = !message.canSetSpeed;
  view.build(message);
  timeline.greet(message);
}

// A tab the launcher cannot take (too many open) is told why, and tries again.
// A connection lost with no close from the launcher (1006: the tab read
// nothing for 5 s, as a tab on a machine too busy to keep up may, and was
// dropped) is opened again, a few times, before the page says the run is gone.
const kTryAgainLater = 1013, kLost = 1006, kMostReconnects = 5;
let socket = null, reconnects = 0;
function connect() {
  socket = new WebSocket(`ws://${location.host}/live`);
  socket.addEventListener("message", event => {
    const message = JSON.parse(event.data);
    if (message.type === "greeting") {
      reconnects = 0;
      if (!greeting) greet(message);  // again after a reconnect: the same run, drawn as it was
    } else if (message.type === "frame" && greeting) {
      stats.received++;
      history.add(message);
      latest = message;
      timeline.frame(message);
      redraw();
    }
  });
  // The run's last frame comes just before the close: it is drawn before the page says the run has ended.
  socket.addEventListener("close", event => {
    const lost = event.code === kLost && reconnects < kMostReconnects;
    if (lost || event.code === kTryAgainLater) {
      if (lost) {
        ++reconnects;
        ++stats.reconnects;
      }
      setStatus(`${lost ? "connection lost" : event.reason}; trying again`, "paused");
      setTimeout(connect, 1000);
      return;
    }
    ended = true;
    if (drawPending) draw();
    setStatus(event.code === 1000 || event.code === 1001 || !event.reason ? "run ended" : event.reason, "ended");
  });
}
connect();
$("pause").addEventListener("click", () => socket.send(latest?.paused ? "resume" : "pause"));
$("step").addEventListener("click", () => socket.send("step"));
$("speed").addEventListener("change", e => socket.send(`speed ${e.target.value}`));

// The speed set (0: as fast as it goes), as another tab or the command line set it, and the pace reached.
function showSpeed(frame) {
  const select = $("speed"), value = frame.speed === 0 ? "max" : String(frame.speed);
  if (![...select.options].some(o => o.value === value)) select.add(new Option(`${value}×`, value));
  if (document.activeElement !== select) select.value = value;
  $("pace").textContent = `${frame.pace.toFixed(1)}× reached`;
  document.body.dataset.speed = frame.speed;
  document.body.dataset.pace = frame.pace;
}

// Frames drawn per second, over the last second.
let lastCount = 0;
setInterval(() => {
  stats.fps = stats.drawn - lastCount;
  lastCount = stats.drawn;
  $("fps").textContent = `${stats.fps} frames/s`;
}, 1000);
