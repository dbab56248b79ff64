// The arena as the SVG picture of a run draws it (walls, obstacles with their
// shadows, floor marks, chargers, a 100 mm grid), in millimetres with y up,
// and each robot as an element with its data-address: body in its LED
// colour, heading, address, and optionally its proximity rays and trail; each
// movable obstacle as an element with its data-object, where the frame puts it.
// Drag pans, the wheel zooms about the pointer.
const NS = "http://www.w3.org/2000/svg";
const RAY_LENGTH = 60;  // mm beyond the body: about the sensors' reach

function el(name, attributes = {}, parent = null) {
  const e = document.createElementNS(NS, name);
  for (const [k, v] of Object.entries(attributes)) e.setAttribute(k, v);
  if (parent) parent.appendChild(e);
  return e;
}

export class ArenaView {
  constructor(svg, onPick) {
    this.svg = svg;
    this.onPick = onPick;
    this.robots = new Map();
    this.showRays = false;
    this.showTrails = true;
    this.selected = null;
    this.panZoom();
  }

  // The arena of the greeting; robots come with the frames.
  build(greeting) {
    const a = greeting.arena, c = greeting.colours;
    this.arena = a;
    this.svg.replaceChildren();
    this.robots.clear();
    this.radii = new Map(greeting.robots.map(r => [r.address, r.radius]));
    const u = Math.max(a.width, a.height, 100) / 1000;  // as the SVG picture's unit
    this.u = u;
    this.fit();
    el("rect", { x: -1e5, y: -1e5, width: 2e5, height: 2e5, fill: "#fbfaf7" }, this.svg);
    const floor = el("g", { id: "floor" }, this.svg);
    el("rect", { x: 0, y: 0, width: a.width, height: a.height, fill: a.floor }, floor);
    const step = a.width > 4000 || a.height > 4000 ? 500 : 100;
    const grid = el("g", { stroke: "#000", "stroke-opacity": 0.07, "stroke-width": 1.5 * u }, floor);
    for (let x = step; x < a.width; x += step) el("line", { x1: x, y1: 0, x2: x, y2: a.height }, grid);
    for (let y = step; y < a.height; y += step) el("line", { x1: 0, y1: this.Y(y), x2: a.width, y2: this.Y(y) }, grid);
    for (const m of a.marks) this.mark(m, floor, { fill: m.colour });
    for (const m of a.chargers) {
      this.mark(m, floor, { fill: c.chargerFill, "fill-opacity": 0.85, stroke: c.chargerEdge,
                            "stroke-dasharray": `${8 * u} ${5 * u}`, "stroke-width": 2.5 * u });
      const t = el("text", { x: m.center[0], y: this.Y(m.center[1]) + 6 * u, "text-anchor": "middle",
                             "font-size": 16 * u, fill: "#3d7a33" }, floor);
      t.textContent = "charger";
    }
    const shadows = el("g", { fill: "#000", "fill-opacity": 0.16, stroke: "#000", "stroke-opacity": 0.16,
                              transform: `translate(${5 * u} ${5 * u})` }, this.svg);
    const obstacles = el("g", { id: "obstacles", fill: c.obstacle, stroke: c.wall, "stroke-width": 2 * u }, this.svg);
    for (const o of a.obstacles.filter(o => !o.movable)) {
      this.obstacle(o, shadows, "#000");
      this.obstacle(o, obstacles, c.obstacle);
    }
    // Movable obstacles: drawn about their centre, moved there by each frame.
    this.objects = new Map();
    const objects = el("g", { id: "objects", fill: c.object, stroke: c.wall, "stroke-width": 2 * u }, this.svg);
    a.obstacles.forEach((o, i) => {
      if (!o.movable) return;
      const g = el("g", { class: "object", "data-object": i }, objects);
      this.obstacle({ ...o, center: [0, this.arena.height], angle: 0 }, g, c.object);
      this.objects.set(i, g);
      this.place(g, o.center[0], o.center[1], o.angle ?? 0);
    });
    const t = 14 * u;
    el("rect", { id: "walls", x: -t / 2, y: -t / 2, width: a.width + t, height: a.height + t, fill: "none",
                 stroke: c.wall, "stroke-width": t, rx: 4 * u }, this.svg);
    this.trails = el("g", { id: "trails" }, this.svg);
    this.layer = el("g", { id: "robots" }, this.svg);
    this.wallColour = c.wall;
  }

  Y(y) { return this.arena.height - y; }

  place(g, x, y, angle) {
    g.setAttribute("transform", `translate(${x} ${this.Y(y)}) rotate(${-angle * 180 / Math.PI})`);
    g.dataset.x = x;  // where it is drawn, in the arena's millimetres
    g.dataset.y = y;
  }

  mark(m, parent, style) {
    if (m.kind === "rect") {
      el("rect", { x: m.center[0] - m.width / 2, y: this.Y(m.center[1] + m.height / 2), width: m.width,
                   height: m.height, ...style }, parent);
    } else if (m.kind === "circle") {
      el("circle", { cx: m.center[0], cy: this.Y(m.center[1]), r: m.radius, ...style }, parent);
    } else if (m.points.length) {
      const { fill, ...rest } = style;
      el("polyline", { points: m.points.map(p => `${p[0]},${this.Y(p[1])}`).join(" "), fill: "none", stroke: fill,
                       "stroke-width": m.lineWidth, "stroke-linecap": "round", "stroke-linejoin": "round", ...rest },
         parent);
    }
  }

  obstacle(o, parent, segmentColour) {
    if (o.kind === "box") {
      el("rect", { x: o.center[0] - o.width / 2, y: this.Y(o.center[1]) - o.height / 2, width: o.width,
                   height: o.height, rx: 3 * this.u,
                   transform: `rotate(${-o.angle * 180 / Math.PI} ${o.center[0]} ${this.Y(o.center[1])})` }, parent);
    } else if (o.kind === "cylinder") {
      el("circle", { cx: o.center[0], cy: this.Y(o.center[1]), r: o.radius }, parent);
    } else {
      el("line", { x1: o.from[0], y1: this.Y(o.from[1]), x2: o.to[0], y2: this.Y(o.to[1]), stroke: segmentColour,
                   "stroke-width": o.thickness, "stroke-linecap": "square" }, parent);
    }
  }

  robot(address, radius) {
    let r = this.robots.get(address);
    if (r) return r;
    const g = el("g", { class: "robot", "data-address": address }, this.layer);
    const rays = el("g", { class: "rays" }, g);
    const lines = [];
    for (let s = 0; s < 8; s++) lines.push(el("line", { class: "ray", x1: 0, y1: 0, x2: 0, y2: 0 }, rays));
    const body = el("g", { class: "body" }, g);
    const circle = el("circle", { r: radius, stroke: this.wallColour, "stroke-width": 2.5 * this.u }, body);
    el("line", { x1: 0, y1: 0, x2: radius * 1.35, y2: 0, stroke: this.wallColour, "stroke-width": 3.5 * this.u,
                 "stroke-linecap": "round" }, body);
    const label = el("text", { x: radius + 4 * this.u, y: -radius - 2 * this.u }, g);
    label.textContent = address;
    const trail = el("polyline", { class: "trail" }, this.trails);
    g.addEventListener("click", event => {
      if (!this.dragged) this.onPick(address);
      event.stopPropagation();
    });
    r = { g, rays, lines, body, circle, trail, radius, colour: "" };
    this.robots.set(address, r);
    return r;
  }

  // One frame; `history` gives each robot's trail.
  update(frame, history) {
    for (const o of frame.objects ?? []) {
      const g = this.objects.get(o.obstacle);
      if (g) this.place(g, o.x, o.y, o.angle);
    }
    const seen = new Set();
    for (const state of frame.robots) {
      const r = this.robot(state.address, this.radii.get(state.address) ?? 37);
      seen.add(state.address);
      const x = state.x, y = this.Y(state.y), deg = -state.heading * 180 / Math.PI;
      r.g.setAttribute("transform", `translate(${x} ${y})`);
      r.body.setAttribute("transform", `rotate(${deg})`);
      if (r.colour !== state.colour) {
        r.circle.setAttribute("fill", state.colour);
        r.trail.setAttribute("stroke", state.colour);
        r.colour = state.colour;
      }
      r.g.dataset.x = state.x;  // where it is drawn, in the arena's millimetres
      r.g.dataset.y = state.y;
      r.rays.style.display = this.showRays ? "" : "none";
      if (this.showRays) this.rays(r, state);
      r.trail.style.display = this.showTrails ? "" : "none";
      if (this.showTrails) {
        r.trail.setAttribute("points", history.trail(state.address, frame.time - 5)
          .map(p => `${p[0]},${this.Y(p[1])}`).join(" "));
      }
    }
    for (const [address, r] of this.robots) {
      if (seen.has(address)) continue;
      r.g.remove();
      r.trail.remove();
      this.robots.delete(address);
    }
  }

  // Sensor s looks along heading - s·45° (0 ahead, then clockwise); the stronger its reading, the bolder its ray.
  rays(r, state) {
    for (let s = 0; s < 8; s++) {
      const a = state.heading - s * Math.PI / 4;
      const c = Math.cos(a), d = -Math.sin(a);
      const line = r.lines[s];
      line.setAttribute("x1", c * r.radius);
      line.setAttribute("y1", d * r.radius);
      line.setAttribute("x2", c * (r.radius + RAY_LENGTH));
      line.setAttribute("y2", d * (r.radius + RAY_LENGTH));
      line.setAttribute("stroke-opacity", Math.min(1, 0.12 + state.prox[s] / 1500));
    }
  }

  select(address) {
    if (this.selected !== null) this.robots.get(this.selected)?.g.classList.remove("selected");
    this.selected = address;
    if (address !== null) this.robots.get(address)?.g.classList.add("selected");
  }

  fit() {
    const a = this.arena, m = 40 * this.u;
    this.view = { x: -m, y: -m, w: a.width + 2 * m, h: a.height + 2 * m };
    this.applyView();
  }

  applyView() {
    const v = this.view;
    this.svg.setAttribute("viewBox", `${v.x} ${v.y} ${v.w} ${v.h}`);
  }

  // Pointer position in the picture's coordinates.
  toPicture(event) {
    const p = new DOMPoint(event.clientX, event.clientY).matrixTransform(this.svg.getScreenCTM().inverse());
    return { x: p.x, y: p.y };
  }

  panZoom() {
    let start = null;
    this.svg.addEventListener("pointerdown", event => {
      if (!this.view) return;
      start = { x: event.clientX, y: event.clientY, view: { ...this.view }, scale: this.view.w / this.svg.clientWidth };
      this.dragged = false;
    });
    this.svg.addEventListener("pointermove", event => {
      if (!start) return;
      const dx = event.clientX - start.x, dy = event.clientY - start.y;
      if (!this.dragged && Math.hypot(dx, dy) < 4) return;
      if (!this.dragged) this.svg.setPointerCapture(event.pointerId);
      this.dragged = true;
      this.svg.classList.add("dragging");
      const k = Math.max(start.scale, start.view.h / this.svg.clientHeight);
      this.view.x = start.view.x - dx * k;
      this.view.y = start.view.y - dy * k;
      this.applyView();
    });
    const end = () => {
      start = null;
      this.svg.classList.remove("dragging");
    };
    this.svg.addEventListener("pointerup", end);
    this.svg.addEventListener("pointercancel", end);
    this.svg.addEventListener("wheel", event => {
      if (!this.view) return;
      event.preventDefault();
      const p = this.toPicture(event);
      const k = Math.exp(Math.sign(event.deltaY) * 0.15);
      const v = this.view;
      const w = Math.min(Math.max(v.w * k, 50), 1e5), f = w / v.w;
      this.view = { x: p.x - (p.x - v.x) * f, y: p.y - (p.y - v.y) * f, w, h: v.h * f };
      this.applyView();
    }, { passive: false });
  }
}
