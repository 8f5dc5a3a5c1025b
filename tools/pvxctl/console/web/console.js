// The page of `pvxctl console`: renders the live view the console streams and sends the
// controls as command words to the one session the console holds.
'use strict';

const token = new URLSearchParams(location.search).get('token') || '';
const $ = (id) => document.getElementById(id);
const state = { view: null, lampModel: null, updates: 0, jog: null, beat: null, history: [], plots: { position: 0, ferr: 0 } };
window.pvxConsole = state;  // read by the browser test

function post(path, body) {
  const headers = { 'Content-Type': 'application/json', 'X-PVX-Console': '1' };
  if (token) headers['X-PVX-Token'] = token;
  return fetch(path, { method: 'POST', headers, body: JSON.stringify(body) })
    .then((r) => r.json())
    .catch((e) => ({ exit: 1, lines: [{ text: 'no answer from the console: ' + e, error: true }] }));
}

state.post = post;

// An event: its code and name, the catalogue's identifier and English text, the original text.
function eventText(e) {
  let t = `event ${e.event} (${e.type}/${e.subType}) ${e.name}`;
  if (e.event === 9) t += e.state ? ': tripped' : ': cleared';
  else if (e.event === 501) t += `: answered ${e.reply} (${e.reply === 3 ? 'cancel' : 'home'})`;
  if (e.id) t += ` [${e.id}]`;
  if (e.english && e.event !== 9) t += ': ' + e.english;
  if (e.text !== undefined) t += (e.english ? ' — ' : ': ') + e.text;
  else if (e.text_hex !== undefined) t += ': <GBK ' + e.text_hex + '>';
  return t;
}

const clock = (ms) => {
  const d = new Date(ms);
  const p = (n, w = 2) => String(n).padStart(w, '0');
  return `${p(d.getHours())}:${p(d.getMinutes())}:${p(d.getSeconds())}.${p(d.getMilliseconds(), 3)}`;
};

// Shows what the library returned for a control and the events it raised.
function showResult(what, answer) {
  const lines = [`> ${what}  (exit ${answer.exit})`];
  for (const l of answer.lines || []) lines.push((l.error ? 'error: ' : '') + l.text);
  for (const e of answer.events || []) lines.push(eventText(e));
  const el = $('result');
  el.textContent = lines.join('\n');
  el.classList.toggle('failed', answer.exit !== 0);
  state.lastResult = answer;
  return answer;
}

function command(words, extra = {}) {
  return post('/api/command', Object.assign({ words }, extra)).then((a) => showResult(words.join(' '), a));
}

function fault(words) {
  return post('/api/fault', { words }).then((a) => showResult('fault ' + words.join(' '), a));
}

// ---- controls ----

$('start-nohome').onclick = () => command(['start', '--home', 'no']);
$('start-home').onclick = () => $('home-question').showModal();
$('home-question').addEventListener('close', () => {
  const answer = $('home-question').returnValue;
  if (answer === 'yes' || answer === 'cancel') command(['start', '--home', answer]);
});

$('move-form').onsubmit = (ev) => {
  ev.preventDefault();
  const words = ['move', $('move-x').value, $('move-y').value, $('move-z').value, '--nowait'];
  // A waited move is answered when the move-finished event arrives; the view keeps moving.
  command(words, $('move-wait').checked ? { await: 56, awaitMs: 20000 } : {});
};

$('jog-speed').oninput = () => { $('jog-speed-text').textContent = Number($('jog-speed').value).toFixed(2); };

function jogStart(button) {
  if (state.jog) return;
  const speed = Number(button.dataset.dir) * Number($('jog-speed').value);
  state.jog = button;
  button.classList.add('held');
  post('/api/jog', { axis: button.dataset.axis, speed })
    .then((a) => showResult(`jog ${button.dataset.axis} ${speed.toFixed(2)}`, a));
  // While the button is held the page says so; the console stops a jog whose heartbeat ends.
  state.beat = setInterval(() => post('/api/heartbeat', {}), 250);
}

function jogEnd() {
  if (!state.jog) return;
  state.jog.classList.remove('held');
  state.jog = null;
  clearInterval(state.beat);
  command(['stop']);
}

for (const b of document.querySelectorAll('.jog')) {
  b.addEventListener('pointerdown', (ev) => {
    ev.preventDefault();
    b.setPointerCapture(ev.pointerId);
    jogStart(b);
  });
  b.addEventListener('pointerup', jogEnd);
  b.addEventListener('pointercancel', jogEnd);
  b.addEventListener('lostpointercapture', jogEnd);
  b.addEventListener('contextmenu', (ev) => ev.preventDefault());
}
window.addEventListener('blur', jogEnd);
document.addEventListener('visibilitychange', () => { if (document.hidden) jogEnd(); });

$('restart').onclick = () => command(state.view && state.view.startWords ? state.view.startWords : ['start', '--home', 'no']);
$('stop').onclick = () => command(['stop']);
$('abort').onclick = () => command(['abort']);

// Lamp sliders, one a control of the lamp model the console serves: each sends the control's
// command words with its level.
function slider(control) {
  const box = $('lamp-sliders');
  const l = document.createElement('label');
  l.textContent = control.label;
  const input = document.createElement('input');
  Object.assign(input, { type: 'range', min: 0, max: 1, step: 0.05, value: 0, id: control.id });
  const value = document.createElement('span');
  value.textContent = '0.00';
  input.oninput = () => { value.textContent = Number(input.value).toFixed(2); input.dataset.touched = '1'; };
  input.onchange = () => command([...control.words, Number(input.value).toFixed(2)]).then(() => { delete input.dataset.touched; });
  box.append(l, input, value);
  sliders[control.id] = { input, value };
}
const sliders = {};

// The sliders show the levels the session holds (also after a reload), unless one is moved.
function syncSliders(v) {
  for (const [id, level] of Object.entries(v.lampControls || {})) {
    const s = sliders[id];
    if (!s || s.input.dataset.touched || document.activeElement === s.input) continue;
    s.input.value = level;
    s.value.textContent = Number(level).toFixed(2);
  }
}

// The lamps, the ring lamp's modes and the controls, in the order the sliders are laid out.
function loadLampModel() {
  const headers = token ? { 'X-PVX-Token': token } : {};
  return fetch('/api/lamp-model', { headers })
    .then((r) => r.json())
    .then((model) => {
      state.lampModel = model;
      for (const control of model.controls) slider(control);
    })
    .catch((e) => showResult('lamp model', { exit: 1, lines: [{ text: 'no lamp model from the console: ' + e, error: true }] }));
}
$('test-light').onchange = () => command(['lamp', 'test', $('test-light').checked ? 'on' : 'off']);
$('lamps-off').onclick = () => command(['lamp', 'off']);

const outputs = $('outputs');
for (let i = 0; i < 16; ++i) {
  const l = document.createElement('label');
  l.className = 'bit';
  l.innerHTML = `<input type="checkbox" data-bit="${i}"> ${i}`;
  outputs.append(l);
}
function outputWord() {
  let v = 0;
  for (const c of outputs.querySelectorAll('input')) if (c.checked) v |= 1 << Number(c.dataset.bit);
  return v;
}
outputs.onchange = () => { $('outputs-value').textContent = '0x' + outputWord().toString(16).padStart(4, '0'); };
$('outputs-set').onclick = () => command(['dio', 'set', '258', String(outputWord())]);

$('probe-form').onsubmit = (ev) => {
  ev.preventDefault();
  const words = ['probe', ...$('probe-from').value.trim().split(/\s+/), ...$('probe-to').value.trim().split(/\s+/)];
  command(words);
};

$('runfile-go').onclick = () => {
  const kind = $('runfile-kind').value;
  post('/api/runfile', { kind, text: $('runfile-text').value }).then((a) => showResult(kind + ' file', a));
};

for (const b of document.querySelectorAll('[data-fault]')) {
  b.onclick = () => fault(b.dataset.value ? [b.dataset.fault, b.dataset.value] : [b.dataset.fault]);
}
for (const c of document.querySelectorAll('[data-toggle]')) {
  c.onchange = () => fault([c.dataset.toggle, c.checked ? 'on' : 'off']);
}
for (const b of document.querySelectorAll('[data-board]')) {
  b.onclick = () => fault([b.dataset.board, $('board-index').value]);
}
for (const c of document.querySelectorAll('[data-board-toggle]')) {
  c.onchange = () => fault([c.dataset.boardToggle, $('board-index').value, c.checked ? 'on' : 'off']);
}
$('offset-set').onclick = () => fault(['scale-offset', $('offset-axis').value, String(Math.trunc(Number($('offset-counts').value) || 0))]);
$('homefail-on').onchange = () => fault(['home-fail', $('homefail-axis').value, $('homefail-on').checked ? 'on' : 'off']);

// ---- live view ----

const SVGNS = 'http://www.w3.org/2000/svg';
const fmt = (v) => (v === undefined || v === null ? '-' : Number(v).toFixed(3));

function setBadge(id, text, cls) {
  const el = $(id);
  el.textContent = text;
  el.className = 'badge ' + (cls || '');
}

// Maps a value in [lo, hi] to [a, b].
const scale = (v, lo, hi, a, b) => a + ((v - lo) / (hi - lo || 1)) * (b - a);

function renderTable(v) {
  const lx = v.limits.x, ly = v.limits.y, lz = v.limits.z;
  const px = (x) => scale(x, lx[0], lx[1], 10, 210);
  const py = (y) => scale(y, ly[0], ly[1], 210, 10);  // Y up
  const grid = $('xy-grid');
  if (!grid.dataset.limits || grid.dataset.limits !== JSON.stringify([lx, ly])) {
    grid.dataset.limits = JSON.stringify([lx, ly]);
    grid.innerHTML = '';
    for (let g = Math.ceil(lx[0] / 20) * 20; g <= lx[1]; g += 20) {
      const l = document.createElementNS(SVGNS, 'line');
      Object.entries({ x1: px(g), x2: px(g), y1: 10, y2: 210 }).forEach(([k, val]) => l.setAttribute(k, val));
      grid.append(l);
    }
    for (let g = Math.ceil(ly[0] / 20) * 20; g <= ly[1]; g += 20) {
      const l = document.createElementNS(SVGNS, 'line');
      Object.entries({ x1: 10, x2: 210, y1: py(g), y2: py(g) }).forEach(([k, val]) => l.setAttribute(k, val));
      grid.append(l);
    }
  }
  const p = v.position || { x: 0, y: 0, z: 0, a: 0 };
  const dot = $('xy-pos');
  // Before the first status reply there is no position to draw.
  dot.setAttribute('visibility', v.position ? 'visible' : 'hidden');
  $('z-fill').style.display = v.position ? '' : 'none';
  dot.setAttribute('cx', px(p.x));
  dot.setAttribute('cy', py(p.y));
  const t = v.target;
  $('xy-target').setAttribute('visibility', t ? 'visible' : 'hidden');
  if (t) $('xy-target').setAttribute('transform', `translate(${px(t.x)},${py(t.y)})`);
  $('z-max').textContent = lz[1];
  $('z-min').textContent = lz[0];
  const zpct = (z) => Math.max(0, Math.min(100, scale(z, lz[0], lz[1], 100, 0)));
  $('z-fill').style.top = `calc(${zpct(p.z)}% - 1px)`;
  $('z-target').style.display = t ? '' : 'none';
  if (t) $('z-target').style.top = `calc(${zpct(t.z)}% - 1px)`;
  for (const a of ['x', 'y', 'z', 'a']) {
    const cell = $('pos-' + a);
    cell.textContent = v.position ? fmt(p[a]) : '-';
    cell.dataset.value = v.position ? p[a] : '';
    $('tgt-' + a).textContent = t ? fmt(t[a]) : '-';
  }
  ['x', 'y', 'z'].forEach((a, i) => {
    $('enc-' + a).textContent = v.encoder ? v.encoder[i] : '-';
    $('enc-' + a).dataset.value = v.encoder ? v.encoder[i] : '';
  });
  $('jog-state').textContent = v.jog.active ? `${v.jog.axis} at ${Number(v.jog.speed).toFixed(2)}` : 'idle';
  $('probe-point').textContent = v.probe ? `X ${fmt(v.probe.x)} Y ${fmt(v.probe.y)} Z ${fmt(v.probe.z)}` : '-';
}

// Annular wedge of ring r (1 inside) and sector s (1 at the top, clockwise).
function wedge(r, s, rings, sectors) {
  const r0 = 18 + (r - 1) * (80 / rings), r1 = 18 + r * (80 / rings);
  const a0 = ((s - 1) / sectors) * 2 * Math.PI - Math.PI / 2, a1 = (s / sectors) * 2 * Math.PI - Math.PI / 2;
  const pt = (rad, a) => `${(rad * Math.cos(a)).toFixed(2)} ${(rad * Math.sin(a)).toFixed(2)}`;
  return `M ${pt(r0, a0)} L ${pt(r1, a0)} A ${r1} ${r1} 0 0 1 ${pt(r1, a1)} L ${pt(r0, a1)} A ${r0} ${r0} 0 0 0 ${pt(r0, a0)} Z`;
}

const lampColour = (level) => (level > 0 ? `rgba(255, 196, 0, ${0.25 + 0.75 * level})` : '#f1f3f6');

function renderLamps(v) {
  const model = state.lampModel;
  if (!model) return;
  const svg = $('ring-lamp');
  const ring = v.lamps.find((l) => l.id === model.ringLamp);
  const rings = ring.levels.length, sectors = ring.levels[0].length;
  if (svg.childElementCount !== rings * sectors + 1) {
    svg.innerHTML = '';
    for (let r = 1; r <= rings; ++r) {
      for (let s = 1; s <= sectors; ++s) {
        const p = document.createElementNS(SVGNS, 'path');
        p.setAttribute('d', wedge(r, s, rings, sectors));
        p.id = `cell-${r}-${s}`;
        p.dataset.ring = r;
        p.dataset.sector = s;
        svg.append(p);
      }
    }
    const c = document.createElementNS(SVGNS, 'circle');
    c.setAttribute('r', 14);
    c.id = 'test-light-mark';
    svg.append(c);
  }
  ring.levels.forEach((row, ri) => row.forEach((level, si) => {
    const p = $(`cell-${ri + 1}-${si + 1}`);
    p.setAttribute('fill', lampColour(level));
    p.dataset.level = level;
    p.innerHTML = `<title>ring ${ri + 1} sector ${si + 1}: ${level.toFixed(2)}</title>`;
  }));
  $('test-light-mark').setAttribute('fill', v.testLight ? '#ef4444' : '#f1f3f6');
  $('test-light-mark').dataset.on = v.testLight;
  const singles = $('single-lamps');
  singles.innerHTML = '';
  for (const l of v.lamps) {
    if (l.id === model.ringLamp) continue;
    const level = l.levels[0][0];
    const d = document.createElement('div');
    d.className = 'single';
    d.id = 'lamp-view-' + l.id;
    d.dataset.level = level;
    d.innerHTML = `<i style="background:${lampColour(level)}"></i> lamp ${l.id}: ${level.toFixed(2)}`;
    singles.append(d);
  }
  const m = model.modes[ring.mode] || `mode ${ring.mode}`;
  svg.setAttribute('aria-label', 'ring lamp, ' + m);
}

// Input words and axis status as named bits.
const INPUT_WORDS = [
  { key: '2', name: 'DIO 2', bits: 8 },
  { key: '7', name: 'DIO 7', bits: 8 },
  { key: '3', name: 'DIO 3', bits: 16, names: { 0: 'foot' } },
  { key: '258', name: 'DIO 258', bits: 16 },
];
const SAFETY_BITS = { 1: 'safety 1', 3: 'safety 2', 5: 'safety 3', 7: 'safety 4' };

function bitRow(name, value, bits, names = {}, safety = false) {
  let html = `<div class="word"><b>${name}</b>`;
  for (let i = bits - 1; i >= 0; --i) {
    const on = value !== null && value !== undefined && (value >> i) & 1;
    const cls = 'bit' + (on ? ' on' : '') + (safety && SAFETY_BITS[i] ? ' safety' : '');
    html += `<span class="${cls}" title="bit ${i}">${names[i] || i}</span>`;
  }
  const hex = value === null || value === undefined ? 'n/a' : '0x' + value.toString(16).padStart(bits / 4, '0');
  return html + ` <span class="small">${hex}</span></div>`;
}

function renderInputs(v) {
  if (!v.dio) { $('inputs').innerHTML = '<span class="small">start the machine</span>'; return; }
  let html = '';
  for (const w of INPUT_WORDS) html += bitRow(w.name, v.dio[w.key], w.bits, w.names || {});
  html += bitRow('axis status 0', v.axisStatus[0], 8, SAFETY_BITS, true);
  html += bitRow('axis status 1', v.axisStatus[1], 8);
  $('inputs').innerHTML = html;
}

// The collapsed log: identical events in a row are one line with their count and times.
function renderEvents(v) {
  const list = $('events');
  const filter = $('event-filter').value;
  const key = JSON.stringify([v.eventCount, v.notes.length, filter, v.events.length && v.events[v.events.length - 1].count]);
  if (list.dataset.key === key) return;
  list.dataset.key = key;
  list.innerHTML = '';
  if (filter === 'all' || filter === 'note') {
    for (const n of v.notes.slice().reverse()) {
      const li = document.createElement('li');
      li.className = 'note';
      li.textContent = 'console: ' + n;
      list.append(li);
    }
  }
  if (filter === 'note') return;
  for (const e of v.events.slice().reverse()) {
    if (filter !== 'all' && String(e.event) !== filter) continue;
    const li = document.createElement('li');
    li.className = e.event === 500 ? 'error' : '';
    li.dataset.code = e.event;
    li.dataset.count = e.count;
    const when = e.count > 1 ? `${clock(e.ms)} … ${clock(e.lastMs)}` : clock(e.ms);
    const n = document.createElement('span');
    n.className = 'n';
    n.textContent = e.count > 1 ? `#${e.index}–${e.lastIndex}` : `#${e.index}`;
    const t = document.createElement('time');
    t.textContent = when;
    t.dateTime = new Date(e.ms).toISOString();
    const text = document.createElement('span');
    text.textContent = eventText(e);
    li.append(n, t);
    if (e.count > 1) {
      const c = document.createElement('b');
      c.className = 'count';
      c.textContent = `×${e.count}`;
      li.append(c);
    }
    li.append(text);
    list.append(li);
  }
}
$('event-filter').onchange = () => { if (state.view) renderEvents(state.view); };

// ---- plots (plain canvas) ----

const AXIS_COLOURS = ['#1f6feb', '#2e8b57', '#c0392b'];
const PLOT_SECONDS = 20;

function record(v) {
  if (!v.position || v.t === undefined) return;
  const h = state.history;
  const cmd = v.commanded, sc = v.scale;
  h.push({
    t: v.t / 1000,
    pos: [v.position.x, v.position.y, v.position.z],
    target: v.target ? [v.target.x, v.target.y, v.target.z] : null,
    ferr: cmd && sc ? [0, 1, 2].map((i) => (cmd[i] - sc[i]) * 1000) : null,
  });
  while (h.length && h[h.length - 1].t - h[0].t > PLOT_SECONDS) h.shift();
}

// Lines of series (arrays of [t, value]) over the last seconds, with a scale and a time axis.
function plot(canvas, series, unit) {
  const dpr = window.devicePixelRatio || 1;
  const w = canvas.clientWidth, hgt = canvas.clientHeight;
  if (canvas.width !== Math.round(w * dpr)) canvas.width = Math.round(w * dpr);
  canvas.height = Math.round(hgt * dpr);
  const g = canvas.getContext('2d');
  g.setTransform(dpr, 0, 0, dpr, 0, 0);
  g.clearRect(0, 0, w, hgt);
  const all = series.flatMap((s) => s.points);
  if (all.length === 0) return 0;
  const t1 = Math.max(...all.map((p) => p[0])), t0 = t1 - PLOT_SECONDS;
  let lo = Math.min(...all.map((p) => p[1])), hi = Math.max(...all.map((p) => p[1]));
  if (hi - lo < 1e-6) { lo -= 1; hi += 1; }
  const pad = (hi - lo) * 0.08;
  lo -= pad; hi += pad;
  const L = 46, R = 6, T = 6, B = 16;
  const X = (t) => L + ((t - t0) / (t1 - t0)) * (w - L - R);
  const Y = (v) => T + (1 - (v - lo) / (hi - lo)) * (hgt - T - B);
  g.font = '10px system-ui, sans-serif';
  g.fillStyle = '#4b5563';
  g.strokeStyle = '#e5e9f0';
  g.lineWidth = 1;
  for (let i = 0; i <= 4; ++i) {
    const v = lo + ((hi - lo) * i) / 4;
    g.beginPath(); g.moveTo(L, Y(v)); g.lineTo(w - R, Y(v)); g.stroke();
    g.fillText(v.toFixed(Math.abs(hi - lo) < 10 ? 2 : 0), 2, Y(v) + 3);
  }
  for (let s = 0; s <= PLOT_SECONDS; s += 5) g.fillText(`${s - PLOT_SECONDS} s`, X(t0 + s) - 10, hgt - 3);
  g.fillText(unit, L + 2, T + 9);
  for (const s of series) {
    g.strokeStyle = s.colour;
    g.lineWidth = s.dashed ? 1 : 1.6;
    g.setLineDash(s.dashed ? [4, 3] : []);
    g.beginPath();
    s.points.forEach((p, i) => (i ? g.lineTo(X(p[0]), Y(p[1])) : g.moveTo(X(p[0]), Y(p[1]))));
    g.stroke();
  }
  g.setLineDash([]);
  return all.length;
}

function renderPlots(v) {
  const h = state.history;
  const pos = [], ferr = [];
  ['X', 'Y', 'Z'].forEach((name, i) => {
    pos.push({ colour: AXIS_COLOURS[i], points: h.map((s) => [s.t, s.pos[i]]) });
    pos.push({ colour: AXIS_COLOURS[i], dashed: true, points: h.filter((s) => s.target).map((s) => [s.t, s.target[i]]) });
    ferr.push({ colour: AXIS_COLOURS[i], points: h.filter((s) => s.ferr).map((s) => [s.t, s.ferr[i]]) });
  });
  state.plots.position = plot($('plot-pos'), pos, 'mm  X blue · Y green · Z red');
  state.plots.ferr = plot($('plot-ferr'), ferr, 'µm');
  const body = $('moves').tBodies[0];
  const moves = v.moves || [];
  if (body.dataset.count !== String(moves.length) || body.dataset.last !== String(moves.length && moves[moves.length - 1].ms)) {
    body.dataset.count = moves.length;
    body.dataset.last = moves.length && moves[moves.length - 1].ms;
    body.innerHTML = '';
    for (const m of moves.slice(-8).reverse()) {
      const tr = document.createElement('tr');
      tr.className = 'move';
      const target = m.target ? m.target.map((c) => Number(c).toFixed(2)).join(' ') : '-';
      for (const text of [clock(m.ms), target, String(m.settleMs), (m.distance * 1000).toFixed(1)]) {
        const td = document.createElement('td');
        td.textContent = text;
        tr.append(td);
      }
      body.append(tr);
    }
  }
}

function renderLink(v) {
  const c = v.counters;
  const link = v.link;
  $('counters').textContent = link
    ? `plugged ${link.plugged ? 'yes' : 'NO'} · silent ${link.silent ? 'yes' : 'no'} · garbage ${link.garbage ? 'yes' : 'no'} · ` +
      `status requests ${c.statusRequests} · commands ${c.commands} · replies ${c.repliesSent}`
    : 'real hardware: no frame record';
  const out = $('frames-out');
  out.innerHTML = '';
  for (const f of link ? link.toController.slice().reverse() : []) {
    const li = document.createElement('li');
    li.value = f.seq;
    li.textContent = f.text;
    out.append(li);
  }
  $('frames-in').textContent = link ? link.fromController : '';
  const boards = link ? link.boards : [];
  $('board-faults').hidden = boards.length === 0;
  const select = $('board-index');
  if (select.options.length !== boards.length) {
    select.innerHTML = boards.map((b, i) => `<option value="${i}">${i} (${b.address})</option>`).join('');
  }
  if (boards.length) {
    $('counters').textContent += ' · light boards ' +
      boards.map((b, i) => `${i} ${b.connected ? 'connected' : 'not connected'} (${b.connections})`).join(', ');
  }
}

function renderHeader(v) {
  const lib = v.library || { state: 'off', text: 'not started' };
  setBadge('lib-link', lib.text, { ok: '', warn: 'warn', bad: 'bad', off: 'off' }[lib.state]);
  $('lib-link').dataset.state = lib.state;
  $('restart').hidden = !lib.restart;
  setBadge('machine-state', v.started ? 'started' : 'not started', v.started ? '' : 'off');
  setBadge('homed-state', v.homed ? 'homed' : 'not homed', v.homed ? '' : 'off');
  const s = v.safety;
  if (!s) setBadge('safety-state', 'safety unknown', 'off');
  else if (s.tripped) setBadge('safety-state', `SAFETY TRIPPED 0x${s.bits.toString(16).toUpperCase().padStart(2, '0')}`, 'bad');
  else setBadge('safety-state', 'safety ok', '');
  const ver = v.versions || {};
  $('versions').textContent = `library ${ver.library || '?'} · interface ${ver.interface || '?'} · firmware ${ver.firmware || '-'}`;
}

function render(v) {
  state.view = v;
  state.updates += 1;
  renderHeader(v);
  $('faults').hidden = !v.vm;
  record(v);
  renderTable(v);
  renderPlots(v);
  renderLamps(v);
  syncSliders(v);
  renderInputs(v);
  renderEvents(v);
  renderLink(v);
}

// Downloads carry the token as the page's own requests do.
for (const [id, path] of [['dl-csv', '/api/events.csv'], ['dl-ndjson', '/api/events.ndjson'], ['dl-trace', '/api/trace'], ['dl-snapshot', '/api/snapshot']]) {
  $(id).href = path + (token ? '?token=' + encodeURIComponent(token) : '');
}

function connect() {
  const source = new EventSource('/api/stream' + (token ? '?token=' + encodeURIComponent(token) : ''));
  source.onopen = () => setBadge('link-state', 'live', '');
  source.onerror = () => {
    setBadge('link-state', 'connection lost', 'bad');
    jogEnd();
  };
  source.onmessage = (ev) => render(JSON.parse(ev.data));
}
// The sliders and the drawing need the lamp model: the live view follows it.
loadLampModel().then(connect);
