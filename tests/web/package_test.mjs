// The npm package 'plinkbox' as a user gets it: the tarball make web packs, installed by npm into
// an empty folder, imported by name from a Node program there, must render what the native
// library renders, byte for byte - also the README's example, run as it is written; its
// TypeScript declarations must hold for a program that uses it, as tsc checks them.
//
//   PLINKBOX_WEB_DIST=web/dist PLINKBOX_WEB_SONGS=build/tests/web_songs \
//   PLINKBOX_DEMO=examples/overture.lzh node --test tests/web/package_test.mjs
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

const dist = process.env.PLINKBOX_WEB_DIST;
const tool = process.env.PLINKBOX_WEB_SONGS;
const demo = process.env.PLINKBOX_DEMO;

// The version, from the one place it is written.
const versionHeader = fs.readFileSync(new URL('../../include/plinkbox/version.h', import.meta.url), 'latin1');
const version = ['MAJOR', 'MINOR', 'PATCH']
  .map((part) => versionHeader.match(new RegExp(`#define PLINKBOX_VERSION_${part} (\\d+)`))[1]).join('.');
const tarball = path.resolve(dist ?? '', 'npm', `plinkbox-${version}.tgz`);
const built = Boolean(dist && tool && demo) && fs.existsSync(tarball);
const skip = built ? false : 'the package is not built (make web packs it; the build has web_songs)';

let work;
let app;     // the folder the package is installed into
let songs;   // the songs web_songs writes, and the demo

before(() => {
  if (!built) return;
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'plinkbox-npm-'));
  songs = path.join(work, 'songs');
  fs.mkdirSync(songs);
  execFileSync(tool, ['write', songs]);
  fs.copyFileSync(demo, path.join(songs, 'overture.lzh'));
  app = path.join(work, 'app');
  fs.mkdirSync(app);
  fs.writeFileSync(path.join(app, 'package.json'), JSON.stringify({ name: 'app', private: true, type: 'module' }));
  execFileSync('npm', ['install', '--offline', '--no-audit', '--no-fund', '--loglevel=error', tarball],
    { cwd: app, env: { ...process.env, npm_config_update_notifier: 'false' } });
});

after(() => {
  if (work) fs.rmSync(work, { recursive: true, force: true });
});

test('the tarball is plinkbox-VERSION.tgz, VERSION that of version.h, holding the package and nothing else', { skip }, () => {
  const listed = execFileSync('tar', ['-tzf', tarball]).toString().trim().split('\n').sort();
  assert.deepEqual(listed, ['package/README.md', 'package/package.json', 'package/plinkbox-errors.js',
    'package/plinkbox-runtime.js', 'package/plinkbox.d.ts', 'package/plinkbox.js', 'package/plinkbox.wasm',
    'package/worklet.js']);
  const manifest = JSON.parse(execFileSync('tar', ['-xzOf', tarball, 'package/package.json']).toString());
  assert.equal(manifest.name, 'plinkbox');
  assert.equal(manifest.version, version);
  assert.equal(manifest.type, 'module');
  assert.equal(manifest.exports['.'].types, './plinkbox.d.ts');
});

// Renders `cases` in a Node program of the app's, importing the package by name; each case's PCM
// is written to its file. A case: {song, out, settings (Plinkbox.configure's), pairs (or none:
// the song played once)}.
function renderInNode(cases) {
  const program = path.join(app, 'render.mjs');
  fs.writeFileSync(program, `
import fs from 'node:fs';
import { Plinkbox } from 'plinkbox';
const player = await Plinkbox.create();
for (const { song, out, settings, pairs } of JSON.parse(process.argv[2])) {
  player.configure(settings);
  player.load(fs.readFileSync(song));
  const pcm = player.renderAll({ pairs });
  fs.writeFileSync(out, new Uint8Array(pcm.buffer, pcm.byteOffset, pcm.byteLength));
}
player.destroy();
`);
  execFileSync(process.execPath, [program, JSON.stringify(cases)], { cwd: app });
}

function nativeRender(song, { rate, oversampled, stereo = -1, volume = -1, loop, separation = -1 }, pairs = -1) {
  const out = path.join(work, `native-${path.basename(song)}-${rate}.pcm`);
  execFileSync(tool, ['render', song, out, String(rate), oversampled ? '1' : '0', String(stereo), String(volume),
    loop ? '1' : '0', String(pairs), String(separation)]);
  return fs.readFileSync(out);
}

test('installed from the tarball, the package renders in Node what the native library renders', { skip }, () => {
  const cases = [
    { name: 'overture.lzh', settings: { rate: 44100, oversampled: true, loop: false } },
    { name: 'overture.lzh', settings: { rate: 48000, oversampled: false, loop: true }, pairs: 48000 * 50 },
    { name: 'ym3.lzh', settings: { rate: 22050, oversampled: false, loop: true }, pairs: 22050 * 5 },
    { name: 'ym6.ym', settings: { rate: 96000, oversampled: true, loop: false, stereo: 0, volume: 100 } },
    { name: 'ym5.lzh', settings: { rate: 32000, oversampled: true, loop: false, stereo: 1, volume: 255, separation: 30 } },
  ].map((c, i) => ({ ...c, song: path.join(songs, c.name), out: path.join(work, `node-${i}.pcm`) }));
  renderInNode(cases);
  for (const c of cases) {
    const expected = nativeRender(c.song, c.settings, c.pairs);
    const got = fs.readFileSync(c.out);
    assert.ok(expected.length > 0, `${c.name}: the native render is empty`);
    assert.ok(got.equals(expected), `${c.name} ${JSON.stringify(c.settings)}: ${got.length} bytes in Node, ` +
      `${expected.length} native, first difference at byte ${got.findIndex((b, i) => b !== expected[i])}`);
  }
});

test('a song plays at its own clock and frame rate, or at those set, and a bad one is refused', { skip }, () => {
  const program = path.join(app, 'timing.mjs');
  fs.writeFileSync(program, `
import fs from 'node:fs';
import { Plinkbox, PlinkboxError, PlinkboxErrorCode } from 'plinkbox';
const player = await Plinkbox.create();
player.load(fs.readFileSync(process.argv[2]));
const own = { clock: player.clock, frameRate: player.frameRate, durationMs: player.durationMs };
const refused = [];
for (const [setter, value] of [['setClock', 99999], ['setClock', 4000001], ['setClock', NaN], ['setFrameRate', 0.5],
                               ['setFrameRate', 1001], ['setFrameRate', Infinity]]) {
  try {
    player[setter](value);
  } catch (error) {
    if (error instanceof PlinkboxError && error.code === PlinkboxErrorCode.BAD_ARGUMENT) refused.push(error.message);
  }
}
const after = { clock: player.clock, frameRate: player.frameRate };
player.setFrameRate(48.828125);
const pentagon = { frameRate: player.frameRate, durationMs: player.durationMs };
player.configure({ clock: 2000000, frameRate: 50 });
player.seek(0);
const pcm = player.renderAll();
fs.writeFileSync(process.argv[3], new Uint8Array(pcm.buffer, pcm.byteOffset, pcm.byteLength));
console.log(JSON.stringify({ own, refused, after, pentagon }));
`);
  const out = path.join(work, 'timing.pcm');
  const result = JSON.parse(execFileSync(process.execPath, [program, path.join(songs, 'spectrum.lzh'), out],
    { cwd: app }).toString());
  // 120 frames at 60 Hz last 2000 ms; at 48.828 Hz 2458 ms (120 / 48.828 s).
  assert.deepEqual(result.own, { clock: 1773400, frameRate: 60, durationMs: 2000 });
  assert.equal(result.refused.length, 6, JSON.stringify(result.refused));
  assert.match(result.refused[0], /100000\.\.4000000 Hz/);
  assert.match(result.refused[3], /1000\.\.1000000 mHz/);
  assert.deepEqual(result.after, { clock: 1773400, frameRate: 60 });
  assert.deepEqual(result.pentagon, { frameRate: 48.828, durationMs: 2458 });
  // At 2 MHz and 50 Hz it renders as the same song recorded there, natively.
  const expected = nativeRender(path.join(songs, 'ym6.lzh'), { rate: 44100, oversampled: true, loop: false });
  assert.ok(fs.readFileSync(out).equals(expected), 'the render at 2 MHz and 50 Hz differs from the native one');
});

test('a refused song or setting throws a PlinkboxError whose code is the library\'s, and the player goes on', { skip }, () => {
  const program = path.join(app, 'refuse.mjs');
  fs.writeFileSync(program, `
import fs from 'node:fs';
import { Plinkbox, PlinkboxError, PlinkboxErrorCode } from 'plinkbox';
const player = await Plinkbox.create();
player.load(fs.readFileSync(process.argv[2]));
try {
  player.load(fs.readFileSync(process.argv[3]));
} catch (error) {
  console.log(JSON.stringify({ isPlinkboxError: error instanceof PlinkboxError, code: error.code,
    notAnArchive: PlinkboxErrorCode.NOT_AN_ARCHIVE, message: error.message, title: player.meta.title,
    pairs: player.render(1000).length / 2 }));
}
player.setSeparation(60);
try {
  player.setSeparation(101);
} catch (error) {
  console.log(JSON.stringify({ code: error.code, badArgument: PlinkboxErrorCode.BAD_ARGUMENT, message: error.message,
    separation: player.separation }));
}
`);
  const [result, setting] = execFileSync(process.execPath, [program, path.join(songs, 'overture.lzh'),
    path.join(songs, 'notes.lzh')], { cwd: app }).toString().trim().split('\n').map((line) => JSON.parse(line));
  assert.equal(result.isPlinkboxError, true);
  assert.equal(result.notAnArchive, 1);  // PLINKBOX_ERROR_NOT_AN_ARCHIVE in plinkbox_player.h
  assert.equal(result.code, result.notAnArchive);
  assert.match(result.message, /neither an LHA archive nor a YM file/);
  assert.equal(result.title, 'Plinkbox Overture');  // the song loaded before stays
  assert.equal(result.pairs, 1000);
  assert.equal(setting.badArgument, 9);  // PLINKBOX_ERROR_BAD_ARGUMENT in plinkbox_player.h
  assert.equal(setting.code, setting.badArgument);
  assert.match(setting.message, /0\.\.100/);
  assert.equal(setting.separation, 60);  // unchanged
});

test('the README\'s example runs as written and writes the rest of the song from 30 s as a WAV file', { skip }, () => {
  const readme = fs.readFileSync(new URL('../../README.md', import.meta.url), 'utf8');
  const [, name, code] = readme.match(/<!-- package example: (\S+) -->\n```js\n(.*?)```/s);
  fs.writeFileSync(path.join(app, name), code);
  fs.copyFileSync(path.join(songs, 'overture.lzh'), path.join(app, 'song.lzh'));
  const printed = execFileSync(process.execPath, [name], { cwd: app }).toString();
  assert.match(printed, /^Plinkbox Overture The Plinkbox team 42240\n/);
  // sox reads the file as 16-bit stereo at 48000 Hz, and its samples are the native render's
  // from 30 s on, after the 4096 pairs rendered before them.
  const wav = path.join(app, 'rest.wav');
  assert.equal(execFileSync('soxi', ['-r', wav]).toString().trim(), '48000');
  assert.equal(execFileSync('soxi', ['-c', wav]).toString().trim(), '2');
  const raw = path.join(app, 'rest.raw');
  execFileSync('sox', [wav, '-t', 'raw', '-e', 'signed', '-b', '16', '-L', raw]);
  const samples = fs.readFileSync(raw);
  const native = nativeRender(path.join(songs, 'overture.lzh'), { rate: 48000, oversampled: true, stereo: 1, loop: false });
  assert.ok(samples.equals(native.subarray(4 * (48000 * 30 + 4096))), `${samples.length} bytes from sox`);
});

const tsc = spawnSync('tsc', ['--version']).status === 0;

test('tsc accepts a strict program that uses the package through its declarations', { skip: skip || (!tsc && 'no tsc') }, () => {
  fs.writeFileSync(path.join(app, 'tsconfig.json'), JSON.stringify({
    compilerOptions: { strict: true, noEmit: true, module: 'node16', moduleResolution: 'node16', target: 'es2022',
      lib: ['es2022', 'dom'], types: [] },
    files: ['use.ts'],
  }));
  fs.writeFileSync(path.join(app, 'use.ts'), `
import { Plinkbox, PlinkboxError, PlinkboxErrorCode, pairsIn, wavHeader } from 'plinkbox';
import type { PlinkboxMeta, PlinkboxSettings } from 'plinkbox';

export async function renderWav(bytes: Uint8Array, module?: WebAssembly.Module): Promise<Uint8Array[]> {
  const player: Plinkbox = module ? Plinkbox.createSync(module) : await Plinkbox.create();
  const settings: PlinkboxSettings = { rate: 48000, oversampled: false, stereo: 2, volume: 200, loop: true, mute: 1,
    separation: 50, clock: 1773400, frameRate: 48.828125 };
  player.configure(settings);
  player.setSeparation(player.separation - 10);
  player.setClock(0);
  player.setFrameRate(60);
  const timing: number = player.clock + player.frameRate;
  try {
    player.load(bytes);
  } catch (error) {
    const code: number | undefined = error instanceof PlinkboxError ? error.code : undefined;
    if (code === PlinkboxErrorCode.CRC) throw error;
  }
  const meta: PlinkboxMeta = player.meta;
  const title: string = meta.title;
  const levels: Uint8Array = player.voiceLevels();
  player.seek(player.durationMs / 2);
  const pcm: Int16Array = player.renderAll({ pairs: pairsIn(1000, 48000), onProgress: (done, total) => done / total });
  // @ts-expect-error the volume is a number
  player.setVolume('loud');
  // @ts-expect-error the codes are constants
  PlinkboxErrorCode.CRC = 3;
  player.destroy();
  return [wavHeader(pcm.length / 2, 48000), new Uint8Array(pcm.buffer), new TextEncoder().encode(title), levels,
    new Uint8Array([timing])];
}
`);
  const result = spawnSync('tsc', ['-p', app], { cwd: app });
  assert.equal(result.status, 0, result.stdout.toString() + result.stderr.toString());
});
