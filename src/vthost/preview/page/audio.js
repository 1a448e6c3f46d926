// Listening: the original (A) and the processed sound (B) play together
// from one WebAudio clock, each through its own gain; the A/B switch and
// the null mode (B - A) only move the gains, in a few milliseconds, so what
// is heard changes at the same sample position without a gap. The audio
// context runs at the file's own rate (read from the render's WAV header),
// so the decoded samples are the file's and the levels are exact. A is the
// input as the server decodes it (a float WAV of B's rate and length),
// whatever the browser itself could decode; the loudness of both is what
// render measured as it rendered.
'use strict';

const kFadeSeconds = 0.005;

// {rate, bits, float} of a WAV file's fmt chunk; null when there is none.
function wavFormat(bytes) {
  const view = new DataView(bytes);
  if (view.byteLength < 12 || view.getUint32(0) !== 0x52494646 || view.getUint32(8) !== 0x57415645) return null;
  for (let at = 12; at + 8 <= view.byteLength;) {
    const size = view.getUint32(at + 4, true);
    if (view.getUint32(at) === 0x666d7420 && at + 24 <= view.byteLength) {
      let tag = view.getUint16(at + 8, true);
      if (tag === 0xfffe && at + 34 <= view.byteLength) tag = view.getUint16(at + 32, true);
      return {rate: view.getUint32(at + 12, true), bits: view.getUint16(at + 22, true), float: tag === 3};
    }
    at += 8 + size + (size & 1);
  }
  return null;
}

// Peak in dBFS and the samples clipped, as vthost render counts them:
// integer samples at full scale, float samples beyond +-1.
function levels(buffer, format) {
  const top = format && !format.float ? (2 ** (format.bits - 1) - 1) / 2 ** (format.bits - 1) : Infinity;
  let peak = 0, clipped = 0;
  for (let c = 0; c < buffer.numberOfChannels; ++c) {
    const data = buffer.getChannelData(c);
    for (let i = 0; i < data.length; ++i) {
      const x = data[i];
      const magnitude = Math.abs(x);
      if (magnitude > peak) peak = magnitude;
      if (format && format.float ? magnitude > 1 : (x >= top || x <= -1)) ++clipped;
    }
  }
  return {peak: peak > 0 ? 20 * Math.log10(peak) : -Infinity, clipped};
}

const audio = {
  context: null,
  format: null,
  original: null,
  processed: null,
  mode: 'b',
  playing: false,
  startedAt: 0,   // context time at which the sources started
  offset: 0,      // the position they started from
  pausedAt: 0,
  sources: {},    // a, b: {node, gain}

  loop() {
    const start = Math.max(0, Number($('loop-start').value) || 0);
    const endText = $('loop-end').value.trim();
    const end = endText === '' ? this.duration() : Math.min(this.duration(), Number(endText));
    return $('loop').checked && end > start ? {start, end} : null;
  },
  duration() { return this.processed ? this.processed.duration : state.duration; },

  // The position heard now, in seconds, from the audio clock.
  position() {
    if (!this.playing) return this.pausedAt;
    return this.positionAt(this.context.currentTime);
  },
  positionAt(time) {
    const run = this.offset + Math.max(0, time - this.startedAt);
    const loop = this.loop();
    if (loop && run >= loop.end) return loop.start + (run - loop.start) % (loop.end - loop.start);
    return Math.min(run, this.duration());
  },

  gains() {
    return {a: this.mode === 'a' ? 1 : this.mode === 'null' ? -1 : 0, b: this.mode === 'a' ? 0 : 1};
  },

  ensureContext(rate) {
    if (this.context && this.context.sampleRate === rate) return;
    if (this.context) { this.stop(); this.context.close(); }
    this.context = new AudioContext({sampleRate: rate});
  },

  async setProcessed(bytes) {
    const format = wavFormat(bytes);
    if (format) this.ensureContext(format.rate);
    this.format = format;
    this.processed = await this.context.decodeAudioData(bytes.slice(0));
    state.duration = this.processed.duration;
    if ($('loop-end').value === '') $('loop-end').placeholder = this.processed.duration.toFixed(2);
    this.showLevels('b', this.processed);
    if (this.playing) this.replace('b', this.processed);
  },

  async setOriginal(bytes) {
    this.original = await this.context.decodeAudioData(bytes.slice(0));
    this.showLevels('a', this.original);
    if (this.playing) this.replace('a', this.original);
  },

  // figures: render's {integrated_lufs, range_lu, true_peak_dbtp} (null
  // for -inf), or {unmeasured: why}; null before a render.
  showLoudness(which, figures) {
    const cells = {lufs: 'integrated_lufs', lra: 'range_lu', tp: 'true_peak_dbtp'};
    for (const [cell, field] of Object.entries(cells)) {
      const node = $(cell + '-' + which);
      if (!figures) node.textContent = '-';
      else if (figures.unmeasured) node.textContent = 'not measured';
      else node.textContent = figures[field] === null ? '-inf' : figures[field].toFixed(1);
      node.title = figures && figures.unmeasured ? figures.unmeasured : '';
    }
  },

  showLevels(which, buffer) {
    const measured = levels(buffer, this.format);
    $('peak-' + which).textContent = measured.peak === -Infinity ? '-inf' : measured.peak.toFixed(2);
    $('clip-' + which).textContent = String(measured.clipped);
  },

  // A source for buffer at offset, started at when, its gain ramped to target.
  source(buffer, when, offset, target) {
    const node = this.context.createBufferSource();
    node.buffer = buffer;
    const loop = this.loop();
    if (loop) { node.loop = true; node.loopStart = loop.start; node.loopEnd = loop.end; }
    const gain = this.context.createGain();
    gain.gain.setValueAtTime(0, this.context.currentTime);
    gain.gain.setValueAtTime(0, when);
    gain.gain.linearRampToValueAtTime(target, when + kFadeSeconds);
    node.connect(gain).connect(this.context.destination);
    node.start(when, Math.min(offset, buffer.duration));
    return {node, gain};
  },

  // A new buffer in place of one playing, at the same position on the clock.
  replace(which, buffer) {
    const old = this.sources[which];
    const when = this.context.currentTime + 0.01;
    this.sources[which] = this.source(buffer, when, this.positionAt(when), this.gains()[which]);
    if (old) this.fadeOut(old, when);
  },

  fadeOut(source, when) {
    source.gain.gain.cancelScheduledValues(when);
    source.gain.gain.setValueAtTime(source.gain.gain.value, when);
    source.gain.gain.linearRampToValueAtTime(0, when + kFadeSeconds);
    source.node.stop(when + 2 * kFadeSeconds);
  },

  async play() {
    if (!this.processed || !this.original) return;
    await this.context.resume();
    const when = this.context.currentTime + 0.02;
    const from = this.pausedAt >= this.duration() ? 0 : this.pausedAt;
    this.startedAt = when;
    this.offset = from;
    const gains = this.gains();
    this.sources = {a: this.source(this.original, when, from, gains.a),
                    b: this.source(this.processed, when, from, gains.b)};
    this.playing = true;
    $('play').textContent = 'Pause';
    tick();
  },

  stop() {
    if (!this.playing) return;
    this.pausedAt = this.position();
    const when = this.context.currentTime;
    for (const source of Object.values(this.sources)) this.fadeOut(source, when);
    this.sources = {};
    this.playing = false;
    $('play').textContent = 'Play';
  },

  setMode(mode) {
    this.mode = mode;
    $('ab-' + mode).checked = true;
    if (!this.playing) return;
    const now = this.context.currentTime;
    const gains = this.gains();
    for (const [which, source] of Object.entries(this.sources)) {
      source.gain.gain.cancelScheduledValues(now);
      source.gain.gain.setValueAtTime(source.gain.gain.value, now);
      source.gain.gain.linearRampToValueAtTime(gains[which], now + kFadeSeconds);
    }
  },

  // From where the playhead is, with the loop as it is now set.
  restart(position) {
    const wasPlaying = this.playing;
    this.stop();
    this.pausedAt = position;
    if (wasPlaying) this.play();
  },
};

let lastPanelAt = -1;
function tick() {
  const position = audio.position();
  $('position').textContent = position.toFixed(3);
  $('playhead').style.left = (100 * position / audio.duration()) + '%';
  // The panel follows the playhead where keyframes move the settings.
  if (state.keys.size && Math.abs(position - lastPanelAt) > 0.1) {
    lastPanelAt = position;
    panelSoon();
  }
  if (audio.playing && !audio.loop() && position >= audio.duration()) audio.stop();
  if (audio.playing) requestAnimationFrame(tick);
}

function bindTransport() {
  $('play').addEventListener('click', () => (audio.playing ? audio.stop() : audio.play()));
  $('ab-switch').addEventListener('click', () => audio.setMode(audio.mode === 'a' ? 'b' : 'a'));
  for (const mode of ['a', 'b', 'null']) $('ab-' + mode).addEventListener('change', () => audio.setMode(mode));
  for (const id of ['loop', 'loop-start', 'loop-end'])
    $(id).addEventListener('change', () => audio.restart(audio.position()));
  $('timeline').addEventListener('click', (event) => {
    const box = $('timeline').getBoundingClientRect();
    audio.restart(audio.duration() * (event.clientX - box.left) / box.width);
    tick();
    if (state.keys.size) panelSoon();
  });
}
