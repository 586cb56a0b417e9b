// The AudioWorklet processor 'plinkbox': one player rendering straight into the audio graph, on
// the audio thread, 128 frames at a time. This same module is loaded by the page and by
// audioWorklet.addModule; only in a worklet scope (where registerProcessor exists) does this
// part register anything.
//
// Construction (processorOptions):
//   wasmModule   the compiled plinkbox.wasm (a WebAssembly.Module), instantiated synchronously
//   song         optional bytes to load at once; `autoplay` starts it without a 'play' message
//   settings     optional {oversampled, stereo, volume, loop, mute}
// Messages from the page:  {type: 'load', id, bytes} | 'play' | 'pause' | {type: 'seek', ms}
//   | {type: 'settings', oversampled?, stereo?, volume?, loop?, mute?} | {type: 'capture', on}
// Messages to the page:    {type: 'loaded', id, meta, durationMs, frames} | {type: 'error', id,
//   message} | {type: 'status', positionMs, playing, registers} (about 50 a second while playing)
//   | {type: 'ended', id} | {type: 'pcm', start, settings, data} (while capturing: each block's
//   Int16 PCM exactly as rendered, `start` its first pair counted from the song's start)
//
// Samples leave as float32 s / 32768, which is exact, so the 16-bit PCM can be recovered from the
// graph's output bit for bit.

if (typeof registerProcessor === 'function') {
  class PlinkboxProcessor extends AudioWorkletProcessor {
    constructor(options) {
      super();
      const { wasmModule, song, settings = {}, autoplay = false } = options.processorOptions;
      this.player = new Plinkbox(instantiatePlinkboxSync(wasmModule));
      this.settings = { oversampled: true, stereo: 1, volume: 255, loop: false, mute: 0 };
      this.player.setSampleRate(sampleRate);
      this.applySettings(settings);
      this.loaded = false;
      this.playing = false;
      this.songId = null;
      this.pairs = 0;            // pairs rendered since the song's start (or the seek target)
      this.capturing = false;
      this.statusPairs = Math.round(sampleRate / 50);
      this.sinceStatus = 0;
      this.registerImage = new Uint8Array(14);
      this.port.onmessage = (event) => this.receive(event.data);
      if (song) {
        this.load(song, null);
        this.playing = this.loaded && autoplay;
      }
    }

    applySettings(settings) {
      const player = this.player;
      if (settings.oversampled !== undefined && settings.oversampled !== this.settings.oversampled) {
        // The player keeps its position in milliseconds; seeking back to it keeps the pair
        // count exact.
        const positionMs = this.loaded ? player.positionMs : 0;
        player.setQuality(settings.oversampled);
        if (this.loaded) this.seek(positionMs);
      }
      if (settings.stereo !== undefined) player.setStereo(settings.stereo);
      if (settings.volume !== undefined) player.setVolume(settings.volume);
      if (settings.loop !== undefined) player.setLoop(settings.loop);
      if (settings.mute !== undefined) player.setMute(settings.mute);
      this.settings = { ...this.settings, ...settings, rate: sampleRate };
    }

    load(bytes, id) {
      try {
        this.player.load(bytes);
      } catch (error) {
        this.port.postMessage({ type: 'error', id, message: error.message });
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
      this.pairs = roundHalfEven((Math.max(0, Math.round(ms)) * sampleRate) / 1000);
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
      this.port.postMessage({
        type: 'status',
        positionMs: loaded ? this.player.positionMs : 0,
        playing: this.playing,
        registers: loaded ? this.player.registers(this.registerImage) : this.registerImage,
      });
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
}
