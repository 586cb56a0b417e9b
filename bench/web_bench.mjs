// The web player's speed against the native library's, side by side in one run (make bench):
// the demo song and the YM3 melody of the song benchmarks, oversampled and direct, each rendered
// for five minutes of 44100 Hz audio, looping, into one buffer - natively through the C player
// API (plinkbox_web_speed) and in headless Chromium through the package's Plinkbox.renderAll on
// a blank page (what the page's render worker runs for "Save as WAV"). The two sides alternate,
// five rounds each; medians are printed with the ratio. The first render of a fresh page runs
// before the WebAssembly engine has optimised the code, and is printed apart. Both sides hash
// what they render, and a difference is reported as an error.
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
  const [ms, hash] = execFileSync(options.tool, ['time', song, String(seconds), oversampled ? '1' : '0'])
    .toString().trim().split(' ');
  return { ms: Number(ms), hash: Number(hash) };
}

// The same render in a page: ms and the FNV-1a hash of the values.
function wasmRun(page, song, oversampled) {
  return page.evaluate(async (bytes, oversampled, seconds) => {
    const { Plinkbox } = await import('./plinkbox.js');
    const player = await Plinkbox.create();
    try {
      player.configure({ oversampled, loop: true });
      player.load(Uint8Array.from(bytes));
      const start = performance.now();
      const pcm = player.renderAll({ pairs: Math.floor(seconds * 44100) });
      const ms = performance.now() - start;
      let hash = 2166136261;
      for (let i = 0; i < pcm.length; i++) hash = Math.imul(hash ^ (pcm[i] & 0xffff), 16777619);
      return { ms, hash: hash >>> 0 };
    } finally {
      player.destroy();
    }
  }, [...fs.readFileSync(song)], oversampled, seconds);
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const factor = (ms) => `${Math.round((seconds * 1000) / ms)}x`.padStart(7);

const row = (name, mode, n, w) => console.log(`${name.padEnd(13)} ${mode.padEnd(11)} ${n.toFixed(1).padStart(8)} ms ${factor(n)}` +
  `   ${w.toFixed(1).padStart(8)} ms ${factor(w)}  ${(w / n).toFixed(2).padStart(8)}`);
console.log(`web player against the native library: ${seconds} s of 44100 Hz stereo per render, median of ${rounds}`);
console.log('song          mode          native  (x real time)    wasm  (x real time)  wasm/native');
let failed = false;
const first = [];
for (const [name, song] of songs) {
  for (const oversampled of [true, false]) {
    const mode = oversampled ? 'oversampled' : 'direct';
    const page = await freshPage();
    const cold = await wasmRun(page, song, oversampled);
    first.push([name, mode, nativeRun(song, oversampled).ms, cold.ms]);
    const native = [];
    const wasm = [];
    for (let round = 0; round < rounds; round++) {
      const n = nativeRun(song, oversampled);
      const w = await wasmRun(page, song, oversampled);
      if (n.hash !== w.hash || w.hash !== cold.hash) failed = true;
      native.push(n.ms);
      wasm.push(w.ms);
    }
    await page.close();
    row(name, mode, median(native), median(wasm));
  }
}
console.log('the first render in a fresh page, before the engine optimises it:');
for (const [name, mode, n, w] of first) row(name, mode, n, w);
await browser.close();
await server.close();
fs.rmSync(work, { recursive: true, force: true });
if (failed) {
  console.log('error: the web player rendered other samples than the native library');
  process.exit(1);
}
