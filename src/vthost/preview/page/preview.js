// The preview page: controls from /api/params, the panel and the response
// from vthost graph and analyze, the sound from vthost render, and A/B
// listening on one WebAudio clock. Plain script, no build step.
'use strict';

const token = new URLSearchParams(location.search).get('token');
const $ = (id) => document.getElementById(id);

// ---- the server ----

async function api(path, init = {}) {
  const headers = Object.assign({'X-Preview-Token': token}, init.headers || {});
  const response = await fetch(path, Object.assign({}, init, {headers}));
  if (!response.ok) {
    let message = response.status + ' ' + response.statusText;
    try { message = (await response.json()).error || message; } catch (e) { /* not JSON */ }
    const error = new Error(message);
    error.status = response.status;
    throw error;
  }
  return response;
}

// Runs job at most once at a time; a call while it runs supersedes the
// waiting one (the latest settings win), each after delay ms of quiet.
function debounced(delay, job) {
  let timer = null, running = false, again = false;
  const fire = async () => {
    timer = null;
    if (running) { again = true; return; }
    running = true;
    try { await job(); } catch (e) { if (e.name !== 'AbortError') showError(e.message); }
    running = false;
    if (again) { again = false; schedule(); }
  };
  const schedule = () => {
    if (timer) clearTimeout(timer);
    // Without a delay an idle job starts at once, in the change's own event.
    if (delay === 0 && !running) fire(); else timer = setTimeout(fire, delay);
  };
  return schedule;
}

function showError(text) { $('error').textContent = text; }
function setStatus(text) { $('status').textContent = text; }

// ---- the settings ----

const state = {
  params: [],          // /api/params
  values: new Map(),   // --set NAME=VALUE, only those away from the default
  keys: new Map(),     // --key NAME=T:V,...
  input: null,         // an upload's id; null for the server's IN
  duration: 10,
  rendered: 0,         // renders answered, for the tests and the benchmark
  originals: 0,        // originals (A) decoded, for the tests
  formatChosen: false, // the format was set to f32 for a file without a type of its own
  loudness: null,      // the last render's {input, output} loudness
  panelsDrawn: 0,
};
window.preview = state;

// The constant values of the parameters without keyframes: a parameter's
// keyframes are its settings, as --key replaces a --set.
function constantValues() {
  return [...state.values].filter(([name]) => !state.keys.has(name));
}

function renderBody() {
  const body = {set: Object.fromEntries(constantValues()), key: Object.fromEntries(state.keys)};
  if (Object.keys(body.set).length === 0) delete body.set;
  if (Object.keys(body.key).length === 0) delete body.key;
  const quality = $('quality').value;
  if (quality !== '1') body.quality = Number(quality);
  for (const field of ['format', 'span', 'chunk']) {
    const value = $(field).value.trim();
    if (value !== '') body[field] = value;
  }
  if (state.input) body.input = state.input;
  return body;
}

function settingsQuery(extra) {
  const query = new URLSearchParams();
  for (const [name, value] of constantValues()) query.append('set', name + '=' + value);
  for (const [name, keyText] of state.keys) query.append('key', name + '=' + keyText);
  for (const [name, value] of Object.entries(extra || {})) query.append(name, value);
  return query.toString();
}

// ---- the controls ----

function formatNumber(value, precision) { return Number(value).toFixed(Math.max(0, precision)); }

function currentValue(param) {
  return state.values.has(param.name) ? state.values.get(param.name) : String(param.default);
}

// A boost as percent, from "12" or "6dB".
function boostPercent(param, text) {
  const match = /^(.*)db$/i.exec(text);
  return match ? Number(match[1]) / param.db_per_percent : Number(text);
}

function setValue(param, text) {
  const isDefault = param.kind === 'switch' ? text === param.default : Number(text) === param.default;
  if (isDefault) state.values.delete(param.name); else state.values.set(param.name, text);
  showControl(param);
  changed();
}

function showControl(param) {
  const row = document.querySelector(`[data-param="${param.name}"]`);
  const text = currentValue(param);
  if (param.kind === 'switch') {
    row.querySelector('input').checked = text === 'on';
    return;
  }
  const percent = param.db_per_percent ? boostPercent(param, text) : Number(text);
  row.querySelector('input[type=range]').value = percent;
  const number = row.querySelector('input.value');
  if (document.activeElement !== number) number.value = formatNumber(percent, param.precision);
  const db = row.querySelector('input.db');
  if (db && document.activeElement !== db) db.value = (percent * param.db_per_percent).toFixed(2);
}

function element(tag, attributes, children) {
  const node = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes || {})) node.setAttribute(name, value);
  for (const child of children || []) node.append(child);
  return node;
}

function buildControl(param) {
  const reset = element('button', {type: 'button', class: 'reset', title: 'reset to ' + param.default}, ['↺']);
  reset.addEventListener('click', () => setValue(param, String(param.default)));
  if (param.kind === 'switch') {
    const box = element('input', {type: 'checkbox'});
    box.addEventListener('change', () => setValue(param, box.checked ? 'on' : 'off'));
    return element('div', {class: 'row switch', 'data-param': param.name},
                   [element('label', {}, [box, ' ' + (param.text || param.label)]), reset]);
  }
  const step = Math.pow(10, -param.precision);
  const slider = element('input', {type: 'range', min: param.slider_min, max: param.slider_max, step,
                                    'aria-label': param.name});
  slider.addEventListener('input', () => setValue(param, slider.value));
  const number = element('input', {type: 'number', class: 'value', min: param.min, max: param.max, step});
  number.addEventListener('change', () => setValue(param, number.value));
  const unit = param.display === 'percent' ? '%' : '';
  const cells = [element('span', {}, [param.label]), slider, element('span', {}, [number, unit])];
  if (param.db_per_percent) {
    const db = element('input', {type: 'number', class: 'db', step: '0.01', title: 'decibels'});
    db.addEventListener('change', () => setValue(param, db.value + 'dB'));
    cells.push(element('span', {class: 'db'}, [db, 'dB']));
  } else {
    cells.push(element('span'));
  }
  cells.push(reset);
  return element('div', {class: 'row', 'data-param': param.name}, cells);
}

function buildControls() {
  const bands = new Map();
  for (const param of state.params) {
    const band = param.name.split('.')[0];
    if (!bands.has(band)) bands.set(band, element('div', {class: 'band', id: band}));
    bands.get(band).append(buildControl(param));
  }
  $('controls').replaceChildren(...bands.values());
  state.params.forEach(showControl);
}

// ---- what a change redraws ----

async function drawPanel() {
  const extra = state.keys.size ? {at: audio.position().toFixed(3)} : {};
  const started = performance.now();
  const svg = await (await api('/api/panel.svg?' + settingsQuery(extra))).text();
  $('panel').innerHTML = svg;
  $('panel-time').textContent = (extra.at || '0.000');
  state.panelsDrawn += 1;
  state.lastPanelMs = performance.now() - started;
}

async function drawResponse() {
  const extra = {};
  if ($('group-delay').checked) extra['group-delay'] = '1';
  if ($('overlay-panel').checked) extra['overlay-panel'] = '1';
  $('response').innerHTML = await (await api('/api/response.svg?' + settingsQuery(extra))).text();
}

async function showCommand() {
  const body = JSON.stringify(renderBody());
  const answer = await (await api('/api/command', {method: 'POST', body})).json();
  $('command').textContent = answer.command;
}

let renderAbort = null;
async function renderSound() {
  if (renderAbort) renderAbort.abort();
  renderAbort = new AbortController();
  setStatus('rendering…');
  const started = performance.now();
  const body = JSON.stringify(renderBody());
  const response = await api('/api/render', {method: 'POST', body, signal: renderAbort.signal});
  const loudness = JSON.parse(response.headers.get('X-Loudness') || 'null');
  const bytes = await response.arrayBuffer();
  const download = $('download');
  if (download.href.startsWith('blob:')) URL.revokeObjectURL(download.href);
  download.href = URL.createObjectURL(new Blob([bytes], {type: 'audio/wav'}));
  await audio.setProcessed(bytes);
  state.loudness = loudness;
  audio.showLoudness('a', loudness && loudness.input);
  audio.showLoudness('b', loudness && loudness.output);
  state.rendered += 1;
  state.renderedBody = body;  // what the download holds, for the tests
  state.lastRenderMs = performance.now() - started;
  showError('');
  setStatus('ready');
}

const panelSoon = debounced(0, drawPanel);
const responseSoon = debounced(200, drawResponse);
const renderSoon = debounced(40, renderSound);
const commandSoon = debounced(0, showCommand);

function changed() {
  panelSoon();
  commandSoon();
  renderSoon();
  responseSoon();
  drawLanes();
}

// ---- boot ----

// Samples render has no type of its own for (sampleType null: mu-law,
// ADPCM ...) are rendered as f32 unless another format is chosen; the
// format set so goes back to the file's own for the next file.
function formatFor(sampleType) {
  const format = $('format');
  if (sampleType === null && format.value === '') {
    format.value = 'f32';
    state.formatChosen = true;
  } else if (sampleType !== null && state.formatChosen) {
    format.value = '';
    state.formatChosen = false;
  }
}

async function loadInput() {
  const query = state.input ? '?input=' + encodeURIComponent(state.input) : '';
  await audio.setOriginal(await (await api('/api/original' + query)).arrayBuffer());
  state.originals += 1;
}

async function boot() {
  const session = await (await api('/api/session')).json();
  $('plugin').textContent = session.plugin;
  $('input-name').textContent = session.input;
  formatFor(session.input_sample_type);
  state.maxUpload = session.max_upload_bytes;
  state.params = (await (await api('/api/params')).json()).params;
  buildControls();
  $('reset-all').addEventListener('click', () => {
    state.values.clear();
    state.keys.clear();
    state.params.forEach(showControl);
    changed();
  });
  for (const id of ['quality', 'format', 'span', 'chunk']) $(id).addEventListener('change', changed);
  for (const id of ['group-delay', 'overlay-panel']) $(id).addEventListener('change', responseSoon);
  $('input-file').addEventListener('change', chooseInput);
  document.body.addEventListener('dragover', (e) => e.preventDefault());
  document.body.addEventListener('drop', (e) => {
    e.preventDefault();
    if (e.dataTransfer.files.length) upload(e.dataTransfer.files[0]);
  });
  bindTransport();
  await renderSound();  // first: its WAV header sets the audio clock's rate
  await loadInput();
  await Promise.all([drawPanel(), drawResponse(), showCommand()]);
  drawLanes();
  document.body.dataset.ready = 'true';
}

async function upload(file) {
  $('input-error').textContent = '';
  if (file.size > state.maxUpload) {
    $('input-error').textContent = `${file.name} is ${(file.size / 1048576).toFixed(1)} MiB; the server takes at most ${(state.maxUpload / 1048576).toFixed(0)} MiB`;
    return;
  }
  try {
    const answer = await (await api('/api/input?name=' + encodeURIComponent(file.name),
                                    {method: 'POST', body: file, headers: {'Content-Type': 'application/octet-stream'}})).json();
    state.input = answer.input;
    $('input-name').textContent = answer.name;
    formatFor(answer.sample_type);
    await renderSound();
    await loadInput();
    showCommand();
  } catch (e) {
    $('input-error').textContent = e.message;
  }
}

function chooseInput(event) { if (event.target.files.length) upload(event.target.files[0]); }

window.addEventListener('DOMContentLoaded', () => {
  boot().catch((e) => showError(e.message));
});
