'use strict';
// The editing of the panel on the live page, with serve --panel PANEL.cfg --edit: the selected
// gauge is moved by dragging its box or by the arrow keys (one unit of its window, ten with
// Shift) and sized by its corner handle (its aspect kept unless Shift is held), its place and
// size shown in whole units while it moves; gauges are added from the modules of the gauges
// folder and removed; a window's properties are set in a small form; Ctrl+Z and Ctrl+Shift+Z
// undo and redo; Save and Ctrl+S write the file. The bench holds the edits: every change is a
// request, whose answer is the editing state, and the live view is built again from it.

(function () {
  const editing = {
    state: null,        // the bench's editing state: the windows, their gauges in units, the warnings
    modules: [],        // what the gauges folder offers
    chosen: null,       // the selected gauge line: {window, gauge} (numbers of the file)
    queue: Promise.resolve(),
    busy: 0,            // requests in flight
    pending: new Map(), // 'window/gauge': the box a place request in flight puts the line at
  };

  function element(tag, attributes = {}, text = '') {
    const e = document.createElement(tag);
    for (const [k, v] of Object.entries(attributes)) e.setAttribute(k, v);
    if (text) e.textContent = text;
    return e;
  }

  function two(n) { return String(n).padStart(2, '0'); }

  // The window of the state with this number, and the gauge line of it with that number.
  function windowOf(number) { return editing.state.windows.find(w => w.number === number); }
  function lineOf(window, gauge) {
    const w = windowOf(window);
    return w && w.gauges.find(g => g.number === gauge);
  }
  function chosenLine() { return editing.chosen && lineOf(editing.chosen.window, editing.chosen.gauge); }

  // A request of the bench's editing, one at a time in the order made; the answer's state is
  // shown and the live view follows it. Resolves to the answer's JSON, or null when refused.
  function request(path, params = {}) {
    editing.busy += 1;
    const done = editing.queue.then(async () => {
      try {
        const reply = await fetch(path + '?' + new URLSearchParams(params), {method: 'POST'});
        const text = await reply.text();
        if (!reply.ok) {
          showError(text.trim());
          await follow(editing.state);  // back to where the bench stands
          return null;
        }
        showError('');
        const answer = JSON.parse(text);
        await follow(answer.state || answer);
        return answer;
      } catch (e) {
        showError(`the bench does not answer (${e})`);
        return null;
      } finally {
        editing.busy -= 1;
        if (editing.busy === 0 && editing.pending.size) {
          editing.pending.clear();
          if (editing.state) placeAll();
        }
      }
    });
    editing.queue = done.catch(() => null);
    return done;
  }

  function showError(text) {
    const box = document.getElementById('edit-error');
    box.textContent = text;
    box.hidden = !text;
  }

  // Shows an editing state: the buttons, the warnings, the form, and the live view built again
  // when the bench has built its panel again.
  async function follow(state, pageBuilt = false) {
    if (!state) return;
    const rebuilt = !pageBuilt && (!editing.state || state.generation !== editing.state.generation);
    editing.state = state;
    document.getElementById('undo').disabled = !state.can_undo;
    document.getElementById('redo').disabled = !state.can_redo;
    document.getElementById('edit-status').textContent =
        `${state.file}${state.modified ? ' (edited, not saved)' : ''}`;
    document.body.classList.toggle('modified', state.modified);
    const warnings = document.getElementById('layout-warnings');
    warnings.replaceChildren(...state.warnings.map(w => element('li', {}, w)));
    warnings.hidden = state.warnings.length === 0;
    if (editing.chosen && !chosenLine()) editing.chosen = null;
    if (rebuilt && window.liveView) {
      await window.liveView.rebuild();
      if (chosenLine()) window.liveView.select(chosenLine().view);
    }
    placeAll();
    fillWindowForm();
  }

  // The picture pixels of a unit box, as the bench lays a gauge out: its edges rounded.
  function pixelBox(w, box) {
    const x0 = Math.round(box.x * w.scale_x), y0 = Math.round(box.y * w.scale_y);
    return {x: x0, y: y0, width: Math.max(1, Math.round((box.x + box.width) * w.scale_x) - x0),
            height: Math.max(1, Math.round((box.y + box.height) * w.scale_y) - y0)};
  }

  // Puts a gauge's box and picture at a box in units (while it is dragged, before the bench has it).
  function placeAt(line, w, box) {
    const place = window.liveView && window.liveView.place(line.view, pixelBox(w, box), w.picture_width,
                                                           w.picture_height);
    if (place) place.dataset.editing = `${w.number}/${line.number}`;
  }

  // A line where it stands, or where the place requests still in flight put it.
  function boxOf(w, line) { return editing.pending.get(`${w.number}/${line.number}`) || line; }

  function placeAll() {
    for (const w of editing.state.windows)
      for (const line of w.gauges) placeAt(line, w, boxOf(w, line));
    markChosen();
  }

  // The handle and the readout on the selected gauge's place.
  function markChosen() {
    document.querySelectorAll('.place .handle, .place .readout').forEach(e => e.remove());
    document.querySelectorAll('.place.chosen').forEach(e => e.classList.remove('chosen'));
    const line = chosenLine();
    document.getElementById('remove-gauge').disabled = !line;
    if (!line) return;
    const place = document.getElementById(`place-${line.view}`);
    if (!place) return;
    place.classList.add('chosen');
    const handle = element('div', {class: 'handle', id: 'resize-handle', title: 'drag to size (Shift: free aspect)'});
    handle.addEventListener('pointerdown', e => startDrag(e, 'size'));
    const w = windowOf(editing.chosen.window);
    place.append(handle, element('div', {class: 'readout', id: 'place-readout'}, readoutText(line, boxOf(w, line))));
  }

  function readoutText(line, box) {
    return `gauge${two(line.number)} · ${box.x}, ${box.y} · ${box.width} × ${box.height}`;
  }

  // Chooses a gauge line to edit (and selects its controls in the live view).
  function choose(windowNumber, gauge) {
    const same = editing.chosen && editing.chosen.window === windowNumber && editing.chosen.gauge === gauge;
    editing.chosen = {window: windowNumber, gauge};
    const line = chosenLine();
    if (line && !same && window.liveView) window.liveView.select(line.view);
    const select = document.getElementById('edit-window');
    if (select && select.value !== String(windowNumber)) {
      select.value = String(windowNumber);
      fillWindowForm();
    }
    markChosen();
  }

  // The gauge line that the live view shows as its gauge `view`.
  function lineOfView(view) {
    for (const w of editing.state.windows)
      for (const line of w.gauges) if (line.view === view) return {w, line};
    return null;
  }

  // A drag of the chosen place (`move`) or of its handle (`size`): the box follows the pointer in
  // whole units, and the place is sent when the button comes up.
  function startDrag(event, kind) {
    if (event.button !== 0) return;
    const place = event.target.closest('.place');
    const found = place && lineOfView(Number(place.id.replace('place-', '')));
    if (!found) return;
    event.preventDefault();
    event.stopPropagation();
    const {w, line} = found;
    // The arrow keys move the gauge pressed on now, not the slider or box used before.
    if (document.activeElement instanceof HTMLElement && document.activeElement !== document.body)
      document.activeElement.blur();
    if (kind === 'move') choose(w.number, line.number);
    // Page pixels per unit, on each axis, from the window as the page shows it now (at the scale
    // of all the windows).
    const windowBox = place.closest('.window').getBoundingClientRect();
    const perUnitX = windowBox.width / w.picture_width * w.scale_x;
    const perUnitY = windowBox.height / w.picture_height * w.scale_y;
    const from = boxOf(w, line);
    const start = {x: event.clientX, y: event.clientY, box: {x: from.x, y: from.y, width: from.width,
                                                            height: from.height}};
    let box = start.box, moved = false;
    const target = event.target;
    target.setPointerCapture(event.pointerId);
    document.body.classList.add('dragging');
    const onMove = e => {
      const dx = (e.clientX - start.x) / perUnitX, dy = (e.clientY - start.y) / perUnitY;
      if (!moved && Math.hypot(e.clientX - start.x, e.clientY - start.y) < 3) return;
      moved = true;
      if (kind === 'move') {
        box = {...start.box, x: start.box.x + Math.round(dx), y: start.box.y + Math.round(dy)};
      } else {
        let width = Math.max(1, Math.round(start.box.width + dx));
        let height = Math.max(1, Math.round(start.box.height + dy));
        if (!e.shiftKey) height = Math.max(1, Math.round(width * start.box.height / start.box.width));
        box = {...start.box, width, height, free: e.shiftKey};
      }
      placeAt(line, w, box);
      const readout = document.getElementById('place-readout');
      if (readout) readout.textContent = readoutText(line, box);
    };
    const onUp = () => {
      target.removeEventListener('pointermove', onMove);
      target.removeEventListener('pointerup', onUp);
      target.removeEventListener('pointercancel', onUp);
      document.body.classList.remove('dragging');
      if (!moved) return;
      if (kind === 'move') {
        sendPlace(w, line, box);
      } else {
        sendPlace(w, line, box, {width: box.width, height: box.height, aspect: box.free ? 0 : 1});
      }
    };
    target.addEventListener('pointermove', onMove);
    target.addEventListener('pointerup', onUp);
    target.addEventListener('pointercancel', onUp);
  }

  function sendPlace(w, line, box, size = {}) {
    // Shown at once, and kept so until the bench has taken every request in flight.
    const at = {...boxOf(w, line), x: box.x, y: box.y, ...(size.width ? {width: size.width, height: size.height} : {})};
    editing.pending.set(`${w.number}/${line.number}`, at);
    placeAt(line, w, at);
    const readout = document.getElementById('place-readout');
    if (readout) readout.textContent = readoutText(line, at);
    return request('/edit/place', {window: w.number, gauge: line.number, x: at.x, y: at.y, ...size});
  }

  function nudge(dx, dy) {
    const line = chosenLine();
    if (!line) return;
    const w = windowOf(editing.chosen.window);
    const from = boxOf(w, line);
    sendPlace(w, line, {x: from.x + dx, y: from.y + dy});
  }

  function isTyping(target) {
    return target instanceof HTMLElement && (target.isContentEditable || ['INPUT', 'SELECT', 'TEXTAREA']
        .includes(target.tagName) && !(target.type === 'range' || target.type === 'checkbox'));
  }

  function onKey(e) {
    const key = e.key.length === 1 ? e.key.toLowerCase() : e.key;
    const command = e.ctrlKey || e.metaKey;
    if (command && key === 's') {
      e.preventDefault();
      save(false);
      return;
    }
    if (isTyping(e.target)) return;
    if (command && key === 'z') {
      e.preventDefault();
      request(e.shiftKey ? '/edit/redo' : '/edit/undo');
      return;
    }
    if (command && key === 'y') {
      e.preventDefault();
      request('/edit/redo');
      return;
    }
    const steps = {ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1]};
    if (steps[key] && chosenLine() && !command && !e.altKey) {
      // A slider or switch of the page keeps its arrows; the gauge takes them otherwise.
      if (e.target instanceof HTMLInputElement) return;
      e.preventDefault();
      const by = e.shiftKey ? 10 : 1;
      nudge(steps[key][0] * by, steps[key][1] * by);
      return;
    }
    if ((key === 'Delete' || key === 'Backspace') && chosenLine() && !(e.target instanceof HTMLInputElement)) {
      e.preventDefault();
      removeChosen();
    }
  }

  async function save(overChanges) {
    const refused = document.getElementById('save-refused');
    const said = document.getElementById('save-message');
    said.textContent = '';
    const answer = await request('/edit/save', overChanges ? {over: 1} : {});
    if (!answer) return;
    refused.hidden = answer.result !== 'changed_on_disk';
    document.getElementById('save-refused-text').textContent = answer.result === 'saved' ? '' : answer.message;
    said.textContent = answer.message;
    said.className = answer.result;
  }

  function removeChosen() {
    const line = chosenLine();
    if (!line) return;
    const {window, gauge} = editing.chosen;
    editing.chosen = null;
    request('/edit/remove', {window, gauge});
  }

  // The window the form edits and new gauges go to.
  function formWindow() {
    const select = document.getElementById('edit-window');
    return windowOf(Number(select.value)) || editing.state.windows[0];
  }

  function fillWindowForm() {
    const select = document.getElementById('edit-window');
    const keep = select.value;
    select.replaceChildren(...editing.state.windows.map(w =>
      element('option', {value: w.number}, `[Window${two(w.number)}]${w.properties.title ? ' ' + w.properties.title : ''}`)));
    select.value = keep !== '' && windowOf(Number(keep)) ? keep : String(editing.state.windows[0]?.number ?? '');
    const w = formWindow();
    if (!w) return;
    for (const name of ['title', 'file', 'size_mm', 'position', 'visible', 'ident']) {
      const input = document.getElementById(`property-${name}`);
      if (document.activeElement !== input) input.value = w.properties[name] ?? '';
    }
  }

  function buildWindowForm() {
    const form = element('form', {id: 'window-form', 'aria-label': 'window properties'});
    const windowChoice = element('label', {}, 'window ');
    const select = element('select', {id: 'edit-window'});
    select.addEventListener('change', fillWindowForm);
    windowChoice.append(select);
    form.append(windowChoice);
    const hints = {title: 'shown by the host', file: 'background bitmap', size_mm: 'W or W,H',
                   position: '0 to 8', visible: '0 or 1', ident: 'number or word'};
    for (const [name, hint] of Object.entries(hints)) {
      const label = element('label', {}, `${name} `);
      const input = element('input', {type: 'text', id: `property-${name}`, placeholder: hint, spellcheck: 'false',
                                      'aria-label': `${name} of the window`});
      input.addEventListener('change', () =>
        request('/edit/property', {window: formWindow().number, name, value: input.value.trim()}));
      label.append(input);
      form.append(label);
    }
    form.addEventListener('submit', e => e.preventDefault());
    return form;
  }

  // The modules of the gauges folder, each with a small picture of its gauge; a click adds it to
  // the form's window, at its middle.
  function buildPalette() {
    const palette = element('div', {id: 'palette', hidden: '', 'aria-label': 'gauges to add'});
    editing.modules.forEach((m, index) => {
      const button = element('button', {type: 'button', class: 'module', id: `add-module-${index}`,
                                        title: `add ${m.name} (${m.file}) to the window`});
      const picture = element('img', {src: `/edit/module/${index}.png`, alt: '', loading: 'lazy'});
      button.append(picture, element('span', {}, m.gauge), element('small', {}, m.file));
      button.addEventListener('click', () => addModule(index));
      palette.append(button);
    });
    if (!editing.modules.length) palette.append(element('p', {}, 'the gauges folder holds no module'));
    return palette;
  }

  async function addModule(index) {
    const w = formWindow();
    const m = editing.modules[index];
    const x = Math.max(0, Math.round((w.units_width - m.width) / 2));
    const y = Math.max(0, Math.round((w.units_height - m.height) / 2));
    const answer = await request('/edit/add', {window: w.number, module: index, x, y});
    if (answer && answer.added) choose(w.number, answer.added.gauge);
  }

  function buildBar() {
    const bar = element('section', {id: 'editor', 'aria-label': 'editing the panel'});
    const buttons = element('div', {class: 'edit-buttons'});
    const button = (id, text, title, action) => {
      const b = element('button', {type: 'button', id, title}, text);
      b.addEventListener('click', action);
      buttons.append(b);
      return b;
    };
    button('undo', 'Undo', 'undo (Ctrl+Z)', () => request('/edit/undo'));
    button('redo', 'Redo', 'redo (Ctrl+Shift+Z)', () => request('/edit/redo'));
    button('save', 'Save', 'save the file (Ctrl+S)', () => save(false));
    const add = button('add-gauge', 'Add gauge…', 'a gauge from the gauges folder', () => {
      const palette = document.getElementById('palette');
      palette.hidden = !palette.hidden;
      add.setAttribute('aria-expanded', String(!palette.hidden));
    });
    add.setAttribute('aria-expanded', 'false');
    button('remove-gauge', 'Remove gauge', 'remove the selected gauge (Delete)', removeChosen);
    buttons.append(element('span', {id: 'edit-status'}), element('span', {id: 'save-message', role: 'status'}));
    const refused = element('div', {id: 'save-refused', role: 'alert', hidden: ''});
    refused.append(element('span', {id: 'save-refused-text'}));
    const reload = element('button', {type: 'button', id: 'reload'}, 'Reload from disk');
    reload.addEventListener('click', async () => {
      if (await request('/edit/reload')) refused.hidden = true;
    });
    const over = element('button', {type: 'button', id: 'save-over'}, 'Save over it');
    over.addEventListener('click', () => save(true));
    refused.append(reload, over);
    const error = element('div', {id: 'edit-error', role: 'alert', hidden: ''});
    const warnings = element('ul', {id: 'layout-warnings', 'aria-label': 'layout warnings', hidden: ''});
    bar.append(buttons, refused, error, warnings, buildPalette(), buildWindowForm());
    return bar;
  }

  async function start() {
    const reply = await fetch('/edit/state.json');
    if (!reply.ok) return;  // the view does not edit
    const state = await reply.json();
    editing.modules = await (await fetch('/edit/modules.json')).json();
    const header = document.querySelector('header');
    header.after(buildBar());
    document.body.classList.add('editing');
    document.addEventListener('keydown', onKey);
    // A press on a place starts a move; a press that does not move is the live view's click.
    document.getElementById('windows').addEventListener('pointerdown', e => {
      if (e.target.closest('.handle')) return;
      if (e.target.closest('.place')) startDrag(e, 'move');
    });
    document.addEventListener('live-view-selected', e => {
      const found = editing.state && e.detail && lineOfView(e.detail.gauge);
      if (found && (!editing.chosen || editing.chosen.window !== found.w.number ||
                    editing.chosen.gauge !== found.line.number)) choose(found.w.number, found.line.number);
    });
    // The page built for a view that another page's edit made: the editing state follows it.
    document.addEventListener('live-view-built', async e => {
      if (!editing.state) return;
      placeAll();
      if (e.detail.controls.generation !== editing.state.generation && editing.busy === 0) {
        const reply = await fetch('/edit/state.json');
        if (reply.ok) await follow(await reply.json(), true);
      }
    });
    window.addEventListener('beforeunload', e => {
      if (editing.state && editing.state.modified) e.preventDefault();
    });
    await follow(state);
  }

  start();
})();
