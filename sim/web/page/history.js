// The last 30 s of every robot's values, for the plots and the trails: one ring
// of fixed-size rows per robot, so memory stays bounded however long the run.
export const WINDOW = 30;  // s

// What can be plotted: a name and how to read it from a robot of a frame.
export const VALUES = [
  ...[0, 1, 2, 3, 4, 5, 6, 7].map(i => ({ name: `proximity ${i}`, read: r => r.prox[i] })),
  ...[0, 1, 2, 3].map(i => ({ name: `ground ${i}`, read: r => r.ground[i] })),
  { name: "accelerometer x", read: r => r.acc[0] },
  { name: "accelerometer y", read: r => r.acc[1] },
  { name: "accelerometer z", read: r => r.acc[2] },
  { name: "battery", read: r => r.battery },
  { name: "left speed (commanded)", read: r => r.speed[0] },
  { name: "right speed (commanded)", read: r => r.speed[1] },
  { name: "odometry x (mm)", read: r => r.odometry[0] },
  { name: "odometry y (mm)", read: r => r.odometry[1] },
  { name: "odometry θ (°)", read: r => r.odometry[2] },
  { name: "x (mm, true)", read: r => r.x },
  { name: "y (mm, true)", read: r => r.y },
  { name: "heading (°, true)", read: r => r.heading * 180 / Math.PI },
  { name: "replies/s", read: r => r.rate },
];
export const X_COLUMN = VALUES.findIndex(v => v.name.startsWith("x (mm"));
export const Y_COLUMN = X_COLUMN + 1;

const ROWS = 1024;  // more than 30 s of frames at 25 frames per second

class Ring {
  constructor() {
    this.times = new Float64Array(ROWS);
    this.values = new Float32Array(ROWS * VALUES.length);
    this.start = 0;
    this.count = 0;
  }
  push(time, robot) {
    if (this.count > 0 && time < this.last()) this.count = 0;  // time went back: a new run
    const row = (this.start + this.count) % ROWS;
    if (this.count < ROWS) this.count++; else this.start = (this.start + 1) % ROWS;
    this.times[row] = time;
    for (let c = 0; c < VALUES.length; c++) this.values[row * VALUES.length + c] = VALUES[c].read(robot);
    while (this.count > 1 && time - this.times[this.start] > WINDOW) {
      this.start = (this.start + 1) % ROWS;
      this.count--;
    }
  }
  last() { return this.times[(this.start + this.count - 1) % ROWS]; }
  // Calls f(time, value) for the rows since `from`, oldest first.
  each(column, from, f) {
    for (let i = 0; i < this.count; i++) {
      const row = (this.start + i) % ROWS;
      if (this.times[row] >= from) f(this.times[row], this.values[row * VALUES.length + column]);
    }
  }
}

export class History {
  constructor() { this.rings = new Map(); }
  clear() { this.rings.clear(); }
  add(frame) {
    for (const robot of frame.robots) {
      let ring = this.rings.get(robot.address);
      if (!ring) this.rings.set(robot.address, ring = new Ring());
      ring.push(frame.time, robot);
    }
  }
  // The rows of one value of one robot since `from`: [[time, value], ...].
  series(address, column, from) {
    const out = [];
    this.rings.get(address)?.each(column, from, (t, v) => out.push([t, v]));
    return out;
  }
  // The robot's true positions since `from`, for its trail.
  trail(address, from) {
    const ring = this.rings.get(address);
    if (!ring) return [];
    const xs = [];
    ring.each(X_COLUMN, from, (t, x) => xs.push(x));
    const ys = [];
    ring.each(Y_COLUMN, from, (t, y) => ys.push(y));
    return xs.map((x, i) => [x, ys[i]]);
  }
}
