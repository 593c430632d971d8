'use strict';
// The live view's page: builds a control for each variable and cell of each gauge from
// /controls.json, sends changes as they are made, and shows the frames and values the bench
// pushes on /events.

const pending = new Map();  // per control: the request in flight and the latest one waiting

// Sends the latest value of a control; while one request is in flight, newer values replace one
// another, so a fast slider never queues up stale frames.
function send(key, path, params, errorBox) {
  let entry = pending.get(key);
  if (!entry) pending.set(key, entry = {busy: false, next: null});
  entry.next = params;
  if (!entry.busy) pump(entry, path, errorBox);
}

async function pump(entry, path, errorBox) {
  entry.busy = true;
  while (entry.next) {
    const params = entry.next;
    entry.next = null;
    try {
      const reply = await fetch(path + '?' + new URLSearchParams(params), {method: 'POST'});
      errorBox.textContent = reply.ok ? '' : (await reply.text()).trim();
    } catch (e) {
      errorBox.textContent = 'the bench does not answer';
    }
  }
  entry.busy = false;
}

function element(tag, attributes = {}, text = '') {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(attributes)) e.setAttribute(k, v);
  if (text) e.textContent = text;
  return e;
}

// The text a value is shown as in its number box: JavaScript's own, which the bench reads back.
function valueText(v) {
  return String(Number(v));
}

function setUnlessEditing(input, value) {
  if (document.activeElement !== input) input.value = value;
}

function tokenControl(grid, gauge, t) {
  const id = `g${gauge}-token-${t.token}`;
  const label = element('label', {for: `${id}-slider`, title: `host variable ${t.token}`}, `${t.token} ${t.label}`);
  // A power of ten that gives the slider 1000 steps or more and lands on both ends of the range.
  const span = t.high - t.low;
  let step = Math.pow(10, Math.floor(Math.log10(span / 1000)));
  while (step > 1e-6 && (!Number.isInteger(span / step) || !Number.isInteger(t.low / step))) step /= 10;
  const slider = element('input', {type: 'range', id: `${id}-slider`, min: t.low, max: t.high, step: step, value: 0});
  const box = element('input', {type: 'text', id: `${id}-value`, value: '0', inputmode: 'decimal',
                                'aria-label': `value of ${t.token}`});
  const error = element('div', {class: 'error', id: `${id}-error`});
  slider.addEventListener('input', () => {
    box.value = slider.value;
    send(id, '/set', {gauge, token: t.token, value: slider.value}, error);
  });
  box.addEventListener('change', () => send(id, '/set', {gauge, token: t.token, value: box.value.trim()}, error));
  grid.append(label, slider, box, error);
  return {slider, box};
}

function cellControl(grid, gauge, name) {
  const id = `g${gauge}-cell-${name}`;
  const label = element('label', {for: `${id}-switch`, title: 'named cell'}, name);
  const toggle = element('input', {type: 'checkbox', id: `${id}-switch`});
  const box = element('input', {type: 'text', id: `${id}-value`, value: '0', inputmode: 'numeric',
                                'aria-label': `value of ${name}`});
  const error = element('div', {class: 'error', id: `${id}-error`});
  toggle.addEventListener('change', () => {
    box.value = toggle.checked ? '1' : '0';
    send(id, '/set', {gauge, cell: name, value: box.value}, error);
  });
  box.addEventListener('change', () => send(id, '/set', {gauge, cell: name, value: box.value.trim()}, error));
  grid.append(label, toggle, box, error);
  return {toggle, box};
}

function nightControl(grid, gauge) {
  const id = `g${gauge}-night`;
  const toggle = element('input', {type: 'checkbox', id});
  const error = element('div', {class: 'error', id: `${id}-error`});
  toggle.addEventListener('change', () => send(id, '/set', {gauge, night: toggle.checked ? 1 : 0}, error));
  grid.append(element('label', {for: id}, 'night'), toggle, element('span'), error);
  return toggle;
}

function build(controls) {
  const row = document.getElementById('gauges');
  const tallest = Math.max(...controls.gauges.map(g => g.height));
  return controls.gauges.map((g, gauge) => {
    const figure = element('figure', {class: 'gauge', id: `gauge-${gauge}`});
    figure.style.margin = '0';
    const picture = element('div', {class: 'picture'});
    picture.style.height = `${tallest}px`;
    const img = element('img', {id: `frame-${gauge}`, width: g.width, height: g.height, alt: g.name});
    picture.append(img);
    const grid = element('div', {class: 'controls'});
    const view = {tokens: {}, cells: {}};
    for (const t of g.tokens) view.tokens[t.token] = tokenControl(grid, gauge, t);
    for (const name of g.cells) view.cells[name] = cellControl(grid, gauge, name);
    view.night = nightControl(grid, gauge);
    figure.append(picture, element('figcaption', {}, g.name), grid);
    row.append(figure);
    return view;
  });
}

function buildTimeline() {
  const scrubber = document.getElementById('timeline-scrubber');
  const error = document.getElementById('connection');
  document.getElementById('timeline-play').addEventListener('click', () => send('play', '/timeline/play', {}, error));
  document.getElementById('timeline-pause').addEventListener('click', () => send('pause', '/timeline/pause', {}, error));
  scrubber.addEventListener('input', () => send('seek', '/timeline/seek', {row: scrubber.value}, error));
}

function showState(views, state) {
  state.gauges.forEach((g, gauge) => {
    const view = views[gauge];
    for (const [token, value] of Object.entries(g.values)) {
      const c = view.tokens[token];
      if (!c) continue;
      setUnlessEditing(c.box, valueText(value));
      if (Number.isFinite(Number(value))) setUnlessEditing(c.slider, Number(value));
    }
    for (const [name, value] of Object.entries(g.cells)) {
      const c = view.cells[name];
      if (!c) continue;
      setUnlessEditing(c.box, String(value));
      c.toggle.checked = value !== 0;
    }
    view.night.checked = g.night;
  });
  const t = state.timeline;
  const box = document.getElementById('timeline');
  box.hidden = !t;
  if (t) {
    const scrubber = document.getElementById('timeline-scrubber');
    scrubber.max = t.rows - 1;
    setUnlessEditing(scrubber, t.row);
    box.dataset.playing = t.playing;
    box.dataset.row = t.row;
    document.getElementById('timeline-position').textContent =
        `row ${t.row + 1} of ${t.rows}, ${t.time.toFixed(2)} s${t.playing ? ', playing' : ''}`;
  }
}

async function main() {
  const controls = await (await fetch('/controls.json')).json();
  const views = build(controls);
  buildTimeline();
  const connection = document.getElementById('connection');
  const events = new EventSource('/events');
  events.addEventListener('open', () => {
    connection.textContent = 'live';
    connection.className = '';
  });
  events.addEventListener('error', () => {
    connection.textContent = 'connection lost; retrying';
    connection.className = 'lost';
  });
  events.addEventListener('frame', e => {
    const f = JSON.parse(e.data);
    const img = document.getElementById(`frame-${f.gauge}`);
    img.src = 'data:image/png;base64,' + f.png;
    img.dataset.version = f.version;
  });
  events.addEventListener('state', e => showState(views, JSON.parse(e.data)));
}

main();
