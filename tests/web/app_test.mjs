// The web player as an app, in Debian's Chromium, headless: the package imported on a blank page
// starts nothing; the page is installable and, once its service worker has its files, opens and
// plays with the server stopped; the operating system's media controls get the song and work;
// the keys do what the page lists; the playlist survives a reload and "clear"; a dropped folder
// adds its songs; #song= plays the song named; song texts are shown escaped, as text; the
// voice meters follow the envelope. Each part runs on a server of its own (its own origin, so
// its own service worker and storage).
//
//   node app_test.mjs --dist web/dist --tool build/tests/web_songs --demo examples/overture.lzh
//
// Prints one line per check and "N passed, M failed"; exits non-zero when a check fails.
import { execFileSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { assert, launchChromium, runChecks, serveFolder, setUpWebTest } from './chromium.mjs';

const { options, work, song } = setUpWebTest('app_test');

const browser = await launchChromium({ executablePath: options.chromium, profile: path.join(work, 'profile'),
  args: ['--autoplay-policy=no-user-gesture-required'] });
const servers = [];
const pageErrors = [];

// A fresh page on a server of its own; `extra` serves more files (see serveFolder).
async function openApp(address = '', extra = {}) {
  const server = await serveFolder(options.dist, extra);
  servers.push(server);
  const page = await browser.newPage();
  page.on('pageerror', (error) => pageErrors.push(error.message));
  page.on('console', (message) => {
    if (message.type() === 'error') pageErrors.push(message.text());
  });
  return { server, page, open: () => goto(page, `${server.url}${address}`) };
}

async function goto(page, url) {
  await page.goto(url);
  await page.evaluate(() => window.plinkboxTest.ready);
}

const titles = (page) => page.$$eval('#songs li .name', (items) => items.map((item) => item.textContent));
const text = (page, selector) => page.$eval(selector, (element) => element.textContent);
const shownError = (page) => page.evaluate(() => (document.getElementById('error').hidden ? '' : document.getElementById('error-text').textContent));
const playingAfter = (page, ms) => page.waitForFunction((ms) => window.plinkboxTest.page.playing && window.plinkboxTest.page.positionMs > ms, {}, ms);


const checks = [];
const check = (name, body) => checks.push({ name, body });

check('importing the package on a blank page starts nothing; a player made there renders as natively', async () => {
  const { server, page } = await openApp('', { '/blank.html': { type: 'text/html', body: '<!doctype html><title>blank</title><link rel="icon" href="data:,"><body><p>blank</p>' } });
  await page.evaluateOnNewDocument(() => {
    window.started = [];
    for (const name of ['AudioContext', 'OfflineAudioContext', 'Worker', 'SharedWorker']) {
      const Original = window[name];
      window[name] = class extends Original {
        constructor(...args) {
          super(...args);
          window.started.push(name);
        }
      };
    }
    const register = navigator.serviceWorker.register.bind(navigator.serviceWorker);
    navigator.serviceWorker.register = (...args) => {
      window.started.push('serviceWorker');
      return register(...args);
    };
  });
  await page.goto(`${server.url}blank.html`);
  const before = await page.evaluate(() => ({ globals: Object.keys(window).sort(), body: document.body.innerHTML }));
  const asked = server.requests.length;
  const exported = await page.evaluate(async () => Object.keys(await import('./plinkbox.js')).sort());
  await new Promise((resolve) => setTimeout(resolve, 300));
  const after = await page.evaluate(() => ({ globals: Object.keys(window).sort(), body: document.body.innerHTML, started: window.started }));
  const fetched = server.requests.slice(asked).filter((name) => name !== '/favicon.ico');
  assert(JSON.stringify(exported) === JSON.stringify(['Plinkbox', 'PlinkboxError', 'PlinkboxErrorCode', 'pairsIn', 'wavHeader']),
    `exports ${exported}`);
  assert(JSON.stringify(fetched.sort()) === JSON.stringify(['/plinkbox-errors.js', '/plinkbox-runtime.js', '/plinkbox.js']),
    `importing fetched ${fetched}`);
  assert(after.started.length === 0, `importing started ${after.started}`);
  assert(JSON.stringify(after.globals) === JSON.stringify(before.globals), 'importing added globals');
  assert(after.body === before.body, 'importing changed the page');
  const bytes = fs.readFileSync(song('ym3.lzh'));
  const sha = await page.evaluate(async (data) => {
    const { Plinkbox } = await import('./plinkbox.js');
    const player = await Plinkbox.create();
    player.configure({ rate: 32000, oversampled: false });
    player.load(Uint8Array.from(atob(data), (c) => c.charCodeAt(0)));
    const pcm = player.renderAll();
    player.destroy();
    const digest = await crypto.subtle.digest('SHA-256', new Uint8Array(pcm.buffer, pcm.byteOffset, pcm.byteLength));
    return [...new Uint8Array(digest)].map((b) => b.toString(16).padStart(2, '0')).join('');
  }, bytes.toString('base64'));
  const out = path.join(work, 'blank.pcm');
  execFileSync(options.tool, ['render', song('ym3.lzh'), out, '32000', '0', '-1', '-1', '0', '-1']);
  assert(sha === crypto.createHash('sha256').update(fs.readFileSync(out)).digest('hex'), 'the render differs from the native one');
  await page.close();
});

check('the page is installable, and with its files kept it opens and plays with the server stopped', async () => {
  const { server, page, open } = await openApp();
  await open();
  await page.evaluate(() => navigator.serviceWorker.ready);
  await page.waitForFunction(() => navigator.serviceWorker.controller !== null);
  const session = await page.createCDPSession();
  const manifest = await session.send('Page.getAppManifest');
  assert(manifest.errors.length === 0, `manifest errors: ${JSON.stringify(manifest.errors)}`);
  const installability = await session.send('Page.getInstallabilityErrors');
  assert(installability.installabilityErrors.length === 0, `not installable: ${JSON.stringify(installability.installabilityErrors)}`);
  const parsed = JSON.parse(manifest.data);
  assert(parsed.icons.some((icon) => icon.sizes === '512x512' && icon.purpose === 'maskable'), 'no maskable icon');
  await server.close();
  await goto(page, `${server.url}`);
  assert(await text(page, '#title') === 'Plinkbox Overture', 'the demo song is not there offline');
  await page.click('#play');
  await playingAfter(page, 500);
  await page.close();
});

check('the media controls show the playing song; their play, pause and next actions work', async () => {
  const { page, open } = await openApp();
  await page.evaluateOnNewDocument(() => {
    window.mediaActions = {};
    const set = navigator.mediaSession.setActionHandler.bind(navigator.mediaSession);
    navigator.mediaSession.setActionHandler = (action, handler) => {
      window.mediaActions[action] = handler;
      set(action, handler);
    };
  });
  await open();
  await (await page.$('#files')).uploadFile(song('ym5.lzh'));
  await page.waitForFunction(() => document.getElementById('title').textContent === 'Composed ym5');
  const metadata = () => page.evaluate(() => {
    const { title, artist, album, artwork } = navigator.mediaSession.metadata;
    return { title, artist, album, artwork: artwork.length, state: navigator.mediaSession.playbackState };
  });
  let shown = await metadata();
  assert(shown.title === 'Composed ym5' && shown.artist === 'Plinkbox tests' && shown.album === 'YM5!' && shown.artwork === 2,
    `metadata ${JSON.stringify(shown)}`);
  for (const action of ['play', 'pause', 'nexttrack', 'previoustrack', 'seekto', 'seekbackward', 'seekforward']) {
    assert(await page.evaluate((action) => typeof window.mediaActions[action] === 'function', action), `no ${action} handler`);
  }
  await page.evaluate(() => window.mediaActions.play({ action: 'play' }));
  await playingAfter(page, 300);
  assert((await metadata()).state === 'playing', 'playback state is not playing');
  await page.evaluate(() => window.mediaActions.pause({ action: 'pause' }));
  await page.waitForFunction(() => !window.plinkboxTest.page.playing);
  const stopped = await page.evaluate(() => window.plinkboxTest.page.positionMs);
  await new Promise((resolve) => setTimeout(resolve, 300));
  assert(await page.evaluate(() => window.plinkboxTest.page.positionMs) === stopped, 'the position moves while paused');
  await page.evaluate(() => window.mediaActions.nexttrack({ action: 'nexttrack' }));
  await page.waitForFunction(() => document.getElementById('title').textContent === 'Plinkbox Overture');
  shown = await metadata();
  assert(shown.title === 'Plinkbox Overture' && shown.album === 'YM6!', `metadata after next ${JSON.stringify(shown)}`);
  await page.close();
});

check('the keys listed on the page: space, arrows, n, p, m', async () => {
  const { page, open } = await openApp();
  await open();
  const listed = await page.$$eval('#keys kbd', (keys) => keys.map((key) => key.textContent));
  assert(JSON.stringify(listed) === JSON.stringify(['Space', '←', '→', 'N', 'P', 'M']), `keys listed: ${listed}`);
  await (await page.$('#files')).uploadFile(song('envelope.lzh'));  // 12 s long
  await page.waitForFunction(() => document.getElementById('title').textContent === 'envelope.lzh');
  await page.evaluate(() => {
    window.plinkboxTest.page.pause();
    document.activeElement?.blur();
  });
  await page.waitForFunction(() => !window.plinkboxTest.page.playing);
  await page.keyboard.press('Space');
  await playingAfter(page, 100);
  await page.keyboard.press('Space');
  await page.waitForFunction(() => !window.plinkboxTest.page.playing);
  const from = await page.evaluate(() => window.plinkboxTest.page.positionMs);
  await page.keyboard.press('ArrowRight');
  await page.waitForFunction((ms) => window.plinkboxTest.page.positionMs === ms, {}, from + 5000);
  await page.keyboard.press('ArrowLeft');
  await page.waitForFunction((ms) => window.plinkboxTest.page.positionMs === ms, {}, from);
  await page.keyboard.press('n');
  await page.waitForFunction(() => document.getElementById('title').textContent === 'Plinkbox Overture');
  await page.keyboard.press('p');
  await page.waitForFunction(() => document.getElementById('title').textContent === 'envelope.lzh');
  await page.keyboard.press('m');
  const muted = await page.evaluate(() => [window.plinkboxTest.page.gain.gain.value, document.getElementById('mute').getAttribute('aria-pressed')]);
  assert(muted[0] === 0 && muted[1] === 'true', `after m: gain ${muted[0]}, pressed ${muted[1]}`);
  await page.keyboard.press('m');
  assert(await page.evaluate(() => window.plinkboxTest.page.gain.gain.value) === 1, 'm again does not unmute');
  await page.close();
});

check('the playlist and the song playing survive a reload; "clear" empties it for good', async () => {
  const { page, open } = await openApp();
  await open();
  await (await page.$('#files')).uploadFile(song('ym5.lzh'), song('ym3.lzh'));
  // The first new song is chosen, and the list drawn again, once both are in.
  await page.waitForFunction(() => document.querySelector('#songs li.current .name')?.textContent === 'Composed ym5');
  const listed = await titles(page);
  await page.click('#songs li:nth-child(3)');
  await page.waitForFunction(() => document.querySelector('#songs li.current .name')?.textContent === 'ym3.lzh');
  await open();
  assert(JSON.stringify(await titles(page)) === JSON.stringify(listed), `after a reload: ${await titles(page)}, before: ${listed}`);
  assert(await text(page, '#songs li.current .name') === 'ym3.lzh', 'another song is current after the reload');
  const kept = await page.evaluate(() => Array.from(window.plinkboxTest.page.songs[2].bytes));
  assert(Buffer.from(kept).equals(fs.readFileSync(song('ym3.lzh'))), 'the kept bytes are not the song\'s');
  await page.click('#clear');
  await page.waitForFunction(() => document.querySelectorAll('#songs li').length === 0);
  await open();
  assert(JSON.stringify(await titles(page)) === JSON.stringify(['Plinkbox Overture']), `after clear and a reload: ${await titles(page)}`);
  await page.close();
});

check('a dropped folder adds every song in it, in path order; the rest is reported once', async () => {
  const { page, open } = await openApp();
  await open();
  const folder = path.join(work, 'dropped');
  fs.mkdirSync(path.join(folder, 'disk 2'), { recursive: true });
  fs.copyFileSync(song('ym2.lzh'), path.join(folder, 'b-ym2.lzh'));
  fs.copyFileSync(song('ym6.ym'), path.join(folder, 'disk 2', 'a-ym6.bin'));  // known by content, not by name
  fs.copyFileSync(song('notes.lzh'), path.join(folder, 'notes.lzh'));
  fs.writeFileSync(path.join(folder, 'cover.txt'), 'not a song');
  const session = await page.createCDPSession();
  const data = { items: [], files: [folder], dragOperationsMask: 1 };
  for (const type of ['dragEnter', 'dragOver', 'drop']) await session.send('Input.dispatchDragEvent', { type, x: 100, y: 100, data });
  await page.waitForFunction(() => document.querySelectorAll('#songs li').length === 3);
  const listed = await titles(page);
  assert(JSON.stringify(listed) === JSON.stringify(['Plinkbox Overture', 'b-ym2.lzh', 'Composed ym6']), `playlist ${listed}`);
  const error = await shownError(page);
  assert(error === 'dropped/: 2 files are not a song: cover.txt, notes.lzh', `reported: ${error}`);
  await page.close();
});

check('#song= plays the song it names from the page\'s own site, and no other site\'s', async () => {
  const linked = fs.readFileSync(song('ym5.lzh'));
  const { page, open, server } = await openApp('index.html#song=music/linked.lzh',
    { '/music/linked.lzh': { type: 'application/octet-stream', body: linked } });
  await open();
  await page.waitForFunction(() => document.getElementById('title').textContent === 'Composed ym5');
  await playingAfter(page, 200);
  assert(JSON.stringify(await titles(page)) === JSON.stringify(['Plinkbox Overture', 'Composed ym5']), 'the playlist');
  const asked = server.requests.length;
  await page.evaluate(() => { location.hash = 'song=http://example.invalid/x.lzh'; });
  await page.waitForFunction(() => !document.getElementById('error').hidden);
  const error = await shownError(page);
  assert(error === 'http://example.invalid/x.lzh: a link plays only songs from this page\'s own site', `reported: ${error}`);
  assert(server.requests.length === asked, 'something was fetched');
  assert(await text(page, '#title') === 'Composed ym5', 'the song playing changed');
  await page.close();
});

check('song texts are shown as text, their control characters escaped', async () => {
  const { page, open } = await openApp();
  await open();
  await (await page.$('#files')).uploadFile(song('texts.lzh'));
  await page.waitForFunction(() => document.getElementById('title').textContent.startsWith('Bell'));
  const shown = await page.evaluate(() => ({
    title: document.getElementById('title').textContent,
    author: document.getElementById('author').textContent,
    comment: document.getElementById('comment').textContent,
    listed: document.querySelector('#songs li.current .name').textContent,
    document: document.title,
    media: navigator.mediaSession.metadata.title,
    markup: document.querySelectorAll('#title *, #author *, #songs b, #songs i').length,
  }));
  const title = 'Bell\\x07 <b>bold</b> \\x1b[2J';
  assert(shown.title === title && shown.listed === title && shown.media === title, `title shown as ${JSON.stringify(shown)}`);
  assert(shown.document === `${title} - Plinkbox`, `document title ${shown.document}`);
  assert(shown.author === 'C1\\x9b2J & <i>co</i> René', `author ${shown.author}`);
  assert(shown.comment === 'two\\x0alines\\x7f', `comment ${shown.comment}`);
  assert(shown.markup === 0, 'song texts became markup');
  await page.close();
});

check('the meter of a voice on the envelope rises with the envelope', async () => {
  const { page, open } = await openApp();
  await open();
  await (await page.$('#files')).uploadFile(song('envelope.lzh'));
  await page.waitForFunction(() => document.getElementById('title').textContent === 'envelope.lzh');
  if (!(await page.evaluate(() => window.plinkboxTest.page.playing))) await page.click('#play');
  const meter = () => page.$eval('.voice[data-voice="0"] .fill', (fill) => parseFloat(fill.style.height));
  await playingAfter(page, 1500);
  const early = await meter();
  await playingAfter(page, 5000);
  const later = await meter();
  // 32 steps over 8.4 s: near step 5 of 31 at 1.5 s, 18 at 5 s; the meter shows (step - 1) / 30.
  assert(early > 3 && early < 40 && later > early + 20 && later < 90, `meter ${early}% at 1.5 s, ${later}% at 5 s`);
  const note = await text(page, '.voice[data-voice="0"] .note');
  assert(note === 'B4', `voice A's note ${note}`);  // 125000 / 254 = 492 Hz
  await page.close();
});

check('the pages reported no error of their own', async () => {
  assert(pageErrors.length === 0, pageErrors.join('; '));
});

const passed = await runChecks(checks);
await browser.close();
for (const server of servers) await server.close();
fs.rmSync(work, { recursive: true, force: true });
process.exit(passed ? 0 : 1);
