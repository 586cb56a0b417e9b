// The page's own module: importing it starts the player on index.html. A playlist kept across
// visits (the demo song on the first), the transport, the settings, the keys, the operating
// system's media controls, and live pictures of what the chip does. Sound is rendered by the
// 'plinkbox' AudioWorklet processor (worklet.js) and whole songs by a worker (render-worker.js);
// this thread only sends them songs and settings and draws what they report, so nothing here
// ever waits on audio. Songs are checked on this thread before they reach the worklet, with the
// same engine, so a file that is not a song is reported here in words and never interrupts
// playback.
//
// For people and tests alike the page exposes window.plinkboxRender(bytes, {rate, oversampled,
// seconds, stereo, volume, separation}) -> Promise<Int16Array> (the worker's render), and
// window.plinkboxTest:
// the worklet rendered through an OfflineAudioContext, and a capture of the live worklet's PCM.
import { Plinkbox, PlinkboxError, pairsIn, wavHeader } from './plinkbox.js';
import { NoteHistory, drawLane, drawMeters, drawScope } from './pictures.js';
import { PlaylistStore } from './playlist-store.js';

const DEMO_SONG = 'music/overture.lzh';
const SEEK_STEP_MS = 5000;

// The settings panel, one entry per control. The panel is built from this list; each value is
// kept across visits and reaches the worklet and the renders as the Plinkbox.configure()
// setting `key`. A new setting is one more entry.
const SETTINGS = [
  {
    key: 'stereo', label: 'Stereo', value: 1,
    choices: [[0, 'Mono'], [1, 'A left, B centre, C right'], [2, 'A left, C centre, B right'],
      [3, 'B left, A centre, C right'], [4, 'B left, C centre, A right'], [5, 'C left, A centre, B right'],
      [6, 'C left, B centre, A right']],
  },
  { key: 'volume', label: 'Volume', value: 255, range: [0, 255] },
  // 100 % the placement as chosen above, 0 % the same mix on both sides.
  { key: 'separation', label: 'Separation', value: 100, range: [0, 100] },
  { key: 'oversampled', label: 'Quality', value: true, choices: [[true, 'Oversampled'], [false, 'Direct']] },
];

// The keys, as the page lists them.
const KEYS = [
  { keys: [' '], name: 'Space', does: 'play / pause', run: (page) => page.togglePlay() },
  { keys: ['ArrowLeft'], name: '←', does: `back ${SEEK_STEP_MS / 1000} s`, run: (page) => page.seekBy(-SEEK_STEP_MS) },
  { keys: ['ArrowRight'], name: '→', does: `forward ${SEEK_STEP_MS / 1000} s`, run: (page) => page.seekBy(SEEK_STEP_MS) },
  { keys: ['n', 'N'], name: 'N', does: 'next song', run: (page) => page.step(1) },
  { keys: ['p', 'P'], name: 'P', does: 'previous song', run: (page) => page.step(-1) },
  { keys: ['m', 'M'], name: 'M', does: 'mute / unmute', run: (page) => page.toggleMute() },
];

// Text from a file (a song's title, a file name) as the page shows it: control characters (C0,
// DEL, C1) written as \xNN, never passed on raw.
function printable(text) {
  return String(text).replace(/[\x00-\x1f\x7f-\x9f]/g, (c) => `\\x${c.charCodeAt(0).toString(16).padStart(2, '0')}`);
}

function formatTime(ms) {
  const seconds = Math.max(0, Math.floor(ms / 1000));
  return `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, '0')}`;
}

// A quick fingerprint of a song's bytes, to find the same song added twice.
function fingerprint(bytes) {
  let hash = 2166136261;
  for (let i = 0; i < bytes.length; i++) hash = Math.imul(hash ^ bytes[i], 16777619);
  return `${bytes.length}:${hash >>> 0}`;
}

function sameBytes(a, b) {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

// The files of a drop, folders read through: [{file, path, folder}] in path order, `folder` the
// dropped folder a file was found in (null for a file dropped as itself).
async function droppedFiles(dataTransfer) {
  const entries = [...dataTransfer.items].map((item) => item.webkitGetAsEntry?.()).filter(Boolean);
  if (entries.length === 0) return [...dataTransfer.files].map((file) => ({ file, path: file.name, folder: null }));
  const found = [];
  const fileOf = (entry) => new Promise((resolve, reject) => entry.file(resolve, reject));
  const walk = async (entry, folder) => {
    if (entry.isFile) {
      found.push({ file: await fileOf(entry), path: entry.fullPath.replace(/^\//, ''), folder });
      return;
    }
    const reader = entry.createReader();
    for (;;) {
      const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
      if (batch.length === 0) break;
      for (const child of batch) await walk(child, folder);
    }
  };
  for (const entry of entries) await walk(entry, entry.isDirectory ? entry.name : null);
  return found.sort((a, b) => (a.path < b.path ? -1 : a.path > b.path ? 1 : 0));
}

class PlinkboxPage {
  constructor() {
    this.element = (id) => document.getElementById(id);
    this.songs = [];          // {id, name, bytes, print, meta, durationMs}
    this.current = -1;
    this.playing = false;
    this.autoplay = false;    // play the song being loaded once the worklet has it
    this.muted = false;
    this.playRequests = 0;    // play() calls and pauses, so that a pause wins over a play starting
    this.positionMs = 0;
    this.positionAt = 0;      // performance.now() of the last position report
    this.durationMs = 0;
    this.clock = 2000000;     // Hz, the chip clock of the song playing (its notes are read at it)
    this.dragging = false;
    this.registers = new Uint8Array(14);
    this.levels = new Uint8Array(3);
    this.history = new NoteHistory();
    this.captured = null;     // PCM blocks from the worklet while a test captures
    this.context = null;
    this.node = null;
    this.store = null;
    this.worker = null;
    this.renders = new Map(); // worker render id -> {resolve, reject, onProgress}
    this.nextRender = 1;
    this.settings = Object.fromEntries(SETTINGS.map((setting) => [setting.key, setting.value]));
  }

  async start() {
    this.bindControls();
    this.listKeys();
    try {
      this.wasmModule = await Plinkbox.compile();
      this.probe = await Plinkbox.create(this.wasmModule);
      this.store = await PlaylistStore.open();
      Object.assign(this.settings, await this.store?.recall('settings'));
      this.buildSettings();
      await this.startAudio();
    } catch (error) {
      this.showError(`The player could not start: ${error.message}`);
      this.setState('unavailable');
      return;
    }
    this.bindMediaSession();
    await this.restorePlaylist();
    await this.playLinkedSong();
    window.addEventListener('hashchange', () => this.playLinkedSong());
    if (this.current < 0) this.setState('no song');
    requestAnimationFrame(() => this.draw());
  }

  // The audio graph: worklet -> mute -> the page's audio element, and a splitter into two
  // analysers for the scope. The sound goes out through an <audio> element playing the graph's
  // stream, as that is what the operating system's media controls (lock screen, media keys)
  // attach to. The context starts suspended until a click or a key; its rate is the device's
  // (44100 or 48000 Hz most often), and the engine renders at exactly that rate.
  async startAudio() {
    const context = new AudioContext({ latencyHint: 'playback' });
    await context.audioWorklet.addModule(new URL('./worklet.js', import.meta.url));
    const node = new AudioWorkletNode(context, 'plinkbox', {
      numberOfInputs: 0,
      outputChannelCount: [2],
      processorOptions: { wasmModule: this.wasmModule, settings: this.settings },
    });
    node.onprocessorerror = () => this.showError('The audio engine stopped after an internal error; reload the page.');
    node.port.onmessage = (event) => this.receive(event.data);
    this.gain = context.createGain();
    const stream = context.createMediaStreamDestination();
    node.connect(this.gain).connect(stream);
    this.audio = new Audio();
    this.audio.srcObject = stream.stream;
    const splitter = context.createChannelSplitter(2);
    node.connect(splitter);
    this.analysers = [0, 1].map((channel) => {
      const analyser = context.createAnalyser();
      analyser.fftSize = 1024;
      splitter.connect(analyser, channel);
      return analyser;
    });
    this.scopeData = new Float32Array(1024);
    this.context = context;
    this.node = node;
    this.element('rate').textContent = `${context.sampleRate} Hz`;
  }

  // Sound needs the context running and the audio element playing, which a browser allows only
  // in answer to a click or a key (the play button, space, a media key); false when refused.
  async startSound() {
    if (this.context.state === 'running' && !this.audio.paused) return true;
    const started = Promise.all([this.context.resume(), this.audio.play()]);
    // A refused resume() stays pending where play() is refused at once: either decides.
    return Promise.race([started.then(() => true, () => false),
      new Promise((resolve) => setTimeout(() => resolve(false), 1000))]);
  }

  // The settings panel, from SETTINGS; a change goes to the worklet and is kept.
  buildSettings() {
    const panel = this.element('settings');
    for (const setting of SETTINGS) {
      const label = document.createElement('label');
      label.textContent = `${setting.label} `;
      let control;
      const value = this.settings[setting.key];
      if (setting.choices) {
        control = document.createElement('select');
        setting.choices.forEach(([choice, text], index) => {
          control.append(new Option(text, String(index), false, choice === value));
        });
        control.addEventListener('change', () => this.changeSetting(setting.key, setting.choices[Number(control.value)][0]));
      } else {
        control = document.createElement('input');
        control.type = 'range';
        [control.min, control.max] = setting.range.map(String);
        control.value = String(value);
        control.addEventListener('input', () => this.changeSetting(setting.key, Number(control.value)));
      }
      control.id = `setting-${setting.key}`;
      label.append(control);
      panel.append(label);
    }
  }

  changeSetting(key, value) {
    this.settings[key] = value;
    this.node?.port.postMessage({ type: 'settings', [key]: value });
    this.store?.remember('settings', { ...this.settings }).catch(() => {});
  }

  listKeys() {
    this.element('keys').replaceChildren(...KEYS.map(({ name, does }) => {
      const row = document.createElement('div');
      const key = document.createElement('dt');
      key.append(Object.assign(document.createElement('kbd'), { textContent: name }));
      row.append(key, Object.assign(document.createElement('dd'), { textContent: does }));
      return row;
    }));
  }

  bindControls() {
    const on = (id, type, handler) => this.element(id).addEventListener(type, handler);
    on('play', 'click', () => this.togglePlay());
    on('prev', 'click', () => this.step(-1));
    on('next', 'click', () => this.step(1));
    on('mute', 'click', () => this.toggleMute());
    on('seek', 'input', () => {
      this.dragging = true;
      this.element('position').textContent = formatTime(Number(this.element('seek').value));
    });
    on('seek', 'change', () => {
      this.dragging = false;
      this.seek(Number(this.element('seek').value));
    });
    on('save', 'click', () => this.saveWav());
    on('clear', 'click', () => this.clearPlaylist());
    on('error-close', 'click', () => this.clearError());
    for (const id of ['files', 'folder']) {
      on(id, 'change', async (event) => {
        const files = [...event.target.files].map((file) => {
          const path = file.webkitRelativePath || file.name;
          return { file, path, folder: file.webkitRelativePath ? path.split('/')[0] : null };
        });
        event.target.value = '';
        await this.addFiles(files, true);
      });
    }
    const drop = this.element('drop');
    document.addEventListener('dragover', (event) => {
      event.preventDefault();
      drop.classList.add('over');
    });
    document.addEventListener('dragleave', (event) => {
      if (event.relatedTarget === null) drop.classList.remove('over');
    });
    document.addEventListener('drop', async (event) => {
      event.preventDefault();
      drop.classList.remove('over');
      await this.addFiles(await droppedFiles(event.dataTransfer), true);
    });
    document.addEventListener('keydown', (event) => {
      if (event.ctrlKey || event.altKey || event.metaKey || event.defaultPrevented) return;
      // Keys a focused control answers itself stay the control's: a list's keys, a slider's
      // arrows, a button's space.
      const { tagName, type } = event.target;
      if (tagName === 'SELECT' || tagName === 'TEXTAREA' || (tagName === 'BUTTON' && event.key === ' ') ||
          (tagName === 'INPUT' && (type !== 'range' || event.key.startsWith('Arrow')))) return;
      const binding = KEYS.find(({ keys }) => keys.includes(event.key));
      if (!binding) return;
      event.preventDefault();
      binding.run(this);
    });
  }

  // The operating system's media controls: what plays (set on every change of song), and the
  // play/pause/next/previous/seek actions.
  bindMediaSession() {
    if (!('mediaSession' in navigator)) return;
    const actions = {
      play: () => this.play(),
      pause: () => this.pause(),
      nexttrack: () => this.step(1),
      previoustrack: () => this.step(-1),
      seekto: (details) => this.seek(details.seekTime * 1000),
      seekbackward: (details) => this.seekBy(-(details.seekOffset ?? SEEK_STEP_MS / 1000) * 1000),
      seekforward: (details) => this.seekBy((details.seekOffset ?? SEEK_STEP_MS / 1000) * 1000),
    };
    for (const [action, handler] of Object.entries(actions)) {
      try {
        navigator.mediaSession.setActionHandler(action, handler);
      } catch {
        // An action this browser does not know.
      }
    }
  }

  showMediaSession() {
    if (!('mediaSession' in navigator)) return;
    const song = this.songs[this.current];
    if (!song) {
      navigator.mediaSession.metadata = null;
      return;
    }
    const icon = (size) => ({ src: new URL(`icons/icon-${size}.png`, document.baseURI).href, sizes: `${size}x${size}`, type: 'image/png' });
    navigator.mediaSession.metadata = new MediaMetadata({
      title: printable(song.meta.title || song.name),
      artist: printable(song.meta.author),
      album: song.meta.format,
      artwork: [icon(192), icon(512)],
    });
    this.showMediaPosition();
  }

  showMediaPosition() {
    if (!('mediaSession' in navigator)) return;
    navigator.mediaSession.playbackState = this.current < 0 ? 'none' : this.playing ? 'playing' : 'paused';
    if (this.durationMs > 0) {
      navigator.mediaSession.setPositionState({
        duration: this.durationMs / 1000, position: Math.min(this.headMs(), this.durationMs) / 1000, playbackRate: 1,
      });
    }
  }

  // The kept playlist, or the demo song on a first visit (or after "clear").
  async restorePlaylist() {
    const kept = (await this.store?.songs().catch(() => [])) ?? [];
    const problems = [];
    for (const { id, name, bytes } of kept) {
      const song = this.check(name, bytes);
      if (typeof song === 'string') problems.push(`${printable(name)}: ${song}`);
      else this.songs.push({ ...song, id });
    }
    if (this.songs.length === 0) {
      const demo = await this.fetchSong(DEMO_SONG);
      if (demo) await this.addSongs([{ name: DEMO_SONG.split('/').pop(), bytes: demo }], problems);
    }
    if (problems.length) this.showError(problems.join('\n'));
    const currentId = await this.store?.recall('current').catch(() => undefined);
    const current = Math.max(0, this.songs.findIndex((song) => song.id === currentId));
    this.renderPlaylist();
    if (this.songs.length > 0) this.select(current, false);
  }

  async fetchSong(path) {
    try {
      const response = await fetch(path);
      if (!response.ok) throw new Error(`${response.status} ${response.statusText}`);
      return new Uint8Array(await response.arrayBuffer());
    } catch (error) {
      this.showError(`${printable(path)}: ${error.message}`);
      return null;
    }
  }

  // index.html#song=music/x.lzh: the song at that address, which must be on this page's own
  // site, joins the playlist (unless it is there already) and plays.
  async playLinkedSong() {
    const link = new URLSearchParams(location.hash.slice(1)).get('song');
    if (!link) return;
    const url = new URL(link, location.href);
    if (url.origin !== location.origin) {
      this.showError(`${printable(link)}: a link plays only songs from this page's own site`);
      return;
    }
    const bytes = await this.fetchSong(url.href);
    if (!bytes) return;
    const problems = [];
    const index = await this.addSongs([{ name: decodeURIComponent(url.pathname.split('/').pop()), bytes }], problems);
    if (index !== null) this.select(index, true);
    else this.showError(problems.join('\n'));
  }

  // The song in `bytes` checked with the engine: {name, bytes, print, meta, durationMs, clock}, or why
  // it is not a song.
  check(name, bytes) {
    try {
      this.probe.load(bytes);
    } catch (error) {
      if (!(error instanceof PlinkboxError)) throw error;
      return error.message;
    }
    return {
      name, bytes, print: fingerprint(bytes), meta: this.probe.meta, durationMs: this.probe.durationMs,
      clock: this.probe.clock,
    };
  }

  // Adds the songs among `files` ({name, bytes, ...}) that are not in the playlist yet, and keeps
  // them; the others are reported to `refused(file, reason)`, or added to it as lines when it is
  // an array. Resolves to the index of the first song given (also one there already), or null.
  async addSongs(files, refused) {
    const report = Array.isArray(refused) ? (file, reason) => refused.push(`${printable(file.name)}: ${reason}`) : refused;
    let first = null;
    for (const file of files) {
      const print = fingerprint(file.bytes);
      let index = this.songs.findIndex((song) => song.print === print && sameBytes(song.bytes, file.bytes));
      if (index < 0) {
        const song = this.check(file.name, file.bytes);
        if (typeof song === 'string') {
          report(file, song);
          continue;
        }
        song.id = await this.store?.add(song.name, song.bytes).catch(() => undefined);
        this.songs.push(song);
        index = this.songs.length - 1;
      }
      first ??= index;
    }
    this.renderPlaylist();
    return first;
  }

  // Reads files ({file, path, folder}) into the playlist. A file given as itself that is not a
  // song is reported with the reason; those found in a folder once for the folder. With `play`,
  // the first new song starts.
  async addFiles(files, play) {
    const problems = [];
    const strangers = new Map();  // folder -> paths of its files that are not songs
    const read = [];
    for (const { file, path, folder } of files) {
      try {
        read.push({ name: file.name, bytes: new Uint8Array(await file.arrayBuffer()), path, folder });
      } catch (error) {
        problems.push(`${printable(path)}: ${error.message}`);
      }
    }
    const first = await this.addSongs(read, ({ name, path, folder }, reason) => {
      if (folder === null) problems.push(`${printable(name)}: ${reason}`);
      else strangers.set(folder, [...(strangers.get(folder) ?? []), path]);
    });
    for (const [folder, paths] of strangers) {
      const names = paths.map((path) => printable(path.slice(folder.length + 1)));
      const shown = names.length > 5 ? `${names.slice(0, 5).join(', ')} and ${names.length - 5} more` : names.join(', ');
      problems.push(`${printable(folder)}/: ${paths.length === 1 ? '1 file is' : `${paths.length} files are`} not a song: ${shown}`);
    }
    if (problems.length) this.showError(problems.join('\n'));
    else if (first !== null) this.clearError();
    if (first !== null && (play || this.current < 0)) this.select(first, play);
  }

  async clearPlaylist() {
    this.pause();
    this.songs = [];
    this.current = -1;
    this.durationMs = 0;
    this.positionMs = 0;
    this.history.clear();
    await this.store?.clear().catch(() => {});
    for (const [id, text] of [['title', 'Plinkbox'], ['author', ''], ['comment', ''], ['format', ''],
      ['duration', '0:00']]) this.element(id).textContent = text;
    this.element('seek').max = '0';
    this.element('save').disabled = true;
    this.element('play').disabled = true;
    document.title = 'Plinkbox - YM chiptune player';
    this.renderPlaylist();
    this.showMediaSession();
    this.showPosition();
    this.setState('no song');
  }

  select(index, play) {
    if (index < 0 || index >= this.songs.length) return;
    const song = this.songs[index];
    this.current = index;
    this.autoplay = play;
    this.playing = false;
    this.positionMs = 0;
    this.durationMs = song.durationMs;
    this.clock = song.clock;
    this.history.clear();
    this.history.clock = this.clock;
    this.node.port.postMessage({ type: 'load', id: index, bytes: song.bytes });
    const meta = song.meta;
    const title = printable(meta.title || song.name);
    this.element('title').textContent = title;
    this.element('author').textContent = printable(meta.author);
    this.element('comment').textContent = printable(meta.comment);
    // The clock beside the format when the song is not an Atari ST's: "YM6! 1.7734 MHz".
    this.element('format').textContent =
      printable(meta.format) + (this.clock !== 2000000 ? ` ${(this.clock / 1e6).toFixed(4)} MHz` : '');
    this.element('seek').max = String(song.durationMs);
    this.element('duration').textContent = formatTime(song.durationMs);
    this.element('save').disabled = false;
    this.element('play').disabled = false;
    document.title = `${title} - Plinkbox`;
    if (song.id !== undefined) this.store?.remember('current', song.id).catch(() => {});
    this.renderPlaylist();
    this.showPosition();
    this.showMediaSession();
    this.showPlaying();
  }

  step(delta) {
    if (this.songs.length === 0) return;
    const next = (this.current + delta + this.songs.length) % this.songs.length;
    this.select(next, this.playing || this.autoplay);
  }

  async play() {
    if (this.current < 0 || this.playing) return;
    this.autoplay = false;
    const request = ++this.playRequests;
    this.soundRefused = !(await this.startSound());
    if (request !== this.playRequests) return;  // paused, or played again, meanwhile
    if (this.soundRefused) {
      this.showPlaying();
      return;
    }
    if (this.positionMs >= this.durationMs && this.durationMs > 0) this.seek(0);
    this.node.port.postMessage({ type: 'play' });
    this.playing = true;
    this.showPlaying();
  }

  pause() {
    this.autoplay = false;
    this.playRequests++;
    if (!this.node) return;
    this.node.port.postMessage({ type: 'pause' });
    this.audio.pause();  // so that the system shows nothing playing
    this.playing = false;
    this.showPlaying();
  }

  togglePlay() {
    if (this.playing) this.pause();
    else this.play();
  }

  toggleMute() {
    this.muted = !this.muted;
    this.gain.gain.value = this.muted ? 0 : 1;
    const button = this.element('mute');
    button.setAttribute('aria-pressed', String(this.muted));
    button.setAttribute('aria-label', this.muted ? 'Unmute' : 'Mute');
    button.classList.toggle('on', this.muted);
  }

  seek(ms) {
    if (this.current < 0) return;
    const target = Math.max(0, Math.min(ms, this.durationMs));
    this.history.clear();
    this.positionMs = target;
    this.positionAt = performance.now();
    this.node.port.postMessage({ type: 'seek', ms: target });
    this.showPosition();
    this.showMediaPosition();
  }

  seekBy(ms) {
    this.seek(this.headMs() + ms);
  }

  receive(message) {
    switch (message.type) {
      case 'status':
        this.playing = message.playing;
        this.positionMs = message.positionMs;
        this.positionAt = performance.now();
        this.registers = message.registers;
        this.levels = message.levels;
        this.history.add(this.positionMs, this.registers, this.levels);
        this.showPlaying();
        this.showPosition();
        break;
      case 'loaded':
        if (message.id === this.current && this.autoplay) {
          this.autoplay = false;
          this.play();
        }
        break;
      case 'error':
        this.showError(`${printable(this.songs[message.id]?.name ?? 'song')}: ${message.message}`);
        break;
      case 'ended':
        if (message.id !== this.current) break;
        if (this.current + 1 < this.songs.length) {
          this.select(this.current + 1, true);
        } else {
          this.pause();
          this.seek(0);
        }
        break;
      case 'pcm':
        if (this.captured) this.captured.push(message);
        break;
      default:
        break;
    }
  }

  setState(text) {
    this.element('state').textContent = text;
  }

  showPlaying() {
    const playing = this.playing || this.autoplay;
    this.element('play-icon').setAttribute('d', playing ? 'M6 4h4v16H6zM14 4h4v16h-4z' : 'M7 4v16l13-8z');
    this.element('play').setAttribute('aria-label', playing ? 'Pause' : 'Play');
    if (this.current >= 0) {
      this.setState(this.playing ? 'playing' : this.soundRefused ? 'press play to start the sound' : 'paused');
    }
    if ('mediaSession' in navigator) {
      const state = this.current < 0 ? 'none' : this.playing ? 'playing' : 'paused';
      if (navigator.mediaSession.playbackState !== state) this.showMediaPosition();
    }
  }

  // The position now: the last report, moved on by the time since while playing.
  headMs() {
    if (!this.playing) return this.positionMs;
    return Math.min(this.durationMs, this.positionMs + (performance.now() - this.positionAt));
  }

  showPosition() {
    if (this.dragging) return;
    const ms = this.headMs();
    this.element('seek').value = String(ms);
    this.element('position').textContent = formatTime(ms);
  }

  renderPlaylist() {
    const list = this.element('songs');
    list.replaceChildren(...this.songs.map((song, index) => {
      const item = document.createElement('li');
      item.className = index === this.current ? 'current' : '';
      const name = document.createElement('span');
      name.className = 'name';
      name.textContent = printable(song.meta.title || song.name);
      const by = document.createElement('span');
      by.className = 'by';
      by.textContent = printable(song.meta.author);
      const time = document.createElement('span');
      time.className = 'time';
      time.textContent = formatTime(song.durationMs);
      item.append(name, by, time);
      item.addEventListener('click', () => this.select(index, true));
      return item;
    }));
    this.element('clear').disabled = this.songs.length === 0;
  }

  showError(text) {
    this.element('error-text').textContent = text;
    this.element('error').hidden = false;
  }

  clearError() {
    this.element('error').hidden = true;
    this.element('error-text').textContent = '';
  }

  // A whole render in the worker: the song once to its end, or `seconds` of it looped, at the
  // settings given (the library's defaults for those left out). Resolves to the Int16Array.
  renderInWorker(bytes, { rate = this.context.sampleRate, seconds, oversampled, stereo, volume, separation } = {},
    onProgress = () => {}) {
    if (!this.worker) {
      this.worker = new Worker(new URL('./render-worker.js', import.meta.url), { type: 'module' });
      this.worker.onmessage = ({ data }) => {
        const render = this.renders.get(data.id);
        if (!render) return;
        if (data.type === 'progress') {
          render.onProgress(data.done, data.total);
          return;
        }
        this.renders.delete(data.id);
        if (data.type === 'done') render.resolve(data.pcm);
        else render.reject(data.code === undefined ? new Error(data.message) : new PlinkboxError(data.code, data.message));
      };
      this.worker.onerror = (event) => {
        for (const render of this.renders.values()) render.reject(new Error(event.message || 'the render worker failed'));
        this.renders.clear();
        this.worker = null;
      };
    }
    const id = this.nextRender++;
    return new Promise((resolve, reject) => {
      this.renders.set(id, { resolve, reject, onProgress });
      this.worker.postMessage({ id, wasmModule: this.wasmModule, bytes, seconds,
        settings: { rate, oversampled, stereo, volume, separation } });
    });
  }

  async saveWav() {
    const song = this.songs[this.current];
    if (!song) return;
    const button = this.element('save');
    const progress = this.element('save-progress');
    button.disabled = true;
    progress.value = 0;
    progress.hidden = false;
    try {
      const rate = this.context.sampleRate;
      const pcm = await this.renderInWorker(song.bytes, { ...this.settings, rate },
        (done, total) => { progress.value = done / total; });
      const link = document.createElement('a');
      link.href = URL.createObjectURL(new Blob([wavHeader(pcm.length / 2, rate), pcm], { type: 'audio/wav' }));
      link.download = `${song.name.replace(/\.[^.]*$/, '')}.wav`;
      link.click();
      setTimeout(() => URL.revokeObjectURL(link.href), 10000);
    } catch (error) {
      this.showError(`${printable(song.name)}: ${error.message}`);
    } finally {
      button.disabled = false;
      progress.hidden = true;
    }
  }

  draw() {
    this.showPosition();
    drawMeters(document.querySelectorAll('.voice'), this.registers, this.levels, this.playing, this.clock);
    drawLane(this.element('lane'), this.history, this.headMs());
    drawScope(this.element('scope'), this.analysers, this.scopeData);
    requestAnimationFrame(() => this.draw());
  }
}

// The worklet's own rendering of a song through an OfflineAudioContext: the processor the page
// plays through, at any rate, looping, for exactly round(seconds * rate) pairs, returned as the
// Int16 PCM it produced.
async function renderInWorklet(wasmModule, bytes, { rate = 44100, oversampled = true, seconds = 1, stereo, volume, separation } = {}) {
  const frames = pairsIn(seconds * 1000, rate);
  const context = new OfflineAudioContext({ numberOfChannels: 2, length: frames, sampleRate: rate });
  await context.audioWorklet.addModule(new URL('./worklet.js', import.meta.url));
  const node = new AudioWorkletNode(context, 'plinkbox', {
    numberOfInputs: 0,
    outputChannelCount: [2],
    processorOptions: { wasmModule, song: bytes, settings: { oversampled, stereo, volume, separation, loop: true }, autoplay: true },
  });
  let failure = null;
  node.port.onmessage = (event) => {
    if (event.data.type === 'error') failure = new PlinkboxError(event.data.code, event.data.message);
  };
  node.onprocessorerror = () => { failure = new Error('the worklet processor failed'); };
  node.connect(context.destination);
  const buffer = await context.startRendering();
  if (failure) throw failure;
  const left = buffer.getChannelData(0);
  const right = buffer.getChannelData(1);
  const pcm = new Int16Array(frames * 2);
  for (let i = 0; i < frames; i++) {
    pcm[2 * i] = left[i] * 32768;
    pcm[2 * i + 1] = right[i] * 32768;
  }
  return pcm;
}

const page = new PlinkboxPage();
window.plinkboxRender = (bytes, options) => page.renderInWorker(bytes, options);
window.plinkboxTest = {
  page,
  ready: page.start(),
  renderInWorklet: (bytes, options) => renderInWorklet(page.wasmModule, bytes, options),
  startCapture() {
    page.captured = [];
    page.node.port.postMessage({ type: 'capture', on: true });
  },
  stopCapture() {
    page.node.port.postMessage({ type: 'capture', on: false });
    const blocks = page.captured;
    page.captured = null;
    return blocks;
  },
};
if ('serviceWorker' in navigator) {
  navigator.serviceWorker.register(new URL('./sw.js', import.meta.url)).catch((error) => {
    console.warn(`Plinkbox works online only: ${error.message}`);
  });
}
