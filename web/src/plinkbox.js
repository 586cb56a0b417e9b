// Plinkbox for JavaScript: the Plinkbox player API (plinkbox_player.h) compiled to WebAssembly,
// wrapped in a class. It runs on a page, in a Web Worker, in an AudioWorklet and in Node 18+, and
// renders exactly what the native library renders. Importing this module starts nothing: the
// wasm is loaded when the first player is made.
//
//   import { Plinkbox } from 'plinkbox';
//   const player = await Plinkbox.create();   // 44100 Hz, oversampled, preset abc, volume 255
//   player.load(bytes);                        // an .lzh or .ym file; throws PlinkboxError
//   player.meta.title; player.durationMs;
//   const pcm = player.render(4096);           // Int16Array, L,R interleaved; shorter at the end
//   player.seek(30000);                        // ms
//   player.destroy();                          // frees the player inside the wasm instance
//
// The wasm is plinkbox.wasm beside this file: Plinkbox.compile() fetches it (or, in Node, reads
// it) and compiles it once per scope. An AudioWorklet can neither fetch nor wait, so its page
// compiles the module and hands it over (processorOptions), and the processor makes its player
// with Plinkbox.createSync(module). One wasm instance per scope and module holds any number of
// players; a player is used by one thread, the one that made it.
//
// The wasm exports the C functions under their own names (runtime._plinkbox_render, ...);
// 64-bit values (long long) cross as BigInt.
import createPlinkboxRuntime from './plinkbox-runtime.js';
import { PlinkboxErrorCode } from './plinkbox-errors.js';

export { PlinkboxErrorCode };

export class PlinkboxError extends Error {
  constructor(code, message) {
    super(message);
    this.name = 'PlinkboxError';
    this.code = code;
  }
}

const compiled = new Map();             // wasm URL -> Promise<WebAssembly.Module>
const runtimes = new WeakMap();         // WebAssembly.Module -> its runtime in this scope
const startingRuntimes = new WeakMap(); // WebAssembly.Module -> Promise of it, while it starts

async function readWasm(url) {
  if (url.protocol === 'file:') {
    const { readFile } = await import('node:fs/promises');
    return WebAssembly.compile(await readFile(url));
  }
  const response = await fetch(url);
  if (!response.ok) throw new Error(`${url.pathname}: ${response.status} ${response.statusText}`);
  // compileStreaming needs the application/wasm type; any other server gets the plain path.
  if (response.headers.get('Content-Type') === 'application/wasm') return WebAssembly.compileStreaming(response);
  return WebAssembly.compile(await response.arrayBuffer());
}

// The runtime of an instance of `wasmModule` (the emscripten glue around it) and the promise of
// it initialised. `instantiate(imports)` returns the instance, or a promise of it; with the
// instance itself the runtime is initialised when this returns.
function startRuntime(wasmModule, instantiate) {
  let fail;
  const failed = new Promise((resolve, reject) => { fail = reject; });
  const runtime = {
    // Never asked for a file: the instance is handed over here.
    locateFile: (name) => name,
    instantiateWasm(imports, receiveInstance) {
      const instance = instantiate(imports);
      if (instance instanceof WebAssembly.Instance) {
        receiveInstance(instance, wasmModule);
        return instance.exports;
      }
      instance.then((ready) => receiveInstance(ready, wasmModule), fail);
      return {};
    },
  };
  return { runtime, ready: Promise.race([createPlinkboxRuntime(runtime), failed]) };
}

function runtimeSync(wasmModule) {
  if (!runtimes.has(wasmModule)) {
    const { runtime } = startRuntime(wasmModule, (imports) => new WebAssembly.Instance(wasmModule, imports));
    if (!runtime.calledRun) throw new Error('the Plinkbox engine did not start');
    runtimes.set(wasmModule, runtime);
  }
  return runtimes.get(wasmModule);
}

// The same without blocking: a page's thread instantiates large modules asynchronously.
function runtimeAsync(wasmModule) {
  if (runtimes.has(wasmModule)) return Promise.resolve(runtimes.get(wasmModule));
  if (!startingRuntimes.has(wasmModule)) {
    const { ready } = startRuntime(wasmModule, (imports) => WebAssembly.instantiate(wasmModule, imports));
    const starting = ready.then((runtime) => {
      if (!runtimes.has(wasmModule)) runtimes.set(wasmModule, runtime);  // unless started meanwhile
      return runtimes.get(wasmModule);
    });
    startingRuntimes.set(wasmModule, starting.finally(() => startingRuntimes.delete(wasmModule)));
  }
  return startingRuntimes.get(wasmModule);
}

// A string the library returns: UTF-8, song texts included (the library decodes them when it
// loads a song).
function libraryString(runtime, pointer) {
  return pointer ? runtime.UTF8ToString(pointer) : '';
}

const META_KEYS = ['format', 'title', 'author', 'comment', 'container', 'method'];

// The setters behind configure(), by setting name.
const SETTERS = {
  rate: 'setSampleRate', oversampled: 'setQuality', stereo: 'setStereo', volume: 'setVolume', loop: 'setLoop',
  mute: 'setMute', separation: 'setSeparation', clock: 'setClock', frameRate: 'setFrameRate',
};

// A whole number for the library, or -1 (refused as out of range) for what is no finite number.
function wholeOrRefused(value) {
  return Number.isFinite(value) ? Math.round(value) : -1;
}

export class Plinkbox {
  // plinkbox.wasm, fetched from beside this module (read from disk in Node) and compiled, once
  // per scope; or the wasm at `url`.
  static compile(url = new URL('plinkbox.wasm', import.meta.url)) {
    const key = String(url);
    if (!compiled.has(key)) {
      const promise = readWasm(new URL(key));
      compiled.set(key, promise);
      promise.catch(() => compiled.delete(key));  // a failed fetch may be tried again
    }
    return compiled.get(key);
  }

  // A new player, in this scope's instance of `wasmModule` (by default Plinkbox.compile()'s).
  static async create(wasmModule) {
    return new Plinkbox(await runtimeAsync(wasmModule ?? await Plinkbox.compile()));
  }

  // A new player at once, from a compiled module: for AudioWorklets and workers, which may
  // instantiate synchronously.
  static createSync(wasmModule) {
    return new Plinkbox(runtimeSync(wasmModule));
  }

  constructor(runtime) {
    this.runtime = runtime;
    this.handle = runtime._plinkbox_create();
    this.scratch = runtime._malloc(16);  // the register image's and the levels' bytes
    if (!this.handle || !this.scratch) {
      runtime._plinkbox_destroy(this.handle);
      runtime._free(this.scratch);
      throw new PlinkboxError(PlinkboxErrorCode.NO_MEMORY, 'out of memory');
    }
    this.pcm = null;         // Int16Array over the render buffer inside the wasm memory
    this.bufferPairs = 0;
    this.bufferPointer = 0;
    this.sampleRate = 44100;
    this.looping = false;
    this.meta = Object.fromEntries(META_KEYS.map((key) => [key, '']));
  }

  destroy() {
    if (!this.handle) return;
    this.runtime._plinkbox_destroy(this.handle);
    if (this.bufferPointer) this.runtime._free(this.bufferPointer);
    this.runtime._free(this.scratch);
    this.handle = 0;
    this.bufferPointer = 0;
    this.bufferPairs = 0;
    this.pcm = null;
  }

  // The message of the last failed call, "" after a call that succeeded.
  get error() {
    return libraryString(this.runtime, this.runtime._plinkbox_error(this.handle));
  }

  check(code) {
    if (code !== PlinkboxErrorCode.OK) throw new PlinkboxError(code, this.error);
  }

  // Loads a song from its bytes (an LHA archive or a raw YM file). On failure the previous song
  // stays loaded and a PlinkboxError says why.
  load(bytes) {
    const data = ArrayBuffer.isView(bytes)
      ? new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength)
      : new Uint8Array(bytes);
    const runtime = this.runtime;
    const pointer = runtime._malloc(Math.max(1, data.length));
    if (!pointer) throw new PlinkboxError(PlinkboxErrorCode.NO_MEMORY, 'out of memory');
    try {
      runtime.HEAPU8.set(data, pointer);
      const code = runtime._plinkbox_load(this.handle, pointer, data.length);
      // The library names a song loaded from memory "(memory)"; the caller knows its name.
      if (code !== PlinkboxErrorCode.OK) throw new PlinkboxError(code, this.error.replace(/^\(memory\): /, ''));
    } finally {
      runtime._free(pointer);
    }
    this.meta = Object.fromEntries(META_KEYS.map((key) => [key, this.metaValue(key)]));
  }

  metaValue(key) {
    const runtime = this.runtime;
    const pointer = runtime._malloc(key.length + 1);
    if (!pointer) throw new PlinkboxError(PlinkboxErrorCode.NO_MEMORY, 'out of memory');
    for (let i = 0; i < key.length; i++) runtime.HEAPU8[pointer + i] = key.charCodeAt(i) & 0x7f;
    runtime.HEAPU8[pointer + key.length] = 0;
    const value = libraryString(runtime, runtime._plinkbox_meta(this.handle, pointer));
    runtime._free(pointer);
    return value;
  }

  setSampleRate(hz) {
    this.check(this.runtime._plinkbox_set_sample_rate(this.handle, hz));
    this.sampleRate = hz;
  }
  setQuality(oversampled) { this.check(this.runtime._plinkbox_set_quality(this.handle, oversampled ? 1 : 0)); }
  setStereo(preset) { this.check(this.runtime._plinkbox_set_stereo(this.handle, preset)); }
  setVolume(volume) { this.check(this.runtime._plinkbox_set_volume(this.handle, volume)); }
  setLoop(loop) {
    this.check(this.runtime._plinkbox_set_loop(this.handle, loop ? 1 : 0));
    this.looping = Boolean(loop);
  }
  setMute(voiceMask) { this.check(this.runtime._plinkbox_set_mute(this.handle, voiceMask)); }
  // 0..100 %: 100 the placement as it is, 0 the same mix on both sides (plinkbox_set_separation).
  setSeparation(percent) { this.check(this.runtime._plinkbox_set_separation(this.handle, percent)); }
  get separation() { return this.runtime._plinkbox_separation(this.handle); }

  // The timing: the chip clock in Hz (100000..4000000), which sets the pitch, and the frames per
  // second (1..1000, to the millihertz), which sets the speed; 0 for the song's own (the clock
  // and rate its header records, else 2 MHz and 50 Hz). A change takes effect at once.
  setClock(hz) { this.check(this.runtime._plinkbox_set_clock(this.handle, wholeOrRefused(hz))); }
  setFrameRate(hz) { this.check(this.runtime._plinkbox_set_frame_rate(this.handle, wholeOrRefused(hz * 1000))); }
  // The clock (Hz) and frame rate (Hz) in use.
  get clock() { return this.runtime._plinkbox_clock(this.handle); }
  get frameRate() { return this.runtime._plinkbox_frame_rate(this.handle) / 1000; }

  // Applies the settings given, by name: {rate, oversampled, stereo, volume, loop, mute,
  // separation, clock, frameRate}; those
  // left out (or undefined) stay as they are, and other names are ignored.
  configure(settings) {
    for (const [name, value] of Object.entries(settings)) {
      if (value !== undefined && SETTERS[name]) this[SETTERS[name]](value);
    }
  }

  get frames() { return Number(this.runtime._plinkbox_frames(this.handle)); }
  get loopFrame() { return Number(this.runtime._plinkbox_loop_frame(this.handle)); }
  get durationMs() { return Number(this.runtime._plinkbox_duration_ms(this.handle)); }
  get positionMs() { return Number(this.runtime._plinkbox_position_ms(this.handle)); }

  seek(ms) { this.check(this.runtime._plinkbox_seek_ms(this.handle, BigInt(Math.max(0, Math.round(ms))))); }

  // The chip's registers R0..R13 now, into `into` (a Uint8Array of 14) or a new array.
  registers(into = new Uint8Array(14)) {
    this.check(this.runtime._plinkbox_registers(this.handle, this.scratch));
    return this.scratchBytes(into, 14);
  }

  // Each voice's level now (A, B, C), 0..31: a fixed volume V is 2V + 1, a voice on the
  // envelope is at the envelope's step. Into `into` (a Uint8Array of 3) or a new array.
  voiceLevels(into = new Uint8Array(3)) {
    this.check(this.runtime._plinkbox_voice_levels(this.handle, this.scratch));
    return this.scratchBytes(into, 3);
  }

  // The first `count` scratch bytes into `into`, allocating nothing (an audio thread calls this).
  scratchBytes(into, count) {
    const heap = this.runtime.HEAPU8;
    for (let i = 0; i < count; i++) into[i] = heap[this.scratch + i];
    return into;
  }

  // Room for `pairs` pairs inside the wasm memory; grows (allocating) only when asked for more
  // than ever before, so steady rendering allocates nothing.
  renderBuffer(pairs) {
    const runtime = this.runtime;
    if (pairs > this.bufferPairs) {
      if (this.bufferPointer) runtime._free(this.bufferPointer);
      this.bufferPointer = runtime._malloc(pairs * 4);
      this.bufferPairs = this.bufferPointer ? pairs : 0;
      this.pcm = null;
      if (!this.bufferPointer) throw new PlinkboxError(PlinkboxErrorCode.NO_MEMORY, 'out of memory');
    }
    return this.bufferPointer;
  }

  // Renders up to `pairs` pairs into this.pcm (its first 2 * result values) and returns how
  // many: `pairs`, fewer only at the end of a song played once. What an audio callback calls.
  renderInto(pairs) {
    const pointer = this.renderBuffer(pairs);
    const rendered = this.runtime._plinkbox_render(this.handle, pointer, pairs) >>> 0;
    if (!this.pcm || this.pcm.buffer !== this.runtime.HEAP16.buffer) {
      this.pcm = new Int16Array(this.runtime.HEAP16.buffer, this.bufferPointer, this.bufferPairs * 2);
    }
    return rendered;
  }

  // The next `pairs` pairs as a new Int16Array (shorter at the end of a song played once).
  render(pairs) {
    const rendered = this.renderInto(pairs);
    return this.pcm.slice(0, rendered * 2);
  }

  // Renders `pairs` pairs, or with `pairs` left out the rest of a song played once, into one new
  // Int16Array; onProgress(done, total) is called every 65536 pairs (`total` an estimate when
  // `pairs` is left out) and at the end, with done = total. Meant for a worker: it does not
  // return in between.
  renderAll({ pairs, onProgress } = {}) {
    let total = pairs;
    if (total === undefined) {
      if (this.looping) throw new RangeError('renderAll: a looping song needs a number of pairs');
      // The rest of the song, rounded up, and a frame more for the library's rounding; the exact
      // count comes out of the render.
      total = Math.ceil(((this.durationMs - this.positionMs) * this.sampleRate) / 1000) + Math.ceil(this.sampleRate / 50);
    }
    const pcm = new Int16Array(2 * total);
    // Small steps, so that each is copied out while it is still in the processor's cache.
    const step = 4096;
    let done = 0;
    while (done < total) {
      const wanted = Math.min(step, total - done);
      const rendered = this.renderInto(wanted);
      pcm.set(this.pcm.subarray(0, 2 * rendered), 2 * done);
      done += rendered;
      if (rendered < wanted) break;
      if (done % 65536 === 0) onProgress?.(done, total);
    }
    onProgress?.(done, done);
    return done === total ? pcm : pcm.slice(0, 2 * done);
  }
}

// The number of pairs `ms` milliseconds last at `rate` Hz, as the library counts them (to nearest,
// ties to even): where seek(ms) lands, and how long a render of that many seconds is.
export function pairsIn(ms, rate) {
  const exact = (ms * rate) / 1000;
  const floor = Math.floor(exact);
  if (exact - floor !== 0.5) return Math.round(exact);
  return floor % 2 === 0 ? floor : floor + 1;
}

// The 44-byte header of a 16-bit stereo WAV file of `pairs` pairs at `rate` Hz; the samples
// (little-endian, as typed arrays are on every platform this runs on) follow it.
export function wavHeader(pairs, rate) {
  const header = new DataView(new ArrayBuffer(44));
  const text = (offset, value) => { for (let i = 0; i < 4; i++) header.setUint8(offset + i, value.charCodeAt(i)); };
  const dataBytes = pairs * 4;
  text(0, 'RIFF');
  header.setUint32(4, 36 + dataBytes, true);
  text(8, 'WAVE');
  text(12, 'fmt ');
  header.setUint32(16, 16, true);
  header.setUint16(20, 1, true);         // PCM
  header.setUint16(22, 2, true);         // channels
  header.setUint32(24, rate, true);
  header.setUint32(28, rate * 4, true);  // bytes per second
  header.setUint16(32, 4, true);         // bytes per frame
  header.setUint16(34, 16, true);        // bits per sample
  text(36, 'data');
  header.setUint32(40, dataBytes, true);
  return new Uint8Array(header.buffer);
}
