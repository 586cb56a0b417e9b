// The web player in a real browser: Debian's Chromium, headless, driven through puppeteer-core,
// loading web/dist from a server on 127.0.0.1. What the page renders (window.plinkboxRender in
// the page's render worker, the AudioWorklet through an OfflineAudioContext, and the live
// worklet behind the page's own controls) must equal the native library's render of the same
// song with the same settings, byte for byte; a file that is not a song must be reported in
// words while the page keeps playing. Leaves a screenshot of the page playing the demo song.
//
//   node browser_test.mjs --dist web/dist --tool build/tests/web_songs \
//       --demo examples/overture.lzh --screenshot build/web-player.png
//
// Prints one line per check and "N passed, M failed"; exits non-zero when a check fails.
import { execFileSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { assert, launchChromium, runChecks, serveFolder, setUpWebTest } from './chromium.mjs';

const { options, work, song } = setUpWebTest('browser_test', ['screenshot']);
// Every composed version, a raw (unpacked) YM file, and the demo song.
const SONGS = ['ym2.lzh', 'ym3.lzh', 'ym3b.lzh', 'ym5.lzh', 'ym6.lzh', 'ym6.ym', 'overture.lzh'];

// ---- the native side ------------------------------------------------------------------------

let nativeRenders = 0;

// The native library's PCM (little-endian Int16 bytes) for these settings; `pairs` -1 renders a
// song played once to its end.
function nativeRender(name, { rate, oversampled = true, stereo = -1, volume = -1, loop = false, pairs = -1, separation = -1 }) {
  const out = path.join(work, `native-${nativeRenders++}.pcm`);
  execFileSync(options.tool, ['render', song(name), out, String(rate), oversampled ? '1' : '0', String(stereo),
    String(volume), loop ? '1' : '0', String(pairs), String(separation)]);
  const bytes = fs.readFileSync(out);
  fs.rmSync(out);
  return new Int16Array(bytes.buffer, bytes.byteOffset, bytes.length / 2);
}

// Why the native library refuses to load a file, without the file's path.
function nativeLoadError(name) {
  try {
    execFileSync(options.tool, ['render', song(name), path.join(work, 'refused.pcm'), '44100', '1', '-1', '-1', '0', '-1'],
      { stdio: ['ignore', 'ignore', 'pipe'] });
  } catch (error) {
    return error.stderr.toString().trim().replace(`web_songs: ${song(name)}: `, '');
  }
  throw new Error(`the native library loads ${name}`);
}

function sha256(int16) {
  return crypto.createHash('sha256').update(new Uint8Array(int16.buffer, int16.byteOffset, int16.byteLength)).digest('hex');
}

function firstDifference(a, b) {
  const n = Math.min(a.length, b.length);
  for (let i = 0; i < n; i++) if (a[i] !== b[i]) return i;
  return a.length === b.length ? -1 : n;
}

// ---- the page -------------------------------------------------------------------------------

const server = await serveFolder(options.dist);
const url = server.url;
const browser = await launchChromium({ executablePath: options.chromium, profile: path.join(work, 'profile'),
  args: ['--autoplay-policy=no-user-gesture-required'] });
const page = await browser.newPage();
const pageErrors = [];
page.on('pageerror', (error) => pageErrors.push(error.message));
page.on('console', (message) => {
  if (message.type() === 'error' && !message.text().includes('favicon')) pageErrors.push(message.text());
});
await page.setViewport({ width: 1100, height: 880 });

const base64 = (name) => fs.readFileSync(song(name)).toString('base64');
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// In the page: decodes a song, renders it one way, and returns the PCM's length and SHA-256.
async function pageRender(kind, name, settings) {
  return page.evaluate(async (kind, data, settings) => {
    const bytes = Uint8Array.from(atob(data), (c) => c.charCodeAt(0));
    const pcm = kind === 'worklet'
      ? await window.plinkboxTest.renderInWorklet(bytes, settings)
      : await window.plinkboxRender(bytes, settings);
    window.lastRender = pcm;
    const digest = await crypto.subtle.digest('SHA-256', new Uint8Array(pcm.buffer, pcm.byteOffset, pcm.byteLength));
    return { length: pcm.length, sha: [...new Uint8Array(digest)].map((b) => b.toString(16).padStart(2, '0')).join('') };
  }, kind, base64(name), settings);
}

async function lastRenderValues(from, count) {
  return page.evaluate((from, count) => Array.from(window.lastRender.slice(from, from + count)), from, count);
}

// Compares a render the page made with the native one; the message names the first difference.
async function sameAsNative(kind, name, settings, nativeSettings) {
  const expected = nativeRender(name, nativeSettings);
  const got = await pageRender(kind, name, settings);
  if (got.length === expected.length && got.sha === sha256(expected)) return null;
  const values = new Int16Array(await lastRenderValues(0, got.length));
  const at = firstDifference(values, expected);
  return `${kind} ${name} ${JSON.stringify(settings)}: ${got.length} values against ${expected.length}, ` +
    `first difference at value ${at} (${values[at]} against ${expected[at]})`;
}

// Live capture: the PCM blocks the page's worklet renders while `during` runs.
async function capture(during, ms = 400) {
  await page.evaluate(() => window.plinkboxTest.startCapture());
  await during();
  await sleep(ms);
  return page.evaluate(() => window.plinkboxTest.stopCapture().map((block) => ({
    start: block.start, settings: block.settings, data: Array.from(block.data),
  })));
}

// Every captured block equals the native render (of `name`, its settings) at its position.
function blocksMatchNative(name, blocks, filter = () => true) {
  const chosen = blocks.filter(filter);
  if (chosen.length === 0) return 'no block was captured';
  const groups = new Map();
  for (const block of chosen) {
    const { rate, oversampled, stereo, volume, loop, separation } = block.settings;
    const key = JSON.stringify({ rate, oversampled, stereo, volume, loop, separation });
    if (!groups.has(key)) groups.set(key, []);
    groups.get(key).push(block);
  }
  for (const [key, group] of groups) {
    const settings = JSON.parse(key);
    const end = Math.max(...group.map((block) => block.start + block.data.length / 2));
    const expected = nativeRender(name, { ...settings, pairs: end });
    for (const block of group) {
      const slice = expected.subarray(block.start * 2, block.start * 2 + block.data.length);
      const at = firstDifference(Int16Array.from(block.data), slice);
      if (at >= 0) return `${name} ${key}: the block at pair ${block.start} differs at value ${at}`;
    }
  }
  return null;
}


// ---- the checks -----------------------------------------------------------------------------

const checks = [];
const check = (name, body) => checks.push({ name, body });

check('the page starts with the demo song, at the audio context\'s rate', async () => {
  await page.goto(url);
  await page.evaluate(() => window.plinkboxTest.ready);
  const shown = await page.evaluate(() => ({
    title: document.getElementById('title').textContent,
    format: document.getElementById('format').textContent,
    rate: document.getElementById('rate').textContent,
    contextRate: window.plinkboxTest.page.context.sampleRate,
    error: document.getElementById('error').hidden ? '' : document.getElementById('error-text').textContent,
  }));
  assert(shown.title === 'Plinkbox Overture', `title ${shown.title}`);
  assert(shown.format === 'YM6!', `format ${shown.format}`);
  assert(shown.rate === `${shown.contextRate} Hz`, `rate ${shown.rate} for a context at ${shown.contextRate}`);
  assert(shown.error === '', `error shown: ${shown.error}`);
});

for (const rate of [44100, 48000]) {
  for (const oversampled of [true, false]) {
    const mode = oversampled ? 'oversampled' : 'direct';
    check(`plinkboxRender plays each song once, as the native library does (${rate} Hz, ${mode})`, async () => {
      for (const name of SONGS) {
        const failure = await sameAsNative('page', name, { rate, oversampled }, { rate, oversampled });
        assert(!failure, failure);
      }
    });
    check(`with seconds, plinkboxRender and the worklet loop to exactly round(seconds x rate) pairs (${rate} Hz, ${mode})`, async () => {
      const seconds = 2.75;  // longer than the composed songs, which loop
      const pairs = Math.round(seconds * rate);
      for (const name of SONGS) {
        for (const kind of ['page', 'worklet']) {
          const failure = await sameAsNative(kind, name, { rate, oversampled, seconds }, { rate, oversampled, loop: true, pairs });
          assert(!failure, failure);
        }
      }
    });
  }
}

check('stereo, volume and separation settings reach plinkboxRender', async () => {
  for (const [stereo, volume, separation] of [[0, 255, 100], [4, 255, 100], [1, 100, 100], [1, 255, 40]]) {
    const failure = await sameAsNative('page', 'ym6.lzh', { rate: 48000, oversampled: true, stereo, volume, separation },
      { rate: 48000, oversampled: true, stereo, volume, separation });
    assert(!failure, failure);
  }
});

check('the page plays the demo song live, and its worklet renders what the native library renders', async () => {
  await page.click('#play');
  await page.waitForFunction(() => window.plinkboxTest.page.playing && window.plinkboxTest.page.positionMs > 300);
  const blocks = await capture(async () => {});
  const rate = await page.evaluate(() => window.plinkboxTest.page.context.sampleRate);
  assert(blocks.length > 20, `only ${blocks.length} blocks in 400 ms`);
  assert(blocks.every((block) => block.settings.rate === rate), 'a block at another rate');
  for (let i = 1; i < blocks.length; i++) {
    assert(blocks[i].start === blocks[i - 1].start + blocks[i - 1].data.length / 2, `a gap before block ${i}`);
  }
  const failure = blocksMatchNative('overture.lzh', blocks);
  assert(!failure, failure);
});

check('seeking moves playback to exactly that position', async () => {
  const target = 20000;
  const blocks = await capture(() => page.evaluate((target) => {
    const seek = document.getElementById('seek');
    seek.value = String(target);
    seek.dispatchEvent(new Event('input'));
    seek.dispatchEvent(new Event('change'));
  }, target));
  const rate = await page.evaluate(() => window.plinkboxTest.page.context.sampleRate);
  const first = blocks.findIndex((block) => block.start >= (target * rate) / 1000 - 1);
  assert(first >= 0, 'no block after the seek');
  assert(blocks[first].start === (target * rate) / 1000, `first block after the seek at pair ${blocks[first].start}`);
  const failure = blocksMatchNative('overture.lzh', blocks.slice(first));
  assert(!failure, failure);
  // The position shown goes on from the seek with playback (which a busy machine may have taken
  // well past it by now).
  const { shown, ms } = await page.evaluate(() => ({
    shown: document.getElementById('position').textContent, ms: window.plinkboxTest.page.positionMs,
  }));
  const [minutes, seconds] = shown.split(':').map(Number);
  const shownSeconds = minutes * 60 + seconds;
  assert(ms >= target && shownSeconds >= Math.floor(ms / 1000) && shownSeconds <= Math.floor(ms / 1000) + 1,
    `position shows ${shown} at ${ms} ms`);
});

// Moves the range control `id` to `value`, as a user's drag does.
const setRange = (id, value) => page.evaluate((id, value) => {
  const control = document.getElementById(id);
  control.value = String(value);
  control.dispatchEvent(new Event('input'));
}, id, value);

// Blocks captured while a setting `key` went from `from` to `to`: at `to` every block has equal
// sides, at `from` they differ, and every block is the native render at its settings.
function sidesJoined(blocks, key, from, to) {
  const joined = blocks.filter((block) => block.settings[key] === to);
  assert(joined.length > 10, `${joined.length} blocks at ${key} ${to}`);
  for (const block of joined) {
    for (let i = 0; i < block.data.length; i += 2) assert(block.data[i] === block.data[i + 1], `L != R at pair ${block.start + i / 2}`);
  }
  const before = blocks.filter((block) => block.settings[key] === from);
  const sidesDiffer = before.some((block) => block.data.some((value, i) => i % 2 === 0 && value !== block.data[i + 1]));
  assert(before.length === 0 || sidesDiffer, `the sides were equal at ${key} ${from}`);
  const failure = blocksMatchNative('overture.lzh', blocks);
  assert(!failure, failure);
}

check('the stereo control places the voices: mono gives equal sides, as the native render does', async () => {
  sidesJoined(await capture(() => page.select('#setting-stereo', '0')), 'stereo', 1, 0);
  await page.select('#setting-stereo', '1');
});

check('the volume control scales the output as the library\'s volume does', async () => {
  const blocks = await capture(() => setRange('setting-volume', 96));
  const quiet = blocks.filter((block) => block.settings.volume === 96);
  assert(quiet.length > 10, `${quiet.length} blocks at volume 96`);
  const failure = blocksMatchNative('overture.lzh', blocks);
  assert(!failure, failure);
  // The same stretch at full volume is louder.
  const end = Math.max(...quiet.map((block) => block.start + block.data.length / 2));
  const rate = quiet[0].settings.rate;
  const full = nativeRender('overture.lzh', { rate, pairs: end });
  const peak = (values) => values.reduce((max, value) => Math.max(max, Math.abs(value)), 0);
  const quietPeak = Math.max(...quiet.map((block) => peak(block.data)));
  const fullPeak = Math.max(...quiet.map((block) => peak(full.subarray(block.start * 2, block.start * 2 + block.data.length))));
  assert(quietPeak < fullPeak, `peak ${quietPeak} at volume 96, ${fullPeak} at 255`);
  await setRange('setting-volume', 255);
});

check('the separation control narrows the sides: at 0 % they are equal, as the native render is', async () => {
  sidesJoined(await capture(() => setRange('setting-separation', 0)), 'separation', 100, 0);
  await setRange('setting-separation', 100);
});

check('files that are not songs are reported in words; the good file dropped with them plays', async () => {
  const input = await page.$('#files');
  await input.uploadFile(song('notes.lzh'), song('damaged.lzh'), song('ym5.lzh'));
  await page.waitForFunction(() => document.getElementById('title').textContent === 'Composed ym5');
  const error = await page.evaluate(() => ({
    hidden: document.getElementById('error').hidden,
    text: document.getElementById('error-text').textContent,
  }));
  assert(!error.hidden, 'no error shown');
  // The native library's words for the same files, named as the page names them.
  const expected = ['notes.lzh', 'damaged.lzh'].map((name) => `${name}: ${nativeLoadError(name)}`).join('\n');
  assert(error.text === expected, `error shown:\n${error.text}\nexpected:\n${expected}`);
  await page.waitForFunction(() => window.plinkboxTest.page.playing && window.plinkboxTest.page.positionMs > 200);
  const blocks = await capture(async () => {}, 300);
  const failure = blocksMatchNative('ym5.lzh', blocks);
  assert(!failure, failure);
  const playlist = await page.$$eval('#songs li .name', (items) => items.map((item) => item.textContent));
  assert(JSON.stringify(playlist) === JSON.stringify(['Plinkbox Overture', 'Composed ym5']), `playlist ${playlist}`);
});

check('"Save as WAV" writes the current song played once, as the native library renders it, in a worker', async () => {
  const downloads = path.join(work, 'downloads');
  fs.mkdirSync(downloads);
  const session = await page.createCDPSession();
  await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
  await page.evaluate(() => {
    const progress = document.getElementById('save-progress');
    window.progressShown = [];
    new MutationObserver(() => window.progressShown.push(progress.hidden ? 'hidden' : progress.value))
      .observe(progress, { attributes: true });
  });
  await page.click('#save');
  const file = path.join(downloads, 'ym5.wav');
  for (let waited = 0; !fs.existsSync(file) && waited < 20000; waited += 100) await sleep(100);
  assert(fs.existsSync(file), `no ym5.wav among ${fs.readdirSync(downloads)}`);
  const wav = fs.readFileSync(file);
  const rate = await page.evaluate(() => window.plinkboxTest.page.context.sampleRate);
  const expected = nativeRender('ym5.lzh', { rate });
  assert(wav.toString('latin1', 0, 4) === 'RIFF' && wav.toString('latin1', 8, 16) === 'WAVEfmt ', 'not a WAV file');
  assert(wav.readUInt16LE(22) === 2 && wav.readUInt32LE(24) === rate && wav.readUInt16LE(34) === 16, 'not 16-bit stereo at the context rate');
  assert(wav.toString('latin1', 36, 40) === 'data' && wav.readUInt32LE(40) === expected.byteLength, `data size ${wav.readUInt32LE(40)}`);
  const samples = new Int16Array(wav.buffer.slice(wav.byteOffset + 44, wav.byteOffset + wav.length));
  assert(firstDifference(samples, expected) === -1, 'the samples differ from the native render');
  assert(page.workers().some((worker) => worker.url().endsWith('/render-worker.js')), 'no render worker');
  const shown = await page.evaluate(() => window.progressShown);
  assert(shown.includes(1) && shown[shown.length - 1] === 'hidden', `the progress bar went ${shown}`);
});

check('next and previous move through the playlist, playing', async () => {
  const title = () => page.$eval('#title', (element) => element.textContent);
  // The short ym5 song may have played to its end meanwhile, which pauses the last song.
  if (!(await page.evaluate(() => window.plinkboxTest.page.playing))) await page.click('#play');
  await page.waitForFunction(() => window.plinkboxTest.page.playing);
  await page.click('#next');  // from the last song round to the first
  await page.waitForFunction(() => document.getElementById('title').textContent === 'Plinkbox Overture');
  await page.click('#next');
  await page.waitForFunction(() => document.getElementById('title').textContent === 'Composed ym5');
  await page.click('#prev');
  await page.waitForFunction(() => document.getElementById('title').textContent === 'Plinkbox Overture');
  assert(await page.$eval('#songs li.current .name', (element) => element.textContent) === await title(), 'playlist marks another song');
  await page.waitForFunction(() => window.plinkboxTest.page.playing && window.plinkboxTest.page.positionMs > 200);
});

check('a screenshot of the page playing the demo song', async () => {
  await page.click('#error-close');
  await page.evaluate(() => document.activeElement?.blur());
  await page.waitForFunction(() => window.plinkboxTest.page.playing && window.plinkboxTest.page.positionMs > 4500,
    { timeout: 20000 });
  fs.mkdirSync(path.dirname(path.resolve(options.screenshot)), { recursive: true });
  await page.screenshot({ path: options.screenshot });
  assert(fs.statSync(options.screenshot).size > 10000, 'the screenshot is empty');
});

check('a song recorded on a ZX Spectrum at 60 Hz plays at its clock and speed, which the page shows', async () => {
  const input = await page.$('#files');
  await input.uploadFile(song('spectrum.lzh'));
  await page.waitForFunction(() => document.getElementById('title').textContent === 'Composed ym6');
  const shown = await page.evaluate(() => ({
    format: document.getElementById('format').textContent,
    duration: document.getElementById('duration').textContent,
  }));
  assert(shown.format === 'YM6! 1.7734 MHz', `format ${shown.format}`);
  assert(shown.duration === '0:02', `duration ${shown.duration} (120 frames at 60 Hz)`);
  if (!(await page.evaluate(() => window.plinkboxTest.page.playing))) await page.click('#play');
  await page.waitForFunction(() => window.plinkboxTest.page.playing && window.plinkboxTest.page.positionMs > 200);
  const blocks = await capture(async () => {}, 300);
  const failure = blocksMatchNative('spectrum.lzh', blocks);
  assert(!failure, failure);
});

check('the page reported no error of its own', async () => {
  assert(pageErrors.length === 0, pageErrors.join('; '));
});

// ---- run ------------------------------------------------------------------------------------

const passed = await runChecks(checks);
await browser.close();
await server.close();
fs.rmSync(work, { recursive: true, force: true });
process.exit(passed ? 0 : 1);
