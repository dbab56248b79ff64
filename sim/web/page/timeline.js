// The timeline of a replay's page (mirevo-sim --replay FILE --web): play and
// pause, one frame on, and a slider to scrub back and forth through the
// recorded run. The launcher holds the playhead and sends the frame at it; when
// the playhead has jumped (a seek, here or in another tab) the page fetches the
// 30 s before it, so that the plots and the trails show that time as they
// would have live. A live run's page has no timeline.
const $ = id => document.getElementById(id);

export class Timeline {
  // send(text): to the launcher; onHistory(): the history was filled anew, draw it.
  constructor(parent, send, history, onHistory) {
    this.send = send;
    this.history = history;
    this.onHistory = onHistory;
    this.replay = null;
    this.jumps = null;
    this.fetching = false;
    this.again = null;
    this.since = [];
    this.dragging = false;
    this.unanswered = 0;  // seeks sent that no frame has shown yet: till then the slider stays where it was put
    const bar = document.createElement("footer");
    bar.id = "timeline";
    bar.hidden = true;
    bar.innerHTML = `
      <button id="play" type="button" title="Play or pause the replay">Pause</button>
      <button id="frame-step" type="button" title="One frame on while paused" disabled>Step</button>
      <div id="timeline-track"><div id="timeline-ready"></div>
        <input id="timeline-slider" type="range" min="0" max="1" step="0.04" value="0"
               aria-label="Time in the recorded run"></div>
      <span id="timeline-time">0.00 / 0.00 s</span>`;
    parent.appendChild(bar);
    this.bar = bar;
    this.slider = $("timeline-slider");
    this.slider.addEventListener("pointerdown", () => { this.dragging = true; });
    for (const end of ["pointerup", "pointercancel", "change"])
      this.slider.addEventListener(end, () => { this.dragging = false; });
    this.slider.addEventListener("input", () => {
      this.unanswered++;
      this.send(`seek ${this.slider.value}`);
      this.showTime(Number(this.slider.value));
    });
    $("play").addEventListener("click", () => this.send(this.paused ? "resume" : "pause"));
    $("frame-step").addEventListener("click", () => this.send("step"));
  }

  greet(greeting) {
    this.replay = greeting.replay ?? null;
    this.bar.hidden = !this.replay;
    document.body.classList.toggle("replay", !!this.replay);
    if (!this.replay) return;
    this.slider.max = this.replay.end;
    this.slider.step = this.replay.frameInterval || "any";
    this.jumps = null;
  }

  // Each frame as it comes, after the history has taken it.
  frame(frame) {
    if (!this.replay || !frame.replay) return;
    this.paused = frame.paused;
    $("play").textContent = frame.paused ? "Play" : "Pause";
    $("frame-step").disabled = !frame.paused;
    const end = this.replay.end || 1;
    $("timeline-ready").style.width = `${Math.min(100, 100 * frame.replay.ready / end)}%`;
    if (this.fetching) this.since.push(frame);
    if (frame.replay.jumps !== this.jumps) {
      if (this.jumps !== null) this.unanswered = Math.max(0, this.unanswered - (frame.replay.jumps - this.jumps));
      this.jumps = frame.replay.jumps;
      this.fill(frame.time);
    }
    if (!this.dragging && !this.unanswered) {
      this.slider.value = frame.time;
      this.showTime(frame.time);
    }
  }

  showTime(t) {
    $("timeline-time").textContent = `${t.toFixed(2)} / ${this.replay.end.toFixed(2)} s`;
  }

  // The 30 s before `time` from the launcher, in place of what the history had; one fetch at a time.
  async fill(time) {
    if (this.fetching) {
      this.again = time;
      return;
    }
    this.fetching = true;
    this.since = [];
    try {
      const answer = await fetch(`history?until=${time}`);
      if (answer.ok) {
        const { frames } = await answer.json();
        this.history.clear();
        for (const f of frames) this.history.add(f);
        const last = frames.length ? frames[frames.length - 1].time : -Infinity;
        for (const f of this.since) if (f.time > last) this.history.add(f);
        document.body.dataset.filled = frames.length;
        this.onHistory();
      }
    } catch (e) {
      // The launcher has gone: the page keeps what it has.
    }
    this.fetching = false;
    this.since = [];
    if (this.again !== null) {
      const next = this.again;
      this.again = null;
      this.fill(next);
    }
  }
}
