'use strict';
// The editor page: one file's timeline (waveform, pictures, sync marks,
// ruler), playback, ranges, and the export and mix panels. Times are in
// microseconds throughout, as the server speaks them.

const $ = (id) => document.getElementById(id);

// ---- Server ----------------------------------------------------------------

const api = {
  // The body and the response, for its headers; a refusal throws its cause.
  async request(path, options = {}) {
    const response = await fetch(path, options);
    const body = await response.json().catch(() => ({}));
    if (!response.ok) throw new Error(body.error || `${response.status} ${response.statusText}`);
    return { body, response };
  },
  async json(path, options = {}) {
    return (await this.request(path, options)).body;
  },
  post(path, body) {
    return this.json(path, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
  },
  fileUrl: (id, what, params) => `/api/files/${id}/${what}` + (params ? '?' + new URLSearchParams(params) : ''),
};

function showError(message) {
  const line = $('error');
  line.textContent = (message || '').split('\n')[0];
  line.hidden = !message;
}

// ---- Time ------------------------------------------------------------------

function formatTime(us, decimals = 3) {
  const negative = us < 0;
  const ms = Math.round(Math.abs(us) / 1000);
  const h = Math.floor(ms / 3600000);
  const m = Math.floor(ms / 60000) % 60;
  const s = (ms % 60000) / 1000;
  let text = s.toFixed(decimals).padStart(decimals ? decimals + 3 : 2, '0');
  text = h ? `${h}:${String(m).padStart(2, '0')}:${text}` : `${m}:${text}`;
  return negative ? '-' + text : text;
}

const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));

// ---- The file being edited -------------------------------------------------

const FRAMELESS_STEP_US = 10000;  // arrow-key step for audio

// What the probe tells the page: duration, video or not, frame step, codecs.
function describe(file) {
  const probe = file.probe || {};
  const tracks = probe.tracks || [];
  const video = tracks.find((t) => (t.mime || '').startsWith('video/'));
  const durationUs = probe.durationUs || Math.max(0, ...tracks.map((t) => t.durationUs || 0));
  const frameUs = video && video.samples ? Math.max(1, Math.round(video.durationUs / video.samples)) : 0;
  return {
    id: file.id, name: file.name, size: probe.size || 0,
    durationUs, video, frameUs, stepUs: frameUs || FRAMELESS_STEP_US,
    hasAudio: tracks.some((t) => (t.mime || '').startsWith('audio/')),
    codecs: tracks.map((t) => t.codec || ''),
  };
}

// Codecs a browser plays from the file itself; others play from the
// server's decoded preview.
const PLAYABLE = new Set(['h264', 'avc', 'aac', 'mp3', 'flac', 'vorbis', 'opus', 'pcm', 'vp8', 'vp9', 'av1']);
const playsNatively = (info) => info.codecs.every((c) => PLAYABLE.has(c.toLowerCase()));

// Output formats offered for a source: its own first, then the others of
// its family; the server refuses, with its reason, what it cannot write.
function formatsFor(info) {
  const ext = (info.name.match(/\.([^.]+)$/) || [, ''])[1].toLowerCase();
  if (info.video) return ['mp4'];
  const families = {
    wav: ['wav', 'flac'], flac: ['flac', 'wav'], m4a: ['m4a'], mp4: ['m4a'], '3gp': ['m4a', 'amr'],
    amr: ['amr', 'wav'], awb: ['amr', 'wav'], ogg: ['ogg'], mp3: ['mp3'],
  };
  return families[ext] || [ext || 'wav'];
}

// The panel speaks decibels; the server takes linear gains.
const gainOf = (db) => Math.pow(10, (Number(db) || 0) / 20);

function baseName(name) {
  return name.replace(/\.[^.]*$/, '');
}

// ---- Ranges ----------------------------------------------------------------

// Sorted, non-overlapping [start, end) pairs inside the file; the page keeps
// them in the browser's storage per file so that nothing the user marked is
// lost to a reload or a failed export.
class Ranges {
  constructor(info) {
    this.info = info;
    this.key = `qnedit.ranges:${info.name}:${info.size}:${info.durationUs}`;
    this.list = [];
    this.remove = false;
    this.selected = -1;
    try {
      const saved = JSON.parse(localStorage.getItem(this.key) || 'null');
      if (saved && Array.isArray(saved.ranges)) {
        this.list = saved.ranges.filter((r) => Array.isArray(r) && r.length === 2 && r[0] < r[1]);
        this.remove = !!saved.remove;
        this.normalize();
      }
    } catch (e) { /* a damaged entry is replaced on the next change */ }
  }
  save() {
    try {
      localStorage.setItem(this.key, JSON.stringify({ ranges: this.list, remove: this.remove }));
    } catch (e) {
      showError(`the ranges cannot be kept in this browser: ${e.message}`);
    }
  }
  step() { return this.info.frameUs || 1000; }
  snap(us) {
    return clamp(Math.round(us / this.step()) * this.step(), 0, this.info.durationUs);
  }
  // Merges what overlaps or touches, keeping the selection on the merged range.
  normalize() {
    const selected = this.list[this.selected];
    this.list.sort((a, b) => a[0] - b[0]);
    const merged = [];
    let selectedIndex = -1;
    for (const r of this.list) {
      const last = merged[merged.length - 1];
      if (last && r[0] <= last[1]) {
        last[1] = Math.max(last[1], r[1]);
      } else {
        merged.push(r);
      }
      if (r === selected) selectedIndex = merged.length - 1;
    }
    this.list = merged.filter((r) => r[1] > r[0]);
    this.selected = Math.min(selectedIndex, this.list.length - 1);
  }
  add(start, end) {
    const r = [this.snap(Math.min(start, end)), this.snap(Math.max(start, end))];
    if (r[1] <= r[0]) return;
    this.list.push(r);
    this.selected = this.list.length - 1;
    this.normalize();
    this.save();
  }
  deleteSelected() {
    if (this.selected < 0) return;
    this.list.splice(this.selected, 1);
    this.selected = -1;
    this.save();
  }
  // Moves one range by deltaUs, stopping at its neighbours and the file's ends.
  move(index, original, deltaUs) {
    const [lo, hi] = this.room(index);
    const length = original[1] - original[0];
    const start = clamp(this.snap(original[0] + deltaUs), lo, hi - length);
    this.list[index] = [start, start + length];
  }
  // Moves one edge, keeping at least one step of length.
  resize(index, edge, us) {
    const r = this.list[index];
    const [lo, hi] = this.room(index);
    if (edge === 0) r[0] = clamp(this.snap(us), lo, r[1] - this.step());
    else r[1] = clamp(this.snap(us), r[0] + this.step(), hi);
  }
  // Where range index may lie: a step away from its neighbours, since ranges
  // that touch are one range (and the engine takes them apart).
  room(index) {
    const lo = index > 0 ? this.list[index - 1][1] + this.step() : 0;
    const hi = index + 1 < this.list.length ? this.list[index + 1][0] - this.step() : this.info.durationUs;
    return [lo, hi];
  }
  outputUs() {
    const marked = this.list.reduce((sum, r) => sum + r[1] - r[0], 0);
    return this.remove ? this.info.durationUs - marked : marked;
  }
  // The cut points of a split: every range edge strictly inside the file.
  edges() {
    const points = new Set(this.list.flat().filter((t) => t > 0 && t < this.info.durationUs));
    return [...points].sort((a, b) => a - b);
  }
}

// ---- View: what part of the timeline the canvas shows -----------------------

const MIN_US_PER_PX = 20;  // one millisecond spans 50 pixels at the closest zoom

class View {
  constructor(durationUs, onChange) {
    this.durationUs = durationUs;
    this.onChange = onChange;
    this.width = 1;
    this.startUs = 0;
    this.usPerPx = 1;
  }
  maxUsPerPx() { return Math.max(MIN_US_PER_PX, this.durationUs / this.width); }
  endUs() { return this.startUs + this.width * this.usPerPx; }
  x(us) { return (us - this.startUs) / this.usPerPx; }
  time(x) { return clamp(this.startUs + x * this.usPerPx, 0, this.durationUs); }
  set(startUs, usPerPx) {
    this.usPerPx = clamp(usPerPx, MIN_US_PER_PX, this.maxUsPerPx());
    this.startUs = clamp(startUs, 0, Math.max(0, this.durationUs - this.width * this.usPerPx));
    this.onChange();
  }
  resize(width) {
    const fitted = this.usPerPx >= this.maxUsPerPx() - 1e-9;
    this.width = Math.max(1, width);
    this.set(this.startUs, fitted ? this.maxUsPerPx() : this.usPerPx);
  }
  fit() { this.set(0, this.maxUsPerPx()); }
  // Zooms keeping the time under pixel x where it is.
  zoom(factor, x = this.width / 2) {
    const anchor = this.startUs + x * this.usPerPx;
    const usPerPx = clamp(this.usPerPx / factor, MIN_US_PER_PX, this.maxUsPerPx());
    this.set(anchor - x * usPerPx, usPerPx);
  }
  scrollBy(px) { this.set(this.startUs + px * this.usPerPx, this.usPerPx); }
  // Scrolls only as far as needed to show t.
  reveal(us) {
    if (us < this.startUs || us > this.endUs()) this.set(us - this.width * this.usPerPx * 0.1, this.usPerPx);
  }
}

// ---- Drawing: ruler, waveform, pictures, overlay ----------------------------

function sizeCanvas(canvas, width) {
  const ratio = window.devicePixelRatio || 1;
  const height = canvas.clientHeight;  // fixed by the style sheet
  if (canvas.width !== Math.round(width * ratio) || canvas.height !== Math.round(height * ratio)) {
    canvas.width = Math.round(width * ratio);
    canvas.height = Math.round(height * ratio);
  }
  const context = canvas.getContext('2d');
  context.setTransform(ratio, 0, 0, ratio, 0, 0);
  return { context, width, height: canvas.height / ratio };
}

const TICK_STEPS_US = [1e3, 2e3, 5e3, 1e4, 2e4, 5e4, 1e5, 2e5, 5e5, 1e6, 2e6, 5e6, 1e7, 1.5e7, 3e7, 6e7, 1.2e8, 3e8, 6e8, 1.2e9, 1.8e9, 3.6e9];

function drawRuler(canvas, view, syncs) {
  const { context, width, height } = sizeCanvas(canvas, view.width);
  context.clearRect(0, 0, width, height);
  const step = TICK_STEPS_US.find((s) => s / view.usPerPx >= 90) || TICK_STEPS_US[TICK_STEPS_US.length - 1];
  const decimals = step < 1e4 ? 3 : step < 1e5 ? 2 : step < 1e6 ? 1 : 0;
  context.fillStyle = '#9aa1ab';
  context.strokeStyle = '#59606b';
  context.font = '11px system-ui, sans-serif';
  context.beginPath();
  for (let t = Math.floor(view.startUs / step) * step; t <= view.endUs(); t += step) {
    const x = Math.round(view.x(t)) + 0.5;
    context.moveTo(x, height - 8);
    context.lineTo(x, height);
    context.fillText(formatTime(t, decimals), x + 3, 12);
  }
  context.stroke();
  // Sync samples: where a lossless cut starts without re-encoding.
  context.fillStyle = '#ffcc33';
  for (const t of syncs) {
    if (t < view.startUs || t > view.endUs()) continue;
    const x = view.x(t);
    context.beginPath();
    context.moveTo(x - 4, height);
    context.lineTo(x + 4, height);
    context.lineTo(x, height - 7);
    context.fill();
  }
}

// The waveform of the view, fetched at one value pair per pixel; between a
// scroll or zoom and the answer the last data is drawn where its times are.
class Waveform {
  constructor(canvas, info, view) {
    this.canvas = canvas;
    this.info = info;
    this.view = view;
    this.data = null;
    this.inFlight = null;  // the request of a view since left
    this.requested = '';   // the view last asked for
    this.timer = 0;
  }
  request() {
    const view = this.view;
    const key = `${view.startUs}/${view.usPerPx}/${view.width}`;
    if (key === this.requested) return;
    this.requested = key;
    this.fetchSoon(this.data ? 80 : 0);
  }
  fetchSoon(delayMs) {
    clearTimeout(this.timer);
    this.timer = setTimeout(() => this.fetch(), delayMs);
  }
  async fetch() {
    const view = this.view;
    const start = Math.floor(view.startUs);
    const end = Math.ceil(Math.min(view.endUs(), this.info.durationUs));
    const pixels = Math.round((end - start) / view.usPerPx);
    if (pixels < 1 || !this.info.hasAudio) return;
    if (this.inFlight) this.inFlight.abort();
    const controller = new AbortController();
    this.inFlight = controller;
    try {
      const { body, response } = await api.request(api.fileUrl(this.info.id, 'waveform', { start, end, pixels }),
        { signal: controller.signal });
      this.data = { ...body, startUs: start, endUs: end };
      this.draw();
      // A long recording's waveform is still being made: ask again for the rest.
      if (response.headers.get('X-Waveform-Partial') === '1') this.fetchSoon(400);
    } catch (e) {
      if (e.name !== 'AbortError') showError(e.message);
    }
  }
  draw() {
    const view = this.view;
    const { context, width, height } = sizeCanvas(this.canvas, view.width);
    context.clearRect(0, 0, width, height);
    context.fillStyle = '#2a2f37';
    context.fillRect(0, height / 2, width, 1);
    const d = this.data;
    if (!d || !d.length) return;
    const channels = d.channels || 1;
    const full = d.bits === 8 ? 128 : 32768;
    // A pixel of the data covers samples_per_pixel samples; without them its
    // share of the span asked for.
    const pixelUs = d.sample_rate && d.samples_per_pixel
      ? d.samples_per_pixel * 1e6 / d.sample_rate : (d.endUs - d.startUs) / d.length;
    const barWidth = Math.max(1, pixelUs / view.usPerPx);
    const laneHeight = height / channels;
    context.fillStyle = '#5fb3f0';
    for (let i = 0; i < d.length; i++) {
      const x = view.x(d.startUs + i * pixelUs);
      if (x + barWidth < 0 || x > width) continue;
      for (let c = 0; c < channels; c++) {
        const k = 2 * (i * channels + c);
        const mid = laneHeight * (c + 0.5);
        const top = mid - (d.data[k + 1] / full) * laneHeight / 2;
        const bottom = mid - (d.data[k] / full) * laneHeight / 2;
        context.fillRect(x, top, barWidth, Math.max(1, bottom - top));
      }
    }
    document.body.dataset.waveform = 'drawn';  // for whoever waits for the first drawing
  }
}

// Pictures under the waveform, each at the start of a frame; the tiles lie on
// a grid of whole frames over the whole timeline so that scrolling reuses
// them, and only those in view are requested.
class PictureStrip {
  constructor(element, info, view) {
    this.element = element;
    this.info = info;
    this.view = view;
    this.height = element.clientHeight || 64;
    const v = info.video || {};
    let w = v.displayWidth || v.width || 16;
    let h = v.displayHeight || v.height || 9;
    if ((v.rotation || 0) % 180 === 90) [w, h] = [h, w];  // the pictures come turned
    this.tileWidth = Math.round(this.height * w / h);
    this.tiles = new Map();  // time -> img
  }
  update() {
    if (!this.info.video) return;
    const view = this.view;
    const frameUs = this.info.frameUs;
    const tileUs = Math.ceil(this.tileWidth * view.usPerPx / frameUs) * frameUs;
    // Up to a quarter wider than the picture, a tile is stretched to close the gap.
    const width = Math.min(tileUs / view.usPerPx, this.tileWidth * 1.25);
    const wanted = new Set();
    for (let t = Math.floor(view.startUs / tileUs) * tileUs; t < Math.min(view.endUs(), this.info.durationUs); t += tileUs) {
      wanted.add(t);
      let img = this.tiles.get(t);
      if (!img) {
        img = new Image();
        img.decoding = 'async';
        img.onload = () => this.learnWidth(img);
        img.src = api.fileUrl(this.info.id, 'frame', { t, height: Math.round(this.height * (window.devicePixelRatio || 1)) });
        this.tiles.set(t, img);
        this.element.appendChild(img);
      }
      img.style.left = view.x(t) + 'px';
      img.style.width = width + 'px';
    }
    for (const [t, img] of this.tiles) {
      if (!wanted.has(t)) { img.remove(); this.tiles.delete(t); }
    }
  }
  // The picture as shown (turned, cropped) decides the tile width.
  learnWidth(img) {
    const width = Math.round(this.height * img.naturalWidth / img.naturalHeight);
    if (width > 0 && width !== this.tileWidth) {
      this.tileWidth = width;
      this.update();
    }
  }
}

// ---- Playback --------------------------------------------------------------

// Plays the source itself, or where the browser cannot decode it the server's
// WAV preview with a picture fetched at every seek. A preview the browser
// cannot seek in is fetched again from the time sought (offsetUs).
class Player {
  constructor(info, onTime) {
    this.info = info;
    this.native = playsNatively(info);
    this.offsetUs = 0;
    const video = $('video');
    const audio = $('audio');
    this.still = $('still');
    this.media = info.video && this.native ? video : audio;
    (this.media === video ? audio : video).remove();
    if (!info.video) $('player').classList.add('audio');
    if (info.video && !this.native) this.still.hidden = false;
    this.onTime = onTime;
    this.listen();
    if (this.native) this.media.src = api.fileUrl(info.id, 'media');
    else this.loadPreview(0);
  }
  listen() {
    const media = this.media;
    const tick = () => { this.onTime(this.timeUs()); if (!media.paused) requestAnimationFrame(tick); };
    media.addEventListener('error', () => this.usePreview(), { once: true });
    media.addEventListener('play', () => { $('play').textContent = 'Pause'; tick(); });
    media.addEventListener('pause', () => { $('play').textContent = 'Play'; this.onTime(this.timeUs()); });
    media.addEventListener('seeked', () => { this.onTime(this.timeUs()); this.showStill(); });
  }
  usePreview() {
    if (!this.native) return showError('the recording cannot be played here');
    this.native = false;
    if (this.info.video) {
      const audio = document.createElement('audio');
      $('player').appendChild(audio);
      this.media.replaceWith(this.still);
      this.still.hidden = false;
      this.media = audio;
      this.listen();
    }
    this.loadPreview(this.timeUs());
  }
  loadPreview(fromUs) {
    this.offsetUs = fromUs;
    if (this.info.hasAudio) this.media.src = api.fileUrl(this.info.id, 'preview.wav', fromUs ? { start: fromUs } : null);
    this.showStill(fromUs);
  }
  showStill(us = this.timeUs()) {
    if (this.native || !this.info.video) return;
    const t = Math.floor(us / this.info.frameUs) * this.info.frameUs;
    this.still.src = api.fileUrl(this.info.id, 'frame', { t, height: 480 });
  }
  timeUs() { return this.offsetUs + Math.round(this.media.currentTime * 1e6); }
  seek(us) {
    us = clamp(us, 0, this.info.durationUs);
    const within = (us - this.offsetUs) / 1e6;
    const seekable = this.media.seekable;
    if (this.native || (within >= 0 && seekable.length && seekable.end(seekable.length - 1) >= within)) {
      this.media.currentTime = within;
    } else {
      this.loadPreview(us);
    }
  }
  toggle() { if (this.media.paused) this.media.play().catch((e) => showError(e.message)); else this.media.pause(); }
}

// ---- Export and mix jobs -----------------------------------------------------

// Starts one export and follows it in a panel's job area until it ends.
async function runExport(panel, body, onOutput) {
  const area = panel.querySelector('.job');
  const buttons = panel.querySelectorAll('button');
  area.replaceChildren();
  delete area.dataset.state;
  showError('');
  let job;
  try {
    job = await api.post('/api/exports', body);
  } catch (e) {
    showError(e.message);
    return;
  }
  buttons.forEach((b) => { b.disabled = true; });
  const progress = document.createElement('progress');
  progress.max = 1;
  progress.value = 0;
  const stage = document.createElement('span');
  const cancel = document.createElement('button');
  cancel.textContent = 'Cancel';
  cancel.onclick = () => api.json(`/api/exports/${job.id}`, { method: 'DELETE' }).catch((e) => showError(e.message));
  area.append(progress, ' ', stage, ' ', cancel);
  let status;
  for (;;) {
    try {
      status = await api.json(`/api/exports/${job.id}`);
    } catch (e) {
      status = { state: 'failed', error: e.message };
    }
    if (['done', 'failed', 'cancelled'].includes(status.state)) break;
    progress.value = status.fraction || 0;
    stage.textContent = status.state === 'queued' ? 'waiting for the export before it' : (status.stage || status.state);
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
  buttons.forEach((b) => { b.disabled = false; });
  cancel.remove();
  progress.value = status.state === 'done' ? 1 : progress.value;
  stage.textContent = status.state;
  area.dataset.state = status.state;
  if (status.state === 'failed') showError(status.error || 'the export failed');
  if (status.state === 'done') {
    const list = document.createElement('ul');
    list.className = 'outputs';
    for (const output of status.outputs || []) {
      list.appendChild(describeOutput(output));
      onOutput(output);
    }
    area.appendChild(list);
  }
}

function describeOutput(output) {
  const item = document.createElement('li');
  const link = document.createElement('a');
  link.href = api.fileUrl(output.id, 'media');
  link.target = '_blank';
  link.textContent = output.name;
  const probe = output.probe || {};
  const tracks = (probe.tracks || []).map((t) => t.codec || t.mime).join(', ');
  item.append(link, ` — ${formatTime(probe.durationUs || 0)}${tracks ? ', ' + tracks : ''}`);
  return item;
}

// ---- The editor: wires the parts to the page ---------------------------------

class Editor {
  constructor(project) {
    this.files = project.files;
    this.outDir = project.outDir || '';
    const main = project.files.find((f) => f.role === 'main') || project.files[0];
    this.info = describe(main);
    this.ranges = new Ranges(this.info);
    this.syncs = [];
    this.headUs = 0;
    this.pending = { in: null, out: null };
    this.dragged = null;
    this.frameQueued = false;
    this.view = new View(this.info.durationUs, () => this.changed());
    this.waveform = new Waveform($('wave'), this.info, this.view);
    this.strip = new PictureStrip($('strip'), this.info, this.view);
    this.player = new Player(this.info, (us) => this.setHead(us, true));
    if (!this.info.video) $('strip').classList.add('hidden');
    this.fillHeader();
    this.fillPanels();
    this.bindTimeline();
    this.bindKeys();
    this.bindControls();
    new ResizeObserver(() => this.view.resize($('timeline').clientWidth)).observe($('timeline'));
    this.view.resize($('timeline').clientWidth);
    this.view.fit();
    if (this.info.video) {
      api.json(api.fileUrl(this.info.id, 'syncs')).then((s) => { this.syncs = s.times || []; this.changed(); })
        .catch((e) => showError(e.message));
    }
  }

  fillHeader() {
    $('title').textContent = this.info.name;
    const v = this.info.video;
    $('info').textContent = [formatTime(this.info.durationUs), v ? `${v.width}×${v.height}` : '', this.info.codecs.join(' + ')]
      .filter(Boolean).join(' · ');
    document.title = `${this.info.name} — qnedit`;
  }

  fillPanels() {
    const base = baseName(this.info.name);
    const formats = formatsFor(this.info);
    $('format').replaceChildren(...formats.map((f) => new Option(f.toUpperCase(), f)));
    $('format').onchange = () => { $('exportName').value = `${base}-edit.${$('format').value}`; };
    $('format').onchange();
    $('outDir').textContent = this.outDir;
    const others = this.files.filter((f) => f.id !== this.info.id);
    $('background').replaceChildren(...others.map((f) => new Option(f.name, f.id)));
    $('mixName').value = `${base}-mix.${this.info.video ? 'mp4' : formats.includes('flac') ? formats[0] : 'm4a'}`;
    $('exportMix').disabled = others.length === 0;
    if (!others.length) $('mixPanel').title = 'Name a second file on the command line to mix it in';
  }

  // Every change of view, ranges or play head redraws on the next frame.
  changed() {
    if (this.frameQueued) return;
    this.frameQueued = true;
    requestAnimationFrame(() => {
      this.frameQueued = false;
      this.render();
    });
  }

  render() {
    const view = this.view;
    drawRuler($('ruler'), view, this.syncs);
    this.waveform.draw();
    this.waveform.request();
    this.strip.update();
    this.renderOverlay();
    const range = $('scroll');
    const scrollable = Math.max(0, this.info.durationUs - view.width * view.usPerPx);
    range.disabled = scrollable === 0;
    range.value = scrollable ? Math.round(1000 * view.startUs / scrollable) : 0;
    const n = this.ranges.list.length;
    $('total').textContent = `Output ${formatTime(this.ranges.outputUs())} (${n} range${n === 1 ? '' : 's'} ${this.ranges.remove ? 'removed' : 'kept'})`;
    $('clock').textContent = formatTime(this.headUs);
  }

  renderOverlay() {
    const overlay = $('overlay');
    const view = this.view;
    overlay.classList.toggle('remove', this.ranges.remove);
    const nodes = this.ranges.list.map((r, i) => {
      const div = document.createElement('div');
      div.className = 'range' + (i === this.ranges.selected ? ' selected' : '');
      div.dataset.index = i;
      div.style.left = view.x(r[0]) + 'px';
      div.style.width = Math.max(2, (r[1] - r[0]) / view.usPerPx) + 'px';
      div.title = `${formatTime(r[0])} – ${formatTime(r[1])}`;
      for (const edge of ['start', 'end']) {
        const handle = document.createElement('div');
        handle.className = 'edge ' + edge;
        handle.dataset.edge = edge === 'start' ? 0 : 1;
        div.appendChild(handle);
      }
      return div;
    });
    const line = (className, us) => {
      const div = document.createElement('div');
      div.className = className;
      div.style.left = view.x(us) + 'px';
      return div;
    };
    // The I/O marks, and the range being drawn with the mouse.
    for (const us of [this.pending.in, this.pending.out, ...(this.dragged || [])]) {
      if (us !== null) nodes.push(line('mark', us));
    }
    nodes.push(line('head', this.headUs));
    overlay.replaceChildren(...nodes);
  }

  setHead(us, fromPlayer = false) {
    this.headUs = clamp(us, 0, this.info.durationUs);
    if (!fromPlayer) this.player.seek(this.headUs);
    else if (!this.player.media.paused) this.view.reveal(this.headUs);
    this.changed();
  }

  // One gesture on the timeline: a click seeks; a drag on empty ground adds
  // a range, on a range moves it, on its edge resizes it.
  bindTimeline() {
    const timeline = $('timeline');
    let drag = null;
    const xOf = (event) => event.clientX - timeline.getBoundingClientRect().left;
    timeline.addEventListener('pointerdown', (event) => {
      if (event.button !== 0) return;
      timeline.focus();
      const rangeNode = event.target.closest('.range');
      const index = rangeNode ? Number(rangeNode.dataset.index) : -1;
      drag = {
        x: xOf(event), moved: false, index,
        edge: event.target.dataset.edge !== undefined ? Number(event.target.dataset.edge) : null,
        original: index >= 0 ? this.ranges.list[index].slice() : null,
        onRuler: event.target === $('ruler'),
      };
      if (index >= 0) this.ranges.selected = index;
      timeline.setPointerCapture(event.pointerId);
      this.changed();
    });
    timeline.addEventListener('pointermove', (event) => {
      if (!drag) return;
      const x = xOf(event);
      if (!drag.moved && Math.abs(x - drag.x) < 4) return;
      drag.moved = true;
      const us = this.view.time(x);
      if (drag.onRuler) {
        this.setHead(us);
      } else if (drag.index >= 0 && drag.edge !== null) {
        this.ranges.resize(drag.index, drag.edge, us);
      } else if (drag.index >= 0) {
        this.ranges.move(drag.index, drag.original, (x - drag.x) * this.view.usPerPx);
      } else {
        drag.preview = [this.view.time(drag.x), us];
        this.dragged = drag.preview;
      }
      this.changed();
    });
    const finish = (event) => {
      if (!drag) return;
      if (!drag.moved) {
        this.setHead(this.ranges.snap(this.view.time(drag.x)));
        if (drag.index < 0) this.ranges.selected = -1;
      } else if (drag.preview) {
        this.dragged = null;
        this.ranges.add(drag.preview[0], this.view.time(xOf(event)));
      } else if (drag.index >= 0) {
        this.ranges.normalize();
        this.ranges.save();
      }
      drag = null;
      this.changed();
    };
    timeline.addEventListener('pointerup', finish);
    timeline.addEventListener('pointercancel', finish);
    timeline.addEventListener('wheel', (event) => {
      event.preventDefault();
      if (event.ctrlKey) {
        this.view.zoom(Math.exp(-event.deltaY / 300), xOf(event));
      } else {
        this.view.scrollBy(Math.abs(event.deltaX) > Math.abs(event.deltaY) ? event.deltaX : event.deltaY);
      }
    }, { passive: false });
  }

  // I and O mark in and out at the play head; once both are set, in before
  // out, they become a range.
  markAt(which) {
    this.pending[which] = this.headUs;
    const { in: start, out: end } = this.pending;
    if (start !== null && end !== null) {
      if (end > start) this.ranges.add(start, end);
      this.pending = { in: null, out: null };
      if (end <= start) this.pending[which] = this.headUs;
    }
    this.changed();
  }

  bindKeys() {
    document.addEventListener('keydown', (event) => {
      // Keys belong to the timeline except while typing; a focused button
      // or radio must not take space from playback.
      const typing = event.target.closest('textarea, select, input:not([type=radio]):not([type=checkbox])');
      if (typing || event.ctrlKey || event.metaKey || event.altKey) return;
      const step = event.shiftKey ? 1e6 : this.info.stepUs;
      const actions = {
        ' ': () => this.player.toggle(),
        i: () => this.markAt('in'),
        o: () => this.markAt('out'),
        Delete: () => { this.ranges.deleteSelected(); this.changed(); },
        Backspace: () => { this.ranges.deleteSelected(); this.changed(); },
        ArrowLeft: () => this.stepHead(-step),
        ArrowRight: () => this.stepHead(step),
        Home: () => this.setHead(0),
        End: () => this.setHead(this.info.durationUs),
        '+': () => this.view.zoom(2, this.headX()),
        '=': () => this.view.zoom(2, this.headX()),
        '-': () => this.view.zoom(0.5, this.headX()),
      };
      const action = actions[event.key.length === 1 ? event.key.toLowerCase() : event.key];
      if (!action) return;
      event.preventDefault();
      action();
    });
  }

  // Zooming by key or button keeps the play head in place when it is in view.
  headX() {
    const x = this.view.x(this.headUs);
    return x >= 0 && x <= this.view.width ? x : this.view.width / 2;
  }

  // Steps stay on the frame grid, so a frame is never skipped or shown twice.
  stepHead(deltaUs) {
    const step = this.info.stepUs;
    const on = Math.round(this.headUs / step) * step;
    this.setHead(on + deltaUs);
    this.view.reveal(this.headUs);
  }

  bindControls() {
    $('play').onclick = () => this.player.toggle();
    $('zoomIn').onclick = () => this.view.zoom(2, this.headX());
    $('zoomOut').onclick = () => this.view.zoom(0.5, this.headX());
    $('zoomFit').onclick = () => this.view.fit();
    $('scroll').oninput = (event) => {
      const scrollable = Math.max(0, this.info.durationUs - this.view.width * this.view.usPerPx);
      this.view.set(scrollable * event.target.value / 1000, this.view.usPerPx);
    };
    for (const radio of document.querySelectorAll('input[name=mode]')) {
      radio.checked = (radio.value === 'remove') === this.ranges.remove;
      radio.onchange = () => { this.ranges.remove = radio.value === 'remove'; this.ranges.save(); this.changed(); };
    }
    const onOutput = (output) => this.files.push({ ...output, role: 'output' });
    $('exportCut').onclick = () => {
      if (!this.ranges.list.length) return showError('mark a range on the timeline first');
      runExport($('exportPanel'), {
        file: this.info.id, kind: 'cut', name: $('exportName').value.trim(),
        ranges: this.ranges.list, remove: this.ranges.remove,
      }, onOutput);
    };
    $('exportSplit').onclick = () => {
      const at = this.ranges.edges();
      if (!at.length) return showError('mark a range to split at its edges');
      runExport($('exportPanel'), { file: this.info.id, kind: 'split', name: $('exportName').value.trim(), at }, onOutput);
    };
    $('exportMix').onclick = () => runExport($('mixPanel'), {
      file: this.info.id, kind: 'mix', name: $('mixName').value.trim(),
      mix: {
        background: $('background').value,
        mainGain: gainOf($('mainGain').value),
        backgroundGain: gainOf($('backgroundGain').value),
        offsetUs: Math.round((Number($('mixOffset').value) || 0) * 1e6),
        loop: $('mixLoop').checked,
      },
    }, onOutput);
  }
}

// ---- Start -------------------------------------------------------------------

async function start() {
  // The token now lives in the cookie; keep it out of the address bar.
  if (location.search.includes('token=')) history.replaceState(null, '', location.pathname);
  try {
    const project = await api.json('/api/project');
    if (!project.files || !project.files.length) throw new Error('no file to edit');
    window.editor = new Editor(project);
  } catch (e) {
    showError(e.message);
  }
}

start();
