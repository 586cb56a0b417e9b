// What the web player's tests and benchmark share: a static server for a folder on 127.0.0.1
// (a secure context, as service workers need), Debian's Chromium, headless, driven through
// puppeteer-core (installed in tests/web/node_modules by scripts/setup), and the checks' runner.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { parseArgs } from 'node:util';
import puppeteer from 'puppeteer-core';

const MIME = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.mjs': 'text/javascript',
  '.wasm': 'application/wasm', '.json': 'application/json', '.webmanifest': 'application/manifest+json',
  '.png': 'image/png', '.svg': 'image/svg+xml',
};

// Serves `root` (and `extra`, a map of URL path to {type, body}) until close(); `requests` lists
// the paths asked for, in order.
export async function serveFolder(root, extra = {}) {
  const base = path.resolve(root);
  const requests = [];
  const server = http.createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://x/').pathname);
    requests.push(name);
    if (extra[name]) {
      response.writeHead(200, { 'Content-Type': extra[name].type });
      response.end(extra[name].body);
      return;
    }
    const file = path.join(base, path.normalize(name === '/' ? 'index.html' : name));
    if (!file.startsWith(base + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      response.writeHead(404);
      response.end();
      return;
    }
    response.writeHead(200, { 'Content-Type': MIME[path.extname(file)] ?? 'application/octet-stream' });
    fs.createReadStream(file).pipe(response);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const sockets = new Set();
  server.on('connection', (socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
  });
  return {
    url: `http://127.0.0.1:${server.address().port}/`,
    requests,
    // Stops serving at once, open connections included.
    close: () => new Promise((resolve) => {
      server.close(resolve);
      for (const socket of sockets) socket.destroy();
    }),
  };
}

export function launchChromium({ executablePath = '/usr/bin/chromium', profile, args = [] }) {
  return puppeteer.launch({
    executablePath,
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`, ...args],
  });
}

export function assert(condition, message) {
  if (!condition) throw new Error(message);
}

// Runs each check ({name, body}) in turn, printing "ok - name" or "not ok - name" and why, then
// "N passed, M failed"; resolves to whether every check passed.
export async function runChecks(checks) {
  let failed = 0;
  for (const { name, body } of checks) {
    try {
      await body();
      console.log(`ok - ${name}`);
    } catch (error) {
      failed++;
      console.log(`not ok - ${name}\n    ${error.message}`);
    }
  }
  console.log(`${checks.length - failed} passed, ${failed} failed`);
  return failed === 0;
}

// A test's options (--dist, --tool, --demo, --chromium and the `more` it needs), a folder of its
// own and in it the songs web_songs writes and the demo song (overture.lzh); `song(name)` is a
// song's path. With no web player built yet (make web builds it, make test before the suite
// runs), the test is skipped: exit 77.
export function setUpWebTest(name, more = []) {
  const required = ['dist', 'tool', 'demo', ...more];
  const { values: options } = parseArgs({
    options: { ...Object.fromEntries(required.map((option) => [option, { type: 'string' }])),
      chromium: { type: 'string', default: '/usr/bin/chromium' } },
  });
  for (const option of required) {
    if (!options[option]) throw new Error(`${name}: --${option} is required`);
  }
  if (!fs.existsSync(path.join(options.dist, 'plinkbox.wasm'))) {
    console.log(`skipped: the web player in ${options.dist} is not built (make web)`);
    process.exit(77);
  }
  const work = fs.mkdtempSync(path.join(os.tmpdir(), `plinkbox-${name}-`));
  const songs = path.join(work, 'songs');
  fs.mkdirSync(songs);
  execFileSync(options.tool, ['write', songs]);
  fs.copyFileSync(options.demo, path.join(songs, 'overture.lzh'));
  return { options, work, song: (song) => path.join(songs, song) };
}
