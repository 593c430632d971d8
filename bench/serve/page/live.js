'use strict';
// The live view's page: builds a control for each variable and cell of each gauge (or, for a
// panel, of the whole panel, whose values all its gauges share) from /controls.json, sends
// changes as they are made, and shows the frames and values the bench pushes on /events, with
// the frames a second the page receives and the time from a change sent to its first frame.

const pending = new Map();  // per control: the request in flight and the latest one waiting

// The page's measurements: when the latest frames came, and the change waited for.
const rate = {frames: [], waiting: null, latency: null};

// Sends the latest value of a control; while one request is in flight, newer values replace one
// another, so a fast slider never queues up stale frames. With `merge`, a waiting request and a
// newer one are joined instead (steps add up).
function send(key, path, params, errorBox, merge = null) {
  let entry = pending.get(key);
  if (!entry) pending.set(key, entry = {busy: false, next: null});
  entry.next = merge && entry.next ? merge(entry.next, params) : params;
  if (!entry.busy) pump(entry, path, errorBox);
}

async function pump(entry, path, errorBox) {
  entry.busy = true;
  while (entry.next) {
    const params = entry.next;
    entry.next = null;
    const sent = performance.now();
    try {
      const reply = await fetch(path + '?' + new URLSearchParams(params), {method: 'POST'});
      if (reply.ok) {
        errorBox.textContent = '';
        const {change} = await reply.json();
        // The first frame that shows this change (or a later one) ends the wait.
        if (!rate.waiting || change > rate.waiting.change) rate.waiting = {change, sent};
      } else {
        errorBox.textContent = (await reply.text()).trim();
      }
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

// What the gauge shows for a value where the number alone does not tell it: the reading on a
// dial's labelled marks, or the text of a readout.
function readingText(reading, value) {
  const v = Number(value);
  if (!reading) return '';
  if (reading.kind === 'readout') {
    if (Number.isNaN(v)) return `shows "${'-'.repeat(reading.width)}"`;
    const shown = Math.min(reading.highest, Math.max(reading.lowest, Math.trunc(v)));
    return `shows "${String(shown).padStart(reading.width)}"`;
  }
  if (reading.kind === 'dial') {
    const marks = reading.marks;
    if (Number.isNaN(v)) return 'no reading';
    if (v < marks[0][0]) return `on the dial: below ${marks[0][1]}`;
    const last = marks[marks.length - 1];
    if (v > last[0]) return `on the dial: past ${last[1]}`;
    for (let i = 0; i + 1 < marks.length; ++i) {
      const [v0, l0] = marks[i], [v1, l1] = marks[i + 1];
      if (v <= v1) {
        const r = Number(l0) + (Number(l1) - Number(l0)) * (v - v0) / (v1 - v0);
        return `on the dial: ${r.toFixed(1)} (marks ${marks.map(m => m[1]).join(', ')})`;
      }
    }
  }
  return '';
}

// Where a control's changes go: `prefix` names its elements (g0 for gauge 0, panel for the whole
// panel's), `params` are sent with each change (the gauge, or nothing for the panel's values).
function gaugeScope(gauge) {
  return {prefix: `g${gauge}`, params: {gauge}};
}
const panelScope = {prefix: 'panel', params: {}};

function tokenControl(grid, scope, t, note = '') {
  const id = `${scope.prefix}-token-${t.token}`;
  const control = element('div', {class: 'control'});
  const label = element('label', {for: `${id}-slider`, title: `host variable ${t.token}`}, `${t.token} ${t.label} `);
  if (t.unit) label.append(element('span', {class: 'unit', id: `${id}-unit`}, `(${t.unit})`));
  // A power of ten that gives the slider 1000 steps or more and lands on both ends of the range.
  const span = t.high - t.low;
  let step = Math.pow(10, Math.floor(Math.log10(span / 1000)));
  while (step > 1e-6 && (!Number.isInteger(span / step) || !Number.isInteger(t.low / step))) step /= 10;
  const slider = element('input', {type: 'range', id: `${id}-slider`, min: t.low, max: t.high, step: step, value: 0});
  const box = element('input', {type: 'text', id: `${id}-value`, value: '0', inputmode: 'decimal',
                                'aria-label': `value of ${t.token}`});
  const reading = element('div', {class: 'reading', id: `${id}-reading`}, readingText(t.reading, 0));
  const error = element('div', {class: 'error', id: `${id}-error`});
  const show = value => { reading.textContent = readingText(t.reading, value); };
  slider.addEventListener('input', () => {
    box.value = slider.value;
    show(slider.value);
    send(id, '/set', {...scope.params, token: t.token, value: slider.value}, error);
  });
  box.addEventListener('change', () => send(id, '/set', {...scope.params, token: t.token, value: box.value.trim()}, error));
  control.append(label, slider, box, reading);
  if (note) control.append(element('div', {class: 'reading shared', id: `${id}-readers`}, note));
  control.append(error);
  grid.append(control);
  return {slider, box, show, inputs: [slider, box]};
}

// A named cell: its value in a box, and a switch that sets 0 or 1. The switch is on only at
// exactly 1 (the value a gauge tests for) and shows neither state for any other value.
function cellControl(grid, scope, name) {
  const id = `${scope.prefix}-cell-${name}`;
  const control = element('div', {class: 'control'});
  const label = element('label', {for: `${id}-value`, title: 'named cell'}, `${name} (named cell)`);
  const toggle = element('input', {type: 'checkbox', id: `${id}-switch`, 'aria-label': `${name} 0 or 1`});
  const switchBox = element('label', {class: 'switch'});
  switchBox.append(toggle, element('span', {}, '0 / 1'));
  const box = element('input', {type: 'text', id: `${id}-value`, value: '0', inputmode: 'numeric',
                                'aria-label': `value of ${name}`});
  const reading = element('div', {class: 'reading', id: `${id}-reading`});
  const error = element('div', {class: 'error', id: `${id}-error`});
  const show = value => {
    toggle.checked = value === 1;
    toggle.indeterminate = value !== 0 && value !== 1;
    reading.textContent = value === 0 || value === 1 ? '' : `${value}: neither 0 nor 1`;
  };
  toggle.addEventListener('change', () => {
    box.value = toggle.checked ? '1' : '0';
    show(Number(box.value));
    send(id, '/set', {...scope.params, cell: name, value: box.value}, error);
  });
  box.addEventListener('change', () => send(id, '/set', {...scope.params, cell: name, value: box.value.trim()}, error));
  control.append(label, switchBox, box, reading, error);
  grid.append(control);
  return {toggle, box, show, inputs: [toggle, box]};
}

function switchControl(grid, id, text) {
  const control = element('div', {class: 'control'});
  const toggle = element('input', {type: 'checkbox', id});
  const error = element('div', {class: 'error', id: `${id}-error`});
  const label = element('label', {class: 'switch'});
  label.append(toggle, element('span', {}, text));
  control.append(label, error);
  grid.append(control);
  return {toggle, error};
}

function nightControl(grid, scope) {
  const id = `${scope.prefix}-night`;
  const {toggle, error} = switchControl(grid, id, 'night');
  toggle.addEventListener('change', () => send(id, '/set', {...scope.params, night: toggle.checked ? 1 : 0}, error));
  return toggle;
}

// Sets a gauge's box and its picture at a box in its window's picture pixels (x, y, width,
// height) of a window `width` by `height` pixels, as shares of the window, so that both follow
// the window's scale.
function placeAt(place, pictureAt, box, width, height) {
  const percent = (v, of) => `${(100 * v / of).toFixed(4)}%`;
  const style = {left: percent(box.x, width), top: percent(box.y, height),
                 width: percent(box.width, width), height: percent(box.height, height)};
  Object.assign(place.style, style);
  Object.assign(pictureAt.style, style);
}

// The windows of a panel: each under its title, the background with every gauge's picture over it
// at its place, clipped to the window, and every gauge's box above the pictures; all windows at
// the one scale at which the widest fits the page (live.css). Returns, per gauge, its box and the
// element its picture goes into.
function buildWindows(windows, select) {
  const section = document.getElementById('windows');
  section.hidden = false;
  section.style.setProperty('--widest', Math.max(...windows.map(w => w.width)));
  const places = [];
  windows.forEach((w, index) => {
    const frame = element('div', {class: 'window-frame'});
    frame.append(element('h2', {class: 'window-title', id: `window-${index}-title`}, w.title));
    const box = element('div', {class: 'window', id: `window-${index}`, 'aria-label': w.title});
    box.style.setProperty('--width', w.width);
    box.style.aspectRatio = `${w.width} / ${w.height}`;
    const background = element('img', {class: 'background', id: `window-${index}-background`, src: w.background,
                                       alt: '', width: w.width, height: w.height});
    const pictures = element('div', {class: 'pictures'});
    const boxes = element('div', {class: 'places'});
    for (const p of w.gauges) {
      const pictureAt = element('div', {class: 'picture-at', id: `picture-at-${p.gauge}`});
      const place = element('div', {class: 'place', id: `place-${p.gauge}`, title: `${p.line}: select its controls`});
      placeAt(place, pictureAt, p, w.width, w.height);
      place.addEventListener('click', () => select(p.gauge));
      place.append(element('span', {class: 'box-label'}, p.line));
      pictures.append(pictureAt);
      boxes.append(place);
      places[p.gauge] = {place, pictureAt, window: index, title: w.title, line: p.line};
    }
    box.append(background, pictures, boxes);
    frame.append(box);
    section.append(frame);
  });
  return places;
}

// The whole panel's controls: each token that more than one gauge reads (once), its named cells,
// the night, and the boxes over the windows.
function buildPanelGroup(panel, controls, places) {
  const group = document.getElementById('panel-group');
  group.hidden = false;
  const view = {tokens: {}, cells: {}};
  for (const t of panel.tokens.filter(t => t.readers.length > 1)) {
    const readers = t.readers.map(g => `${places[g].line} ${controls.gauges[g].name}`).join(', ');
    view.tokens[t.token] = tokenControl(group, panelScope, t, `read by ${readers}`);
  }
  for (const name of panel.cells) view.cells[name] = cellControl(group, panelScope, name);
  view.night = nightControl(group, panelScope);
  const boxes = switchControl(group, 'panel-boxes', "boxes: each gauge's box and its gaugeNN").toggle;
  boxes.addEventListener('change', () => document.getElementById('windows').classList.toggle('boxes', boxes.checked));
  view.inputs = [...Object.values(view.tokens), ...Object.values(view.cells)].flatMap(c => c.inputs).concat(view.night);
  return view;
}

// Builds the page's gauges and windows, in place of those built before (an edited panel's view is
// built again after each edit): a gauge's picture is kept where it stands at the same size.
function build(controls) {
  const row = document.getElementById('gauges');
  const windows = controls.windows;
  const before = new Map([...document.querySelectorAll('#gauges canvas, #windows canvas')].map(c => [c.id, c]));
  row.replaceChildren();
  document.getElementById('windows').replaceChildren();
  const group = document.getElementById('panel-group');
  group.replaceChildren(group.querySelector('#panel-group-title'));
  const choice = document.getElementById('gauge-choice');
  choice.replaceChildren();
  let selected = live.selected < controls.gauges.length ? live.selected : 0;
  const select = gauge => {
    selected = live.selected = gauge;
    for (const figure of row.querySelectorAll('figure')) figure.hidden = figure.id !== `gauge-${gauge}`;
    for (const place of document.querySelectorAll('.place')) place.classList.toggle('selected', place.id === `place-${gauge}`);
    choice.value = String(gauge);
    document.dispatchEvent(new CustomEvent('live-view-selected', {detail: {gauge}}));
  };
  live.select = select;
  const places = windows ? buildWindows(windows, select) : [];
  const panel = controls.panel;
  // A token that more than one gauge reads has one control, in the whole panel's group.
  const shared = new Set(panel ? panel.tokens.filter(t => t.readers.length > 1).map(t => t.token) : []);
  if (windows) {
    document.body.classList.add('panel');
    windows.forEach(w => {
      const group = element('optgroup', {label: w.title});
      for (const p of w.gauges)
        group.append(element('option', {value: p.gauge}, `${p.line} · ${controls.gauges[p.gauge].name}`));
      choice.append(group);
    });
    choice.onchange = () => select(Number(choice.value));
    document.getElementById('chooser').hidden = false;
  }
  const views = controls.gauges.map((g, gauge) => {
    const figure = element('figure', {class: 'gauge', id: `gauge-${gauge}`});
    if (!windows) figure.style.width = `${Math.max(g.width, 280)}px`;
    const picture = element('div', {class: 'picture'});
    const canvas = element('canvas', {id: `frame-${gauge}`, width: g.width, height: g.height, role: 'img',
                                      'aria-label': g.name});
    const old = before.get(canvas.id);
    if (old && old.getAttribute('aria-label') === g.name) canvas.getContext('2d').drawImage(old, 0, 0, g.width, g.height);
    const stopped = element('div', {class: 'stopped', id: `stopped-${gauge}`, hidden: ''});
    picture.append(canvas, stopped);
    const grid = element('div', {class: 'controls'});
    const view = {tokens: {}, cells: {}, stopped};
    const scope = gaugeScope(gauge);
    for (const t of g.tokens) {
      if (!shared.has(t.token)) {
        view.tokens[t.token] = tokenControl(grid, scope, t);
        continue;
      }
      grid.append(element('div', {class: 'shared', id: `g${gauge}-token-${t.token}-shared`},
                          `${t.token} ${t.label}: the panel's, set under "Whole panel"`));
    }
    if (panel) {
      // A panel's cells and night are the whole panel's.
      if (!g.tokens.length) grid.append(element('div', {class: 'shared'}, 'reads no host variable'));
    } else {
      for (const name of g.cells) view.cells[name] = cellControl(grid, scope, name);
      view.night = nightControl(grid, scope);
    }
    view.inputs = [...Object.values(view.tokens), ...Object.values(view.cells)].flatMap(c => c.inputs);
    if (view.night) view.inputs.push(view.night);
    if (places[gauge]) {
      const p = places[gauge];
      p.pictureAt.append(picture);
      view.window = p.window;
      figure.append(element('figcaption', {id: `gauge-${gauge}-caption`}, `${p.title} · ${p.line} · ${g.name}`), grid);
    } else {
      figure.append(picture, element('figcaption', {}, g.name), grid);
    }
    row.append(figure);
    return view;
  });
  if (panel) views.panel = buildPanelGroup(panel, controls, places);
  if (windows) select(selected);
  document.dispatchEvent(new CustomEvent('live-view-built', {detail: {controls}}));
  return views;
}

function buildTimeline() {
  const scrubber = document.getElementById('timeline-scrubber');
  const error = document.getElementById('connection');
  const on = (id, event, action) => document.getElementById(id).addEventListener(event, action);
  on('timeline-play', 'click', () => send('play', '/timeline/play', {}, error));
  on('timeline-pause', 'click', () => send('pause', '/timeline/pause', {}, error));
  const steps = (a, b) => ({by: a.by + b.by});
  on('timeline-step', 'click', () => send('step', '/timeline/step', {by: 1}, error, steps));
  on('timeline-back', 'click', () => send('step', '/timeline/step', {by: -1}, error, steps));
  on('timeline-speed', 'change', e => send('speed', '/timeline/speed', {value: e.target.value}, error));
  on('timeline-loop', 'change', e => send('loop', '/timeline/loop', {on: e.target.checked ? 1 : 0}, error));
  scrubber.addEventListener('input', () => send('seek', '/timeline/seek', {row: scrubber.value}, error));
}

// The latest notice not shown yet, for a few seconds.
const notices = {seen: null, timer: 0};
function showNotices(list, change) {
  if (notices.seen === null) {
    notices.seen = change;  // those from before the page opened are old news
    return;
  }
  const fresh = list.filter(n => n.change > notices.seen);
  if (!fresh.length) return;
  notices.seen = Math.max(...fresh.map(n => n.change));
  const box = document.getElementById('notice');
  box.textContent = fresh.map(n => n.text).join('; ');
  box.hidden = false;
  clearTimeout(notices.timer);
  notices.timer = setTimeout(() => { box.hidden = true; }, 8000);
}

function showValues(view, values, cells) {
  for (const [token, value] of Object.entries(values)) {
    const c = view.tokens[token];
    if (!c) continue;
    setUnlessEditing(c.box, valueText(value));
    if (Number.isFinite(Number(value))) setUnlessEditing(c.slider, Number(value));
    c.show(value);
  }
  for (const [name, value] of Object.entries(cells)) {
    const c = view.cells[name];
    if (!c) continue;
    setUnlessEditing(c.box, String(value));
    c.show(value);
  }
}

function showState(views, state) {
  state.gauges.forEach((g, gauge) => {
    const view = views[gauge];
    showValues(view, g.values, g.cells);
    if (view.night) view.night.checked = g.night;
    view.atNight = g.night;
    view.stopped.hidden = !g.stopped;
    view.stopped.textContent = g.stopped ? `stopped: ${g.stopped}` : '';
    for (const input of view.inputs) input.disabled = Boolean(g.stopped);
  });
  if (views.panel && state.panel) {
    showValues(views.panel, state.panel.values, state.panel.cells);
    views.panel.night.checked = state.panel.night;
  }
  // A window's background is shown at night when every gauge on it is.
  document.querySelectorAll('.window').forEach((box, index) => {
    const onIt = views.filter(v => v.window === index);
    const night = state.panel ? state.panel.night : onIt.length > 0 && onIt.every(v => v.atNight);
    const background = document.getElementById(`window-${index}-background`);
    const src = `/window/${index}/background.png${night ? '?night=1' : ''}`;
    if (background.getAttribute('src') !== src) background.setAttribute('src', src);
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
    const speed = document.getElementById('timeline-speed');
    setUnlessEditing(speed, String(t.speed));
    document.getElementById('timeline-loop').checked = t.looping;
    document.getElementById('timeline-position').textContent =
        `row ${t.row + 1} of ${t.rows}, ${t.time.toFixed(2)} s${t.playing ? `, playing at ${t.speed}×` : ''}`;
  }
  if (state.notices) showNotices(state.notices, state.change);
}

// A frame came: counted for the rate, and the end of the wait for a change it shows.
function frameCame(change) {
  const now = performance.now();
  rate.frames.push(now);
  if (rate.waiting && change >= rate.waiting.change) {
    rate.latency = now - rate.waiting.sent;
    rate.waiting = null;
  }
}

function showRate() {
  const now = performance.now();
  while (rate.frames.length && rate.frames[0] < now - 1000) rate.frames.shift();
  const latency = rate.latency === null ? '–' : `${Math.round(rate.latency)} ms`;
  document.getElementById('rate').textContent = `${rate.frames.length} frames/s · latency ${latency}`;
}

// What the page shows: the view it was built for (its generation in the bench), the gauge chosen
// and the stream of the frames.
const live = {generation: null, events: null, selected: 0, select: null, opening: Promise.resolve(), fault: null};

// Builds the gauges from /controls.json and follows their frames and state on /events. When the
// bench replaces its view (an edited panel's), the page builds the new one.
async function open() {
  if (live.events) live.events.close();
  const controls = await (await fetch('/controls.json')).json();
  live.generation = controls.generation;
  const views = build(controls);
  document.body.dataset.generation = controls.generation;
  const connection = document.getElementById('connection');
  const events = live.events = new EventSource('/events');
  const showLive = () => {
    connection.textContent = 'live';
    connection.className = '';
  };
  events.addEventListener('open', () => {
    if (!live.fault) showLive();
  });
  events.addEventListener('error', () => {
    if (live.fault) return;  // the fault's reason stays shown while the stream opens again
    connection.textContent = 'connection lost; retrying';
    connection.className = 'lost';
  });
  // The bench's end of the stream failed: its reason is shown until a state comes again.
  events.addEventListener('fault', e => {
    live.fault = e.data;
    connection.textContent = `the stream ended: ${e.data}; retrying`;
    connection.className = 'lost';
  });
  // Each frame is the rectangle that changed, as PNG: decoded as it comes (an image from a data
  // URL decodes sooner than a bitmap from a blob), and painted over the gauge's picture in the
  // order the frames came.
  const painted = [];
  events.addEventListener('frame', e => {
    const f = JSON.parse(e.data);
    const canvas = document.getElementById(`frame-${f.gauge}`);
    if (!canvas) return;
    let decoded = Promise.resolve(null);
    if (f.png) {
      const image = new Image();
      image.src = 'data:image/png;base64,' + f.png;
      decoded = image.decode().then(() => image);
    }
    painted[f.gauge] = (painted[f.gauge] || Promise.resolve()).then(async () => {
      const image = await decoded;
      if (image) {
        const context = canvas.getContext('2d');
        context.clearRect(f.x, f.y, f.width, f.height);
        context.drawImage(image, f.x, f.y);
      }
      canvas.dataset.version = f.version;
      canvas.dataset.change = f.change;
      frameCame(f.change);
    }).catch(error => { connection.textContent = `cannot show a frame: ${error}`; });
  });
  // The state comes with every change (many a frame while values move); the page shows the
  // latest once per frame of its own.
  let latestState = null;
  events.addEventListener('state', e => {
    if (latestState === null) {
      requestAnimationFrame(() => {
        const state = JSON.parse(latestState);
        latestState = null;
        if (events !== live.events) return;
        if (state.generation !== live.generation) {
          rebuild();
          return;
        }
        if (live.fault) {
          live.fault = null;
          showLive();
        }
        showState(views, state);
      });
    }
    latestState = e.data;
  });
}

// Builds the page again for the bench's view as it stands now; one build at a time.
function rebuild() {
  live.opening = live.opening.then(open, open);
  return live.opening;
}

// What the editing (edit.js) uses: the page built again, a gauge selected, and a gauge's box and
// picture put at a box in its window's picture pixels (while it is dragged).
window.liveView = {
  rebuild,
  select: gauge => live.select && live.select(gauge),
  place(gauge, box, width, height) {
    const place = document.getElementById(`place-${gauge}`);
    const pictureAt = document.getElementById(`picture-at-${gauge}`);
    if (place && pictureAt) placeAt(place, pictureAt, box, width, height);
    return place;
  },
};

async function main() {
  buildTimeline();
  showRate();
  setInterval(showRate, 250);
  await rebuild();
}

main();
