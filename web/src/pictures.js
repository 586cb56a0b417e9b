// What the page draws of the chip: the note lane (each voice's pitch over the last seconds), the
// voice meters and the output waveform. Everything is worked out from what the worklet reports
// about 50 times a second: the register image and each voice's highest level since the last
// report (0..31, the envelope's step for a voice on the envelope).

const VOICE_COLOURS = ['#5ad1ff', '#ffd45a', '#ff6fae'];
const LANE_LOW_NOTE = 24;    // C1
const LANE_HIGH_NOTE = 108;  // C8
const LANE_SPAN_MS = 6000;   // the note lane shows the last six seconds
// Chip ticks a second are the chip clock (the song's, 2 MHz on an Atari ST) over 8. A tone of
// period P toggles every P ticks (a cycle of 2P, so clock / (16 P) Hz); the envelope steps every
// period, through 32 steps a cycle (64 for the triangles).
const ATARI_ST_CLOCK = 2000000;
const NOTE_NAMES = ['C', 'C#', 'D', 'D#', 'E', 'F', 'F#', 'G', 'G#', 'A', 'A#', 'B'];

function noteName(note) {
  const n = Math.round(note);
  return `${NOTE_NAMES[((n % 12) + 12) % 12]}${Math.floor(n / 12) - 1}`;
}

const noteOf = (hz) => 69 + 12 * Math.log2(hz / 440);

// What one voice does. Its note is its tone's; a voice with its tone off that follows the
// envelope (a buzzer: Sync Buzzer, or an envelope used as a waveform) sounds at the envelope's
// own period. `level` is 0..31, where a fixed volume of 0 is 1: 1 and below are silence.
function voiceState(registers, levels, voice, clock) {
  const ticksPerSecond = clock / 8;
  const mixer = registers[7];
  const tone = (mixer & (1 << voice)) === 0;
  const noise = (mixer & (8 << voice)) === 0;
  const envelope = (registers[8 + voice] & 0x10) !== 0;
  const level = levels[voice];
  let note = null;
  if (tone) {
    const period = (registers[2 * voice] | ((registers[2 * voice + 1] & 0x0f) << 8)) || 1;
    note = noteOf(ticksPerSecond / (2 * period));
  } else if (envelope) {
    const period = (registers[11] | (registers[12] << 8)) || 1;
    const steps = (registers[13] & 0x0f) === 10 || (registers[13] & 0x0f) === 14 ? 64 : 32;
    note = noteOf(ticksPerSecond / (steps * period));
  }
  return { level, envelope, tone, noise, note, sounding: level > 1 };
}

// A canvas sized to its element in device pixels.
function canvasOf(canvas) {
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

// The voices over the last seconds: snapshots {ms, voices} in time order, their notes at
// `clock`, the chip clock of the song playing.
export class NoteHistory {
  constructor() {
    this.entries = [];
    this.clock = ATARI_ST_CLOCK;
  }

  clear() {
    this.entries = [];
  }

  add(ms, registers, levels) {
    const last = this.entries[this.entries.length - 1];
    if (last && ms < last.ms) this.entries = [];
    this.entries.push({ ms, voices: [0, 1, 2].map((voice) => voiceState(registers, levels, voice, this.clock)) });
    while (this.entries.length > 0 && this.entries[0].ms < ms - LANE_SPAN_MS - 500) this.entries.shift();
  }
}

// The note lane up to `head` ms: each sounding voice's pitch in its colour, brighter when
// louder; along the bottom, a strip per voice while it sounds with noise or with no pitch to
// read from the registers (DigiDrums, a Sinus SID voice with its tone off).
export function drawLane(canvas, history, head) {
  const { context, width, height } = canvasOf(canvas);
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
  const scale = (width - 26) / LANE_SPAN_MS;
  const x = (ms) => width - (head - ms) * scale;
  const entries = history.entries;
  for (let i = 0; i < entries.length; i++) {
    const entry = entries[i];
    const end = i + 1 < entries.length ? entries[i + 1].ms : head;
    // Whole pixels, so that neighbouring snapshots of one held note join without seams.
    const left = Math.max(26, Math.round(x(entry.ms)));
    const right = Math.round(x(end));
    if (right <= left) continue;
    entry.voices.forEach((voice, index) => {
      if (!voice.sounding) return;
      context.globalAlpha = 0.3 + 0.7 * (voice.level / 31);
      context.fillStyle = VOICE_COLOURS[index];
      if (voice.note !== null && voice.note >= LANE_LOW_NOTE - 6 && voice.note <= LANE_HIGH_NOTE + 6) {
        context.fillRect(left, noteY(voice.note) - 2, right - left, 4);
      }
      if (voice.noise || voice.note === null) context.fillRect(left, height - 8 + index * 2, right - left, 2);
    });
    context.globalAlpha = 1;
  }
}

// The meter of each voice element (data-voice 0..2): its level, its note at `clock`, and its
// tone, noise and envelope flags.
export function drawMeters(elements, registers, levels, playing, clock = ATARI_ST_CLOCK) {
  for (const element of elements) {
    const state = voiceState(registers, levels, Number(element.dataset.voice), clock);
    const height = playing ? Math.max(0, (state.level - 1) / 30) : 0;
    element.querySelector('.fill').style.height = `${height * 100}%`;
    element.querySelector('.note').textContent = playing && state.sounding && state.note !== null ? noteName(state.note) : '';
    element.querySelector('.flags').textContent =
      `${state.tone ? 'T' : '-'}${state.noise ? 'N' : '-'}${state.envelope ? 'E' : '-'}`;
  }
}

// The output of each analyser (left, right), centred on its own middle and scaled to fill the
// view: the chip's output sits mostly on one side of zero and is often quiet.
export function drawScope(canvas, analysers, data) {
  const { context, width, height } = canvasOf(canvas);
  context.clearRect(0, 0, width, height);
  analysers.forEach((analyser, channel) => {
    analyser.getFloatTimeDomainData(data);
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
