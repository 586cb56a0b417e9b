// The page: a playlist of songs (the demo song first), the transport, the settings, and live
// pictures of what the chip does. Sound is rendered by the 'plinkbox' AudioWorklet processor
// (worklet.js); this thread only sends it songs and settings and draws what it reports, so
// nothing here ever waits on audio. Songs are checked on this thread before they reach the
// worklet, with the same engine, so a file that is not a song is reported here in words and
// never interrupts playback.
//
// For people and tests alike the page exposes window.plinkboxRender(bytes, {rate, oversampled,
// seconds, stereo, volume}) -> Promise<Int16Array> (engine.js), and window.plinkboxTest: the
// worklet rendered through an OfflineAudioContext, and a capture of the live worklet's PCM.

const STEREO_NAMES = ['mono', 'ABC', 'ACB', 'BAC', 'BCA', 'CAB', 'CBA'];
const VOICE_COLOURS = ['#5ad1ff', '#ffd45a', '#ff6fae'];
const LANE_LOW_NOTE = 24;    // C1
const LANE_HIGH_NOTE = 108;  // C8
const LANE_SPAN_MS = 6000;   // the note lane shows the last six seconds
const CHIP_TICKS_PER_SECOND = 125000;  // the 2 MHz chip clock over the tone divider of 16

function formatTime(ms) {
  const seconds = Math.max(0, Math.floor(ms / 1000));
  return `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, '0')}`;
}

const NOTE_NAMES = ['C', 'C#', 'D', 'D#', 'E', 'F', 'F#', 'G', 'G#', 'A', 'A#', 'B'];

function noteName(note) {
  const n = Math.round(note);
  return `${NOTE_NAMES[((n % 12) + 12) % 12]}${Math.floor(n / 12) - 1}`;
}

function hexBytes(hex) {
  const bytes = new Uint8Array(hex.length / 2);
  for (let i = 0; i < bytes.length; i++) bytes[i] = parseInt(hex.substr(2 * i, 2), 16);
  return bytes;
}

// What one voice does, read from the register image (R0..R13).
function voiceState(registers, voice) {
  const period = (registers[2 * voice] | ((registers[2 * voice + 1] & 0x0f) << 8)) || 1;
  const amplitude = registers[8 + voice];
  const envelope = (amplitude & 0x10) !== 0;
  const level = envelope ? 15 : amplitude & 0x0f;
  const tone = (registers[7] & (1 << voice)) === 0;
  const noise = (registers[7] & (8 << voice)) === 0;
  const note = 69 + 12 * Math.log2(CHIP_TICKS_PER_SECOND / period / 440);
  return { level, envelope, tone, noise, note };
}

class PlinkboxPage {
  constructor(demoSong) {
    this.demoSong = demoSong;
    this.element = (id) => document.getElementById(id);
    this.songs = [];          // {name, bytes, meta, durationMs}
    this.current = -1;
    this.playing = false;
    this.autoplay = false;    // play the song being loaded once the worklet has it
    this.positionMs = 0;
    this.positionAt = 0;      // performance.now() of the last position report
    this.durationMs = 0;
    this.dragging = false;
    this.registers = new Uint8Array(14);
    this.history = [];        // {ms, voices} snapshots for the note lane, oldest first
    this.captured = null;     // PCM blocks from the worklet while a test captures
    this.context = null;
    this.node = null;
  }

  async start() {
    this.bindControls();
    try {
      this.wasmModule = await compilePlinkboxWasm();
      this.probe = await Plinkbox.create();
      await this.startAudio();
    } catch (error) {
      this.showError(`The player could not start: ${error.message}`);
      this.setState('unavailable');
      return;
    }
    const demo = new File([hexBytes(this.demoSong.hex)], this.demoSong.name);
    await this.addFiles([demo], false);
    this.element('play').disabled = false;
    this.setState('ready');
    requestAnimationFrame(() => this.draw());
  }

  // The audio graph: worklet -> destination, and a splitter into two analysers for the scope.
  // The context starts suspended until a click; its rate is the device's (44100 or 48000, most
  // often), and the engine renders at exactly that rate.
  async startAudio() {
    const context = new AudioContext({ latencyHint: 'playback' });
    await context.audioWorklet.addModule(import.meta.url);
    const node = new AudioWorkletNode(context, 'plinkbox', {
      numberOfInputs: 0,
      outputChannelCount: [2],
      processorOptions: { wasmModule: this.wasmModule, settings: this.settings() },
    });
    node.onprocessorerror = () => this.showError('The audio engine stopped after an internal error; reload the page.');
    node.port.onmessage = (event) => this.receive(event.data);
    node.connect(context.destination);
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

  settings() {
    return {
      oversampled: this.element('quality').value === '1',
      stereo: Number(this.element('stereo').value),
      volume: Number(this.element('volume').value),
      loop: false,
    };
  }

  bindControls() {
    const on = (id, type, handler) => this.element(id).addEventListener(type, handler);
    on('play', 'click', () => this.togglePlay());
    on('prev', 'click', () => this.step(-1));
    on('next', 'click', () => this.step(1));
    on('seek', 'input', () => {
      this.dragging = true;
      this.element('position').textContent = formatTime(Number(this.element('seek').value));
    });
    on('seek', 'change', () => {
      this.dragging = false;
      this.seek(Number(this.element('seek').value));
    });
    for (const id of ['stereo', 'volume', 'quality']) {
      on(id, id === 'volume' ? 'input' : 'change', () => this.node?.port.postMessage({ type: 'settings', ...this.settings() }));
    }
    on('save', 'click', () => this.saveWav());
    on('error-close', 'click', () => this.clearError());
    on('files', 'change', async (event) => {
      const files = [...event.target.files];
      event.target.value = '';
      await this.addFiles(files, true);
    });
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
      await this.addFiles([...event.dataTransfer.files], true);
    });
    document.addEventListener('keydown', (event) => {
      if (event.code === 'Space' && !['INPUT', 'SELECT', 'BUTTON'].includes(event.target.tagName)) {
        event.preventDefault();
        this.togglePlay();
      }
    });
  }

  // Reads and checks each file; the songs join the playlist, the others are reported. With
  // `play`, the first new song starts.
  async addFiles(files, play) {
    const errors = [];
    let first = -1;
    for (const file of files) {
      let bytes;
      try {
        bytes = new Uint8Array(await file.arrayBuffer());
        this.probe.load(bytes);
      } catch (error) {
        errors.push(`${file.name}: ${error.message}`);
        continue;
      }
      this.songs.push({ name: file.name, bytes, meta: this.probe.meta, durationMs: this.probe.durationMs });
      if (first < 0) first = this.songs.length - 1;
    }
    if (errors.length) this.showError(errors.join('\n'));
    else if (first >= 0) this.clearError();
    this.renderPlaylist();
    if (first >= 0 && (play || this.current < 0)) this.select(first, play);
  }

  select(index, play) {
    if (index < 0 || index >= this.songs.length) return;
    const song = this.songs[index];
    this.current = index;
    this.autoplay = play;
    this.playing = false;
    this.positionMs = 0;
    this.durationMs = song.durationMs;
    this.history = [];
    this.node.port.postMessage({ type: 'load', id: index, bytes: song.bytes });
    const meta = song.meta;
    this.element('title').textContent = meta.title || song.name;
    this.element('author').textContent = meta.author;
    this.element('comment').textContent = meta.comment;
    this.element('format').textContent = meta.format;
    this.element('seek').max = String(song.durationMs);
    this.element('duration').textContent = formatTime(song.durationMs);
    this.element('save').disabled = false;
    document.title = `${meta.title || song.name} - Plinkbox`;
    this.renderPlaylist();
    this.showPosition();
    if (play) this.resumeContext();
  }

  step(delta) {
    if (this.songs.length === 0) return;
    const next = (this.current + delta + this.songs.length) % this.songs.length;
    this.select(next, this.playing || this.autoplay);
  }

  async resumeContext() {
    if (this.context.state !== 'running') await this.context.resume();
  }

  async togglePlay() {
    if (this.current < 0) return;
    if (this.playing || this.autoplay) {
      this.autoplay = false;
      this.node.port.postMessage({ type: 'pause' });
      return;
    }
    await this.resumeContext();
    if (this.positionMs >= this.durationMs && this.durationMs > 0) this.seek(0);
    this.node.port.postMessage({ type: 'play' });
    this.playing = true;
    this.showPlaying();
  }

  seek(ms) {
    this.history = [];
    this.positionMs = ms;
    this.positionAt = performance.now();
    this.node.port.postMessage({ type: 'seek', ms });
    this.showPosition();
  }

  receive(message) {
    switch (message.type) {
      case 'status':
        this.playing = message.playing;
        this.positionMs = message.positionMs;
        this.positionAt = performance.now();
        this.registers = message.registers;
        this.remember();
        this.showPlaying();
        this.showPosition();
        break;
      case 'loaded':
        if (message.id === this.current && this.autoplay) {
          this.autoplay = false;
          this.node.port.postMessage({ type: 'play' });
          this.playing = true;
          this.showPlaying();
        }
        break;
      case 'error':
        this.showError(`${this.songs[message.id]?.name ?? 'song'}: ${message.message}`);
        break;
      case 'ended':
        if (message.id !== this.current) break;
        if (this.current + 1 < this.songs.length) {
          this.select(this.current + 1, true);
        } else {
          this.playing = false;
          this.seek(0);
          this.showPlaying();
        }
        break;
      case 'pcm':
        if (this.captured) this.captured.push(message);
        break;
      default:
        break;
    }
  }

  remember() {
    const voices = [0, 1, 2].map((voice) => voiceState(this.registers, voice));
    const last = this.history[this.history.length - 1];
    if (last && this.positionMs < last.ms) this.history = [];
    this.history.push({ ms: this.positionMs, voices });
    while (this.history.length > 0 && this.history[0].ms < this.positionMs - LANE_SPAN_MS - 500) this.history.shift();
  }

  setState(text) {
    this.element('state').textContent = text;
  }

  showPlaying() {
    this.element('play-icon').setAttribute('d', this.playing ? 'M6 4h4v16H6zM14 4h4v16h-4z' : 'M7 4v16l13-8z');
    this.element('play').setAttribute('aria-label', this.playing ? 'Pause' : 'Play');
    this.setState(this.playing ? 'playing' : 'paused');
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
      name.textContent = song.meta.title || song.name;
      const by = document.createElement('span');
      by.className = 'by';
      by.textContent = song.meta.author;
      const time = document.createElement('span');
      time.className = 'time';
      time.textContent = formatTime(song.durationMs);
      item.append(name, by, time);
      item.addEventListener('click', () => this.select(index, true));
      return item;
    }));
  }

  showError(text) {
    this.element('error-text').textContent = text;
    this.element('error').hidden = false;
  }

  clearError() {
    this.element('error').hidden = true;
    this.element('error-text').textContent = '';
  }

  async saveWav() {
    const song = this.songs[this.current];
    if (!song) return;
    const button = this.element('save');
    button.disabled = true;
    button.textContent = 'Rendering...';
    try {
      const rate = this.context.sampleRate;
      const { oversampled, stereo, volume } = this.settings();
      const pcm = await plinkboxRender(song.bytes, { rate, oversampled, stereo, volume });
      const link = document.createElement('a');
      link.href = URL.createObjectURL(plinkboxWav(pcm, rate));
      link.download = `${song.name.replace(/\.[^.]*$/, '')}.wav`;
      link.click();
      setTimeout(() => URL.revokeObjectURL(link.href), 10000);
    } catch (error) {
      this.showError(`${song.name}: ${error.message}`);
    } finally {
      button.disabled = false;
      button.textContent = 'Save as WAV';
    }
  }

  draw() {
    this.showPosition();
    this.drawMeters();
    this.drawLane();
    this.drawScope();
    requestAnimationFrame(() => this.draw());
  }

  drawMeters() {
    document.querySelectorAll('.voice').forEach((element) => {
      const state = voiceState(this.registers, Number(element.dataset.voice));
      const audible = this.playing && (state.tone || state.noise || state.level > 0);
      element.querySelector('.fill').style.height = `${audible ? (state.level / 15) * 100 : 0}%`;
      element.querySelector('.note').textContent = audible && state.tone ? noteName(state.note) : '';
      element.querySelector('.flags').textContent =
        `${state.tone ? 'T' : '-'}${state.noise ? 'N' : '-'}${state.envelope ? 'E' : '-'}`;
    });
  }

  // A canvas sized to its element in device pixels.
  canvas(id) {
    const canvas = this.element(id);
    const ratio = window.devicePixelRatio || 1;
    const width = Math.round(canvas.clientWidth * ratio);
    const height = Math.round(canvas.clientHeight * ratio);
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
    }
    const context = canvas.getContext('2d');
    context.setTransform(ratio, 0, 0, ratio, 0, 0);
    return { context, width: canvas.clientWidth, height: canvas.clientHeight };
  }

  // The note lane: each voice's pitch over the last seconds, brighter when louder; noise as
  // ticks along the bottom.
  drawLane() {
    const { context, width, height } = this.canvas('lane');
    context.clearRect(0, 0, width, height);
    const noteY = (note) => height - 14 - ((note - LANE_LOW_NOTE) / (LANE_HIGH_NOTE - LANE_LOW_NOTE)) * (height - 24);
    context.font = '10px "DejaVu Sans", sans-serif';
    for (let note = LANE_LOW_NOTE; note <= LANE_HIGH_NOTE; note += 12) {
      const y = Math.round(noteY(note)) + 0.5;
      context.strokeStyle = '#1f2333';
      context.beginPath();
      context.moveTo(24, y);
      context.lineTo(width, y);
      context.stroke();
      context.fillStyle = '#4b5170';
      context.fillText(`C${note / 12 - 1}`, 2, y + 3);
    }
    const head = this.headMs();
    const scale = (width - 26) / LANE_SPAN_MS;
    const x = (ms) => width - (head - ms) * scale;
    const history = this.history;
    for (let i = 0; i < history.length; i++) {
      const entry = history[i];
      const end = i + 1 < history.length ? history[i + 1].ms : head;
      // Whole pixels, so that neighbouring snapshots of one held note join without seams.
      const left = Math.max(26, Math.round(x(entry.ms)));
      const right = Math.round(x(end));
      if (right <= left) continue;
      entry.voices.forEach((voice, index) => {
        if (voice.level === 0) return;
        context.globalAlpha = 0.25 + 0.75 * (voice.level / 15);
        context.fillStyle = VOICE_COLOURS[index];
        if (voice.tone && voice.note >= LANE_LOW_NOTE - 6 && voice.note <= LANE_HIGH_NOTE + 6) {
          context.fillRect(left, noteY(voice.note) - 2, right - left, 4);
        }
        if (voice.noise) context.fillRect(left, height - 8 + index * 2, right - left, 2);
      });
      context.globalAlpha = 1;
    }
  }

  drawScope() {
    const { context, width, height } = this.canvas('scope');
    context.clearRect(0, 0, width, height);
    if (!this.analysers) return;
    this.analysers.forEach((analyser, channel) => {
      analyser.getFloatTimeDomainData(this.scopeData);
      const data = this.scopeData;
      // The chip's output sits mostly on one side of zero and is often quiet: the trace is
      // centred on its own middle and scaled to fill the view.
      let low = Infinity;
      let high = -Infinity;
      for (let i = 0; i < data.length; i++) {
        low = Math.min(low, data[i]);
        high = Math.max(high, data[i]);
      }
      const middle = (low + high) / 2;
      const gain = (height / 2 - 6) / Math.max(0.02, (high - low) / 2);
      context.strokeStyle = channel === 0 ? '#ffb347' : '#9b8cff';
      context.globalAlpha = 0.9;
      context.lineWidth = 1.5;
      context.beginPath();
      for (let i = 0; i < data.length; i++) {
        const px = (i / (data.length - 1)) * width;
        const py = height / 2 - (data[i] - middle) * gain + (channel === 0 ? -1 : 1);
        if (i === 0) context.moveTo(px, py);
        else context.lineTo(px, py);
      }
      context.stroke();
    });
    context.globalAlpha = 1;
  }
}

// The worklet's own rendering of a song through an OfflineAudioContext: the processor the page
// plays through, at any rate, looping, for exactly round(seconds * rate) pairs, returned as the
// Int16 PCM it produced.
async function renderInWorklet(bytes, { rate = 44100, oversampled = true, seconds = 1, stereo, volume } = {}) {
  const frames = roundHalfEven(seconds * rate);
  const context = new OfflineAudioContext({ numberOfChannels: 2, length: frames, sampleRate: rate });
  await context.audioWorklet.addModule(import.meta.url);
  const node = new AudioWorkletNode(context, 'plinkbox', {
    numberOfInputs: 0,
    outputChannelCount: [2],
    processorOptions: {
      wasmModule: await compilePlinkboxWasm(),
      song: bytes,
      settings: { oversampled, stereo, volume, loop: true },
      autoplay: true,
    },
  });
  let failure = null;
  node.port.onmessage = (event) => {
    if (event.data.type === 'error') failure = new PlinkboxError(0, event.data.message);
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

function startPageWhenDocument(demoSong) {
  if (typeof window === 'undefined' || typeof document === 'undefined') return;
  window.plinkboxRender = plinkboxRender;
  const page = document.getElementById('plinkbox-app') ? new PlinkboxPage(demoSong) : null;
  window.plinkboxTest = {
    page,
    renderInWorklet,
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
  if (page) {
    window.plinkboxTest.ready = page.start();
  }
}

export { Plinkbox, PlinkboxError, plinkboxRender, plinkboxWav };
