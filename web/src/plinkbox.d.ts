// Type declarations of the package 'plinkbox': the Plinkbox player API (plinkbox_player.h)
// compiled to WebAssembly, for pages, Web Workers, AudioWorklets and Node 18+.
//
//   import { Plinkbox } from 'plinkbox';
//   const player = await Plinkbox.create();   // 44100 Hz, oversampled, preset abc, volume 255
//   player.load(bytes);                        // throws PlinkboxError
//   const pcm = player.render(4096);           // Int16Array, L,R interleaved
//   player.destroy();
//
// Importing the package starts nothing; the wasm (plinkbox.wasm, beside the module) is loaded
// when the first player is made. A player belongs to the thread that made it.

/** The library's result codes (PLINKBOX_OK, PLINKBOX_ERROR_... of plinkbox_player.h). */
export declare const PlinkboxErrorCode: {
  @PLINKBOX_ERROR_CODES@
};

export type PlinkboxErrorCodeValue = (typeof PlinkboxErrorCode)[keyof typeof PlinkboxErrorCode];

/** A call the library refused: `code` says why in general, the message in particular (it names
 * the reason, e.g. "archive is damaged (CRC-16 0x1234, expected 0x5678)"). */
export declare class PlinkboxError extends Error {
  constructor(code: PlinkboxErrorCodeValue, message: string);
  readonly name: 'PlinkboxError';
  readonly code: PlinkboxErrorCodeValue;
}

/** A song's texts and format, as the library gives them by key. Texts are as stored in the file
 * (8-bit, read as Latin-1) and may hold control characters: escape them before showing them. */
export interface PlinkboxMeta {
  /** "YM2!", "YM3!", "YM3b", "YM5!" or "YM6!" */
  format: string;
  /** YM5!/YM6! only; "" otherwise */
  title: string;
  author: string;
  comment: string;
  /** "lha" or "raw" */
  container: string;
  /** the LHA method, e.g. "-lh5-"; "" for a raw file */
  method: string;
}

/** Settings by name, for Plinkbox.configure(); those left out stay as they are. */
export interface PlinkboxSettings {
  /** output rate, 8000..96000 Hz (44100) */
  rate?: number;
  /** true: oversampled (the default); false: direct, one chip step per sample */
  oversampled?: boolean;
  /** 0 mono, 1 abc (A left, B centre, C right; the default), 2 acb, 3 bac, 4 bca, 5 cab, 6 cba */
  stereo?: number;
  /** master volume 0..255 (255) */
  volume?: number;
  /** loop for ever (false: the song plays once) */
  loop?: boolean;
  /** voices silenced: bit 0 A, bit 1 B, bit 2 C */
  mute?: number;
  /** stereo separation 0..100 % (100, the placement as it is; 0, the same mix on both sides) */
  separation?: number;
  /** the chip clock, 100000..4000000 Hz; 0: the song's own (the default) */
  clock?: number;
  /** frames per second, 1..1000 to the millihertz; 0: the song's own (the default) */
  frameRate?: number;
}

export declare class Plinkbox {
  /** Compiles plinkbox.wasm, fetched from beside this module (in Node: read from disk), or the
   * wasm at `url`; once per scope and URL. A page hands the result to its AudioWorklet. */
  static compile(url?: URL | string): Promise<WebAssembly.Module>;
  /** A new player in this scope's instance of `wasmModule` (by default compile()'s). */
  static create(wasmModule?: WebAssembly.Module): Promise<Plinkbox>;
  /** A new player at once, from a compiled module: in an AudioWorklet or a worker. */
  static createSync(wasmModule: WebAssembly.Module): Plinkbox;

  /** Frees the player inside the wasm instance; it cannot be used afterwards. */
  destroy(): void;

  /** Loads a song from its bytes: an LHA archive (-lh0-, -lh5-, -lh6-, -lh7-, header levels
   * 0-2) or a raw YM file. On failure the previous song stays loaded. */
  load(bytes: ArrayBuffer | ArrayBufferView): void;
  /** The loaded song's texts and format ("" each without a song). */
  readonly meta: PlinkboxMeta;
  /** The message of the last failed call, "" after a call that succeeded. */
  readonly error: string;

  setSampleRate(hz: number): void;
  setQuality(oversampled: boolean): void;
  setStereo(preset: number): void;
  setVolume(volume: number): void;
  setLoop(loop: boolean): void;
  setMute(voiceMask: number): void;
  /** Stereo separation 0..100 %: 100 (the default) the placement as it is, 0 the same mix on
   * both sides, between each side its own signal and the other's in proportion, rounded as the
   * C library's plinkbox_set_separation says. Out of range throws (BAD_ARGUMENT). */
  setSeparation(percent: number): void;
  /** The separation in use, 0..100. */
  readonly separation: number;
  /** The chip clock in Hz, 100000..4000000, which sets the pitch; 0: the song's own (the clock its
   * header records within 1000000..3000000 Hz, else 2000000). Takes effect at once. */
  setClock(hz: number): void;
  /** Frames per second, 1..1000 to the millihertz (48.828125 is 48.828), which sets the speed;
   * 0: the song's own (its recorded rate within 10..1000 Hz, else 50). Takes effect at once, at
   * the same frame; durationMs follows. */
  setFrameRate(hz: number): void;
  /** The chip clock (Hz) and frame rate (Hz) in use. */
  readonly clock: number;
  readonly frameRate: number;
  /** Applies the settings given; a value out of range throws (BAD_ARGUMENT) and changes nothing
   * of that setting. */
  configure(settings: PlinkboxSettings): void;
  readonly sampleRate: number;

  /** Frames in the song, the frame it loops to, its length played once at the frame rate. */
  readonly frames: number;
  readonly loopFrame: number;
  readonly durationMs: number;
  /** Milliseconds rendered since the start (or the seek target). */
  readonly positionMs: number;
  /** Moves to `ms` exactly: the next render gives what rendering from the start and dropping
   * pairsIn(ms, rate) pairs would give. */
  seek(ms: number): void;

  /** The chip's registers R0..R13 now. */
  registers(into?: Uint8Array): Uint8Array;
  /** Each voice's level now (A, B, C), 0..31: a fixed volume V is 2V + 1, a voice on the
   * envelope is at the envelope's step. */
  voiceLevels(into?: Uint8Array): Uint8Array;

  /** The next `pairs` pairs, L,R interleaved (fewer at the end of a song played once). */
  render(pairs: number): Int16Array;
  /** Renders up to `pairs` pairs into `pcm` (a view into the wasm memory, valid until the next
   * call) and returns how many; allocates nothing once the buffer is large enough. */
  renderInto(pairs: number): number;
  readonly pcm: Int16Array | null;
  /** `pairs` pairs, or without `pairs` the rest of a song played once, in one Int16Array;
   * onProgress(done, total) every 65536 pairs and at the end (done = total). Blocks until done:
   * meant for a worker. */
  renderAll(options?: { pairs?: number; onProgress?: (done: number, total: number) => void }): Int16Array;
}

/** The number of pairs `ms` milliseconds last at `rate` Hz as the library counts them (to
 * nearest, ties to even). */
export declare function pairsIn(ms: number, rate: number): number;

/** The 44-byte header of a 16-bit stereo WAV file of `pairs` pairs at `rate` Hz. */
export declare function wavHeader(pairs: number, rate: number): Uint8Array;
