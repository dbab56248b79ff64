// The panel of one robot: its 8 proximity readings as bars around its body,
// the values it last reported, its commanded wheel speeds, its odometry beside
// the ground truth (both in the frame of its start pose), and a plot.
import { VALUES } from "./history.js";
import { drawPlot } from "./plot.js";

const NS = "http://www.w3.org/2000/svg";
const BODY = 26, BAR = 28, FULL_SCALE = 4000;

const degrees = a => a * 180 / Math.PI;
const wrap = d => ((d + 540) % 360) - 180;

export class RobotPanel {
  constructor(root, onClose) {
    this.root = root;
    this.address = null;
    this.values = root.querySelector("#panel-values");
    this.body = root.querySelector("#panel-body");
    this.plot = root.querySelector("#plot");
    this.choice = root.querySelector("#plot-value");
    VALUES.forEach((v, i) => this.choice.add(new Option(v.name, i)));
    this.choice.value = 0;
    root.querySelector("#panel-close").addEventListener("click", onClose);
    this.buildBody();
    this.cells = {};
  }

  buildBody() {
    const circle = document.createElementNS(NS, "circle");
    circle.setAttribute("r", BODY);
    circle.setAttribute("class", "panel-robot");
    circle.setAttribute("stroke", "#38424a");
    circle.setAttribute("stroke-width", 2);
    this.body.appendChild(circle);
    this.circle = circle;
    const nose = document.createElementNS(NS, "line");
    for (const [k, v] of Object.entries({ x1: 0, y1: 0, x2: 0, y2: -BODY * 0.8, stroke: "#38424a", "stroke-width": 3 }))
      nose.setAttribute(k, v);
    this.body.appendChild(nose);
    this.bars = [];
    for (let s = 0; s < 8; s++) {  // ahead is up; sensors go round clockwise
      const bar = document.createElementNS(NS, "rect");
      bar.setAttribute("x", -5);
      bar.setAttribute("width", 10);
      bar.setAttribute("fill", "#e0533c");
      bar.setAttribute("transform", `rotate(${s * 45}) translate(0 ${-BODY - 2})`);
      bar.dataset.sensor = s;
      this.body.appendChild(bar);
      this.bars.push(bar);
    }
  }

  open(address, start) {
    this.address = address;
    this.start = start;
    this.root.hidden = false;
    this.root.querySelector("#panel-address").textContent = address;
    this.values.replaceChildren();
    this.cells = {};
    const row = (label, keys) => {
      const tr = this.values.insertRow();
      const th = document.createElement("th");
      th.textContent = label;
      tr.appendChild(th);
      for (const key of keys) {
        const td = tr.insertCell();
        td.dataset.value = key;
        this.cells[key] = td;
      }
    };
    row("proximity 0–3", ["prox-0", "prox-1", "prox-2", "prox-3"]);
    row("proximity 4–7", ["prox-4", "prox-5", "prox-6", "prox-7"]);
    row("ground 0–3", ["ground-0", "ground-1", "ground-2", "ground-3"]);
    row("accelerometer x y z", ["acc-x", "acc-y", "acc-z"]);
    row("battery", ["battery"]);
    row("speed left right", ["speed-left", "speed-right"]);
    row("odometry x y θ", ["odometry-x", "odometry-y", "odometry-theta"]);
    row("true x y θ", ["true-x", "true-y", "true-theta"]);
    row("LED r g b", ["led-r", "led-g", "led-b"]);
    row("replies/s", ["rate"]);
  }

  close() {
    this.address = null;
    this.root.hidden = true;
  }

  update(frame, history) {
    if (this.address === null) return;
    const r = frame.robots.find(robot => robot.address === this.address);
    if (!r) return;
    const set = (key, value) => { this.cells[key].textContent = value; };
    r.prox.forEach((v, i) => set(`prox-${i}`, v));
    r.ground.forEach((v, i) => set(`ground-${i}`, v));
    ["x", "y", "z"].forEach((axis, i) => set(`acc-${axis}`, r.acc[i]));
    set("battery", r.battery);
    set("speed-left", r.speed[0]);
    set("speed-right", r.speed[1]);
    set("odometry-x", r.odometry[0]);
    set("odometry-y", r.odometry[1]);
    set("odometry-theta", `${r.odometry[2].toFixed(1)}°`);
    // The true pose in the frame the odometry counts from: the start pose.
    const s = this.start ?? { x: 0, y: 0, heading: 0 };
    const dx = r.x - s.x, dy = r.y - s.y, c = Math.cos(s.heading), n = Math.sin(s.heading);
    set("true-x", Math.round(c * dx + n * dy));
    set("true-y", Math.round(-n * dx + c * dy));
    set("true-theta", `${wrap(degrees(r.heading - s.heading)).toFixed(1)}°`);
    ["r", "g", "b"].forEach((k, i) => set(`led-${k}`, r.led[i]));
    set("rate", r.rate.toFixed(1));
    this.circle.setAttribute("fill", r.colour);
    r.prox.forEach((v, i) => {
      const length = BAR * Math.sqrt(Math.min(1, Math.max(0, v) / FULL_SCALE));  // small readings stay visible
      this.bars[i].setAttribute("y", -length);
      this.bars[i].setAttribute("height", length);
    });
    drawPlot(this.plot, history.series(this.address, Number(this.choice.value), frame.time - 30), frame.time);
  }
}
