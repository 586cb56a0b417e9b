// The web player's speed against the native library's, side by side in one run (make bench):
// the demo song and the YM3 melody of the song benchmarks, oversampled and direct, five minutes
// of 44100 Hz audio each, looping - natively through the C player API (plinkbox_web_speed) and in
// headless Chromium through the package's Plinkbox class on a blank page, each in two ways:
// streaming (4096 pairs a call into one small buffer) and whole (into one new buffer for
// all of it, as renderAll does for "Save as WAV"; the buffer's first use costs as much as the
// render on some machines, on both sides). The sides alternate, five rounds each; the fastest
// round of each side is printed (what the code can do, with the least of the machine's other
// work in it), with the wasm/native ratios. The first round of a fresh page runs before the
// WebAssembly engine has optimised the code, and is printed apart. Both sides hash the whole
// render, and a difference is reported as an error.
//
//   node bench/web_bench.mjs --dist web/dist --tool build-bench/bench/plinkbox_web_speed \
//       --demo examples/overture.lzh
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { parseArgs } from 'node:util';
import { launchChromium, serveFolder } from '../tests/web/chromium.mjs';

const { values: options } = parseArgs({
  options: {
    dist: { type: 'string' },
    tool: { type: 'string' },
    demo: { type: 'string' },
    seconds: { type: 'string', default: '300' },
    rounds: { type: 'string', default: '5' },
  },
});
const seconds = Number(options.seconds);
const rounds = Number(options.rounds);

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'plinkbox-web-bench-'));
execFileSync(options.tool, ['write', work]);
const songs = [['demo', options.demo], ['YM3 melody', path.join(work, 'ym3.lzh')]];

const server = await serveFolder(options.dist, { '/bench.html': { type: 'text/html', body: '<!doctype html><title>bench</title>' } });
const browser = await launchChromium({ profile: path.join(work, 'profile') });
const freshPage = async () => {
  const page = await browser.newPage();
  await page.goto(`${server.url}bench.html`);
  return page;
};

function nativeRun(song, oversampled) {
  const [streaming, whole, hash] = execFileSync(options.tool, ['time', song, String(seconds), oversampled ? '1' : '0'])
    .toString().trim().split(' ').map(Number);
  return { streaming, whole, hash };
}

// The same renders in a page.
function wasmRun(page, song, oversampled) {
  return page.evaluate(async (bytes, oversampled, seconds) => {
    const { Plinkbox } = await import('./plinkbox.js');
    const player = await Plinkbox.create();
    try {
      const pairs = Math.floor(seconds * 44100);
      const start = () => {
        player.configure({ oversampled, loop: true });
        player.load(Uint8Array.from(bytes));
      };
      start();
      let began = performance.now();
      for (let done = 0; done < pairs;) {
        const rendered = player.renderInto(Math.min(4096, pairs - done));
        if (rendered === 0) break;
        done += rendered;
      }
      const streaming = performance.now() - began;
      start();
      began = performance.now();
      const pcm = player.renderAll({ pairs });
      const whole = performance.now() - began;
      let hash = 2166136261;
      for (let i = 0; i < pcm.length; i++) hash = Math.imul(hash ^ (pcm[i] & 0xffff), 16777619);
      return { streaming, whole, hash: hash >>> 0 };
    } finally {
      player.destroy();
    }
  }, [...fs.readFileSync(song)], oversampled, seconds);
}

const fastest = (values) => Math.min(...values);
const factor = (ms) => `${Math.round((seconds * 1000) / ms)}x`.padStart(7);
const pair = (n, w) => `${n.toFixed(1).padStart(7)} ms${factor(n)} ${w.toFixed(1).padStart(7)} ms${factor(w)} ${(w / n).toFixed(2).padStart(5)}`;
const row = (name, mode, n, w) => console.log(`${name.padEnd(11)}${mode.padEnd(12)}${pair(n.streaming, w.streaming)}` +
  (n.whole === undefined ? '' : `   ${pair(n.whole, w.whole)}`));
console.log(`web player against the native library: ${seconds} s of 44100 Hz stereo a render, the fastest of ${rounds} rounds`);
console.log(`${' '.repeat(23)}streaming: native / wasm (x real time), ratio   whole: native / wasm (x real time), ratio`);
let failed = false;
const first = [];
for (const [name, song] of songs) {
  for (const oversampled of [true, false]) {
    const mode = oversampled ? 'oversampled' : 'direct';
    const page = await freshPage();
    const cold = await wasmRun(page, song, oversampled);
    first.push([name, mode, nativeRun(song, oversampled), cold]);
    const runs = [];
    for (let round = 0; round < rounds; round++) {
      const n = nativeRun(song, oversampled);
      const w = await wasmRun(page, song, oversampled);
      if (n.hash !== w.hash || w.hash !== cold.hash) failed = true;
      runs.push({ n, w });
    }
    await page.close();
    const best = (side, what) => fastest(runs.map((run) => run[side][what]));
    row(name, mode, { streaming: best('n', 'streaming'), whole: best('n', 'whole') },
      { streaming: best('w', 'streaming'), whole: best('w', 'whole') });
  }
}
console.log('the first round of a fresh page, streaming:');
for (const [name, mode, n, w] of first) row(name, mode, { streaming: n.streaming }, { streaming: w.streaming });
await browser.close();
await server.close();
fs.rmSync(work, { recursive: true, force: true });
if (failed) {
  console.log('error: the web player rendered other samples than the native library');
  process.exit(1);
}
