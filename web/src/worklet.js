// The AudioWorklet processor 'plinkbox': one player rendering straight into the audio graph, on
// the audio thread, 128 frames at a time. Loading this module (audioWorklet.addModule) registers
// the processor; the page that adds it compiles plinkbox.wasm (Plinkbox.compile()) and hands the
// module over, as a worklet can neither fetch nor wait.
//
// Construction (processorOptions):
//   wasmModule   the compiled plinkbox.wasm (a WebAssembly.Module), instantiated at once
//   song         optional bytes to load at once; `autoplay` starts it without a 'play' message
//   settings     optional {oversampled, stereo, volume, loop, mute, separation} (Plinkbox.configure's)
// Messages from the page:  {type: 'load', id, bytes} | 'play' | 'pause' | {type: 'seek', ms}
//   | {type: 'settings', ...settings} | {type: 'capture', on}
// Messages to the page:    {type: 'loaded', id, meta, durationMs, frames} | {type: 'error', id,
//   code, message} | {type: 'status', positionMs, playing, registers, levels} (about 50 a second while
//   playing; `levels` the voices' highest levels, 0..31, since the last status)
//   | {type: 'ended', id} | {type: 'pcm', start, settings, data} (while capturing: each block's
//   Int16 PCM exactly as rendered, `start` its first pair counted from the song's start)
//
// Samples leave as float32 s / 32768, which is exact, so the 16-bit PCM can be recovered from the
// graph's output bit for bit.
import { Plinkbox, pairsIn } from './plinkbox.js';

class PlinkboxProcessor extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const { wasmModule, song, settings = {}, autoplay = false } = options.processorOptions;
    this.player = Plinkbox.createSync(wasmModule);
    this.player.setSampleRate(sampleRate);
    this.settings = { rate: sampleRate, oversampled: true, stereo: 1, volume: 255, loop: false, mute: 0, separation: 100 };
    this.applySettings(settings);
    this.loaded = false;
    this.playing = false;
    this.songId = null;
    this.pairs = 0;            // pairs rendered since the song's start (or the seek target)
    this.capturing = false;
    this.statusPairs = Math.round(sampleRate / 50);
    this.sinceStatus = 0;
    this.registerImage = new Uint8Array(14);
    this.levelsNow = new Uint8Array(3);
    this.peakLevels = new Uint8Array(3);
    this.port.onmessage = (event) => this.receive(event.data);
    if (song) {
      this.load(song, null);
      this.playing = this.loaded && autoplay;
    }
  }

  applySettings({ type, ...settings }) {
    const player = this.player;
    // The player keeps its position in milliseconds across a change of mode; seeking back to it
    // keeps the pair count exact.
    const remode = this.loaded && settings.oversampled !== undefined && settings.oversampled !== this.settings.oversampled;
    const positionMs = remode ? player.positionMs : 0;
    delete settings.rate;  // the audio context's, for good
    player.configure(settings);
    if (remode) this.seek(positionMs);
    for (const [name, value] of Object.entries(settings)) {
      if (value !== undefined) this.settings[name] = value;
    }
  }

  load(bytes, id) {
    try {
      this.player.load(bytes);
    } catch (error) {
      this.port.postMessage({ type: 'error', id, code: error.code, message: error.message });
      return;
    }
    this.loaded = true;
    this.songId = id;
    this.pairs = 0;
    const player = this.player;
    this.port.postMessage({ type: 'loaded', id, meta: player.meta, durationMs: player.durationMs, frames: player.frames });
    this.postStatus();
  }

  seek(ms) {
    this.player.seek(ms);
    this.pairs = pairsIn(Math.max(0, Math.round(ms)), sampleRate);
  }

  receive(message) {
    switch (message.type) {
      case 'load': this.load(message.bytes, message.id); break;
      case 'play': this.playing = this.loaded; break;
      case 'pause': this.playing = false; break;
      case 'seek': if (this.loaded) this.seek(message.ms); break;
      case 'settings': this.applySettings(message); break;
      case 'capture': this.capturing = Boolean(message.on); break;
      default: break;
    }
    this.postStatus();
  }

  postStatus() {
    this.sinceStatus = 0;
    const loaded = this.loaded;
    if (loaded) this.trackLevels();
    this.port.postMessage({
      type: 'status',
      positionMs: loaded ? this.player.positionMs : 0,
      playing: this.playing,
      registers: loaded ? this.player.registers(this.registerImage) : this.registerImage,
      levels: this.peakLevels,
    });
    this.peakLevels.fill(0);
  }

  // The voices' levels move faster than the page is told of them (an envelope, a timer effect):
  // the status carries the highest level each voice reached since the last one.
  trackLevels() {
    const now = this.player.voiceLevels(this.levelsNow);
    for (let v = 0; v < 3; v++) this.peakLevels[v] = Math.max(this.peakLevels[v], now[v]);
  }

  process(inputs, outputs) {
    const output = outputs[0];
    const left = output[0];
    const right = output.length > 1 ? output[1] : output[0];
    const frames = left.length;
    if (!this.playing) {
      left.fill(0);
      right.fill(0);
      return true;
    }
    const rendered = this.player.renderInto(frames);
    const pcm = this.player.pcm;
    const scale = 1 / 32768;
    for (let i = 0; i < rendered; i++) {
      left[i] = pcm[2 * i] * scale;
      right[i] = pcm[2 * i + 1] * scale;
    }
    left.fill(0, rendered);
    right.fill(0, rendered);
    if (this.capturing && rendered > 0) {
      this.port.postMessage({ type: 'pcm', start: this.pairs, settings: this.settings, data: pcm.slice(0, 2 * rendered) });
    }
    this.trackLevels();
    this.pairs += rendered;
    this.sinceStatus += rendered;
    if (rendered < frames) {
      this.playing = false;
      this.postStatus();
      this.port.postMessage({ type: 'ended', id: this.songId });
    } else if (this.sinceStatus >= this.statusPairs) {
      this.postStatus();
    }
    return true;
  }
}

registerProcessor('plinkbox', PlinkboxProcessor);
