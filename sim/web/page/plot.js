// A line plot of one value over the last 30 s, drawn on a canvas.
import { WINDOW } from "./history.js";

export function drawPlot(canvas, series, now) {
  const ratio = window.devicePixelRatio || 1;
  const w = canvas.clientWidth, h = canvas.clientHeight;
  if (canvas.width !== Math.round(w * ratio)) {
    canvas.width = Math.round(w * ratio);
    canvas.height = Math.round(h * ratio);
  }
  const g = canvas.getContext("2d");
  g.setTransform(ratio, 0, 0, ratio, 0, 0);
  g.clearRect(0, 0, w, h);
  const left = 46, right = 8, top = 8, bottom = 18;
  let lo = Infinity, hi = -Infinity;
  for (const [, v] of series) { lo = Math.min(lo, v); hi = Math.max(hi, v); }
  if (!series.length) { lo = 0; hi = 1; }
  if (hi - lo < 1e-9) { lo -= 1; hi += 1; }
  const pad = (hi - lo) * 0.08;
  lo -= pad; hi += pad;
  const X = t => left + (w - left - right) * (1 - (now - t) / WINDOW);
  const Y = v => top + (h - top - bottom) * (hi - v) / (hi - lo);
  g.font = "11px DejaVu Sans, Helvetica, Arial, sans-serif";
  g.fillStyle = "#6b7680";
  g.strokeStyle = "#e6e2da";
  g.lineWidth = 1;
  g.textAlign = "right";
  g.textBaseline = "middle";
  for (let i = 0; i <= 3; i++) {
    const v = lo + (hi - lo) * i / 3, y = Y(v);
    g.beginPath(); g.moveTo(left, y); g.lineTo(w - right, y); g.stroke();
    g.fillText(Math.abs(v) >= 100 ? v.toFixed(0) : v.toFixed(1), left - 4, y);
  }
  g.textAlign = "center";
  g.textBaseline = "alphabetic";
  for (const s of [30, 20, 10, 0]) g.fillText(s ? `−${s} s` : "now", X(now - s), h - 4);
  g.strokeStyle = "#2b6bff";
  g.lineWidth = 1.6;
  g.beginPath();
  series.forEach(([t, v], i) => (i ? g.lineTo(X(t), Y(v)) : g.moveTo(X(t), Y(v))));
  g.stroke();
}
