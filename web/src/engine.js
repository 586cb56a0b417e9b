// The player in JavaScript: the WebAssembly build of the C player API (plinkbox_player.h),
// wrapped in a small class. The page, its "Save as WAV" and the AudioWorklet all render through
// this code, so what the page plays is what it saves.
//
//   const player = await Plinkbox.create();   // 44100 Hz, oversampled, preset abc, volume 255
//   player.setSampleRate(48000);
//   player.load(bytes);                       // Uint8Array of an .lzh or .ym; throws PlinkboxError
//   player.meta.title; player.durationMs;
//   const pcm = player.render(4096);          // Int16Array, L,R interleaved; shorter at the end
//   player.seek(30000);                       // ms
//   player.destroy();                         // frees the player inside the wasm instance
//
// One wasm instance per JS scope (the page, or one AudioWorklet processor) holds any number of
// players. The page compiles plinkbox.wasm once and hands the compiled module to the worklet,
// which instantiates it synchronously: an audio thread never fetches and never waits.
//
// Exports of the wasm are called with the C API's own names (module._plinkbox_render, ...);
// 64-bit results and arguments (long long) cross as BigInt.

const PLINKBOX_ERRORS = {
  1: 'not an archive', 2: 'method', 3: 'size', 4: 'damaged', 5: 'CRC', 6: 'unknown version',
  7: 'truncated', 8: 'I/O', 9: 'bad argument', 10: 'no song', 11: 'no memory',
};

class PlinkboxError extends Error {
  constructor(code, message) {
    super(message || PLINKBOX_ERRORS[code] || `error ${code}`);
    this.name = 'PlinkboxError';
    this.code = code;
  }
}

// The compiled wasm module of this scope's page: fetched and compiled once, on first use.
let plinkboxWasmModule = null;

function compilePlinkboxWasm() {
  if (!plinkboxWasmModule) {
    const url = new URL('plinkbox.wasm', import.meta.url);
    plinkboxWasmModule = (async () => {
      const response = await fetch(url);
      if (!response.ok) throw new Error(`${url.pathname}: ${response.status} ${response.statusText}`);
      // compileStreaming needs the application/wasm type; any other server gets the plain path.
      if (response.headers.get('Content-Type') === 'application/wasm') {
        return WebAssembly.compileStreaming(response);
      }
      return WebAssembly.compile(await response.arrayBuffer());
    })();
  }
  return plinkboxWasmModule;
}

// An instance of the wasm with its runtime initialised, from a compiled module, without waiting:
// the glue finishes its start-up inside this call when the instance is handed over at once.
function instantiatePlinkboxSync(wasmModule) {
  const runtime = {
    locateFile: (name) => name,  // never fetched; and a worklet scope has no URL class
    instantiateWasm(imports, receiveInstance) {
      const instance = new WebAssembly.Instance(wasmModule, imports);
      receiveInstance(instance, wasmModule);
      return instance.exports;
    },
  };
  createPlinkboxModule(runtime);
  if (!runtime.calledRun) throw new Error('the Plinkbox engine did not start');
  return runtime;
}

// The same, for the page's thread, where a large module is instantiated asynchronously.
function instantiatePlinkboxAsync(wasmModule) {
  const runtime = {
    locateFile: (name) => name,
    instantiateWasm(imports, receiveInstance) {
      WebAssembly.instantiate(wasmModule, imports).then((instance) => receiveInstance(instance, wasmModule));
      return {};
    },
  };
  return createPlinkboxModule(runtime);
}

let plinkboxRuntime = null;

function plinkboxPageRuntime() {
  if (!plinkboxRuntime) plinkboxRuntime = compilePlinkboxWasm().then(instantiatePlinkboxAsync);
  return plinkboxRuntime;
}

// A string the library returns: `latin1` for song texts (stored as 8-bit bytes, usually
// Latin-1), UTF-8 otherwise (messages).
function plinkboxString(runtime, pointer, latin1) {
  if (!pointer) return '';
  if (!latin1) return runtime.UTF8ToString(pointer);
  const heap = runtime.HEAPU8;
  let end = pointer;
  while (heap[end] !== 0) end++;
  let text = '';
  for (let i = pointer; i < end; i += 4096) {
    text += String.fromCharCode.apply(null, heap.subarray(i, Math.min(end, i + 4096)));
  }
  return text;
}

class Plinkbox {
  // A new player in this page's engine (the wasm is fetched and compiled on the first call).
  static async create() {
    return new Plinkbox(await plinkboxPageRuntime());
  }

  // A new player in an engine instantiated by instantiatePlinkboxSync/Async.
  constructor(runtime) {
    this.runtime = runtime;
    this.handle = runtime._plinkbox_create();
    this.scratch = runtime._malloc(16);  // the register image's bytes
    if (!this.handle || !this.scratch) throw new PlinkboxError(11, 'out of memory');
    this.pcm = null;         // Int16Array over the render buffer inside the wasm memory
    this.bufferPairs = 0;
    this.bufferPointer = 0;
    this.sampleRate = 44100;
    this.meta = { format: '', title: '', author: '', comment: '' };
  }

  destroy() {
    if (!this.handle) return;
    this.runtime._plinkbox_destroy(this.handle);
    if (this.bufferPointer) this.runtime._free(this.bufferPointer);
    this.runtime._free(this.scratch);
    this.handle = 0;
    this.bufferPointer = 0;
    this.pcm = null;
  }

  get error() {
    return plinkboxString(this.runtime, this.runtime._plinkbox_error(this.handle), false);
  }

  check(code) {
    if (code !== 0) throw new PlinkboxError(code, this.error);
  }

  // Loads a song from its bytes (an LHA archive or a raw YM file). On failure the previous song
  // stays loaded and a PlinkboxError says why.
  load(bytes) {
    const data = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
    const runtime = this.runtime;
    const pointer = runtime._malloc(Math.max(1, data.length));
    if (!pointer) throw new PlinkboxError(11, 'out of memory');
    try {
      runtime.HEAPU8.set(data, pointer);
      const code = runtime._plinkbox_load(this.handle, pointer, data.length);
      // The library names a song loaded from memory "(memory)"; the page names the file itself.
      if (code !== 0) throw new PlinkboxError(code, this.error.replace(/^\(memory\): /, ''));
    } finally {
      runtime._free(pointer);
    }
    const meta = {};
    for (const key of ['format', 'title', 'author', 'comment']) meta[key] = this.metaValue(key);
    this.meta = meta;
  }

  metaValue(key) {
    const runtime = this.runtime;
    const length = key.length + 1;
    const pointer = runtime._malloc(length);
    for (let i = 0; i < key.length; i++) runtime.HEAPU8[pointer + i] = key.charCodeAt(i);
    runtime.HEAPU8[pointer + key.length] = 0;
    const value = plinkboxString(runtime, runtime._plinkbox_meta(this.handle, pointer), true);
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
  setLoop(loop) { this.check(this.runtime._plinkbox_set_loop(this.handle, loop ? 1 : 0)); }
  setMute(voiceMask) { this.check(this.runtime._plinkbox_set_mute(this.handle, voiceMask)); }

  get frames() { return Number(this.runtime._plinkbox_frames(this.handle)); }
  get loopFrame() { return Number(this.runtime._plinkbox_loop_frame(this.handle)); }
  get durationMs() { return Number(this.runtime._plinkbox_duration_ms(this.handle)); }
  get positionMs() { return Number(this.runtime._plinkbox_position_ms(this.handle)); }

  seek(ms) { this.check(this.runtime._plinkbox_seek_ms(this.handle, BigInt(Math.max(0, Math.round(ms))))); }

  // The chip's registers R0..R13 now, into `into` (a Uint8Array of 14) or a new array.
  registers(into = new Uint8Array(14)) {
    const runtime = this.runtime;
    this.check(runtime._plinkbox_registers(this.handle, this.scratch));
    into.set(runtime.HEAPU8.subarray(this.scratch, this.scratch + 14));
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
      if (!this.bufferPointer) throw new PlinkboxError(11, 'out of memory');
      this.pcm = null;
    }
    return this.bufferPointer;
  }

  // Renders up to `pairs` pairs into this.pcm (its first 2 * result values) and returns how
  // many: `pairs`, fewer only at the end of a song played once. The worklet's path.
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
}

// Nearest integer, ties to even: how the library rounds a length in seconds to sample pairs.
function roundHalfEven(value) {
  const floor = Math.floor(value);
  const fraction = value - floor;
  if (fraction > 0.5) return floor + 1;
  if (fraction < 0.5) return floor;
  return floor % 2 === 0 ? floor : floor + 1;
}

// Applies the render options shared by every path: {rate, oversampled, stereo, volume, loop}.
function applyPlinkboxSettings(player, { rate = 44100, oversampled = true, stereo, volume, loop = false } = {}) {
  player.setSampleRate(rate);
  player.setQuality(oversampled);
  player.setLoop(loop);
  if (stereo !== undefined) player.setStereo(stereo);
  if (volume !== undefined) player.setVolume(volume);
}

// The whole render of a song: without `seconds` the song plays once to its end; with `seconds`
// it loops and gives exactly round(seconds * rate) pairs. `stereo` and `volume` are optional
// (preset abc and 255 otherwise). The page's thread is handed back every few milliseconds, so
// a long song never freezes the page.
async function plinkboxRender(bytes, { rate = 44100, oversampled = true, seconds, stereo, volume } = {}) {
  const player = await Plinkbox.create();
  try {
    const looping = seconds !== undefined && seconds !== null;
    applyPlinkboxSettings(player, { rate, oversampled, stereo, volume, loop: looping });
    player.load(bytes);
    const wanted = looping ? roundHalfEven(seconds * rate) : Infinity;
    const chunkPairs = 8192;
    const chunks = [];
    let total = 0;
    let lastYield = performance.now();
    while (total < wanted) {
      const rendered = player.renderInto(Math.min(chunkPairs, wanted - total));
      if (rendered === 0) break;
      chunks.push(player.pcm.slice(0, rendered * 2));
      total += rendered;
      if (performance.now() - lastYield > 10) {
        await new Promise((resolve) => setTimeout(resolve, 0));
        lastYield = performance.now();
      }
    }
    const pcm = new Int16Array(total * 2);
    let offset = 0;
    for (const chunk of chunks) {
      pcm.set(chunk, offset);
      offset += chunk.length;
    }
    return pcm;
  } finally {
    player.destroy();
  }
}

// A 16-bit stereo WAV file of interleaved PCM.
function plinkboxWav(pcm, rate) {
  const dataBytes = pcm.length * 2;
  const header = new DataView(new ArrayBuffer(44));
  const text = (offset, value) => { for (let i = 0; i < 4; i++) header.setUint8(offset + i, value.charCodeAt(i)); };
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
  // WAV is little-endian, as are typed arrays on every platform browsers run on.
  return new Blob([header.buffer, pcm.buffer.slice(pcm.byteOffset, pcm.byteOffset + dataBytes)], { type: 'audio/wav' });
}
