// Every robot in a list, with its LED colour and the link's replies per second.
export class RobotList {
  constructor(root, count, onPick) {
    this.root = root;
    this.count = count;
    this.onPick = onPick;
    this.rows = new Map();
  }

  update(frame) {
    if (this.rows.size !== frame.robots.length) this.rebuild(frame);
    for (const r of frame.robots) {
      const row = this.rows.get(r.address);
      if (row.colour !== r.colour) {
        row.dot.style.background = r.colour;
        row.colour = r.colour;
      }
      const rate = r.rate.toFixed(1);
      if (row.rate.textContent !== rate) row.rate.textContent = rate;
    }
  }

  rebuild(frame) {
    this.root.replaceChildren();
    this.rows.clear();
    for (const r of frame.robots) {
      const li = document.createElement("li");
      li.dataset.robot = r.address;
      li.title = `robot ${r.address}`;
      const dot = document.createElement("span");
      dot.className = "dot";
      const address = document.createElement("span");
      address.className = "address";
      address.textContent = r.address;
      const rate = document.createElement("span");
      rate.className = "rate";
      li.append(dot, address, rate);
      li.addEventListener("click", () => this.onPick(r.address));
      this.root.appendChild(li);
      this.rows.set(r.address, { li, dot, rate, colour: "" });
    }
    this.count.textContent = frame.robots.length;
  }

  select(address) {
    for (const [a, row] of this.rows) row.li.classList.toggle("selected", a === address);
  }
}
