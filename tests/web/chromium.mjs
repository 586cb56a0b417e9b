// What the web player's tests and benchmark share: a static server for a folder on 127.0.0.1
// (a secure context, as service workers need) and Debian's Chromium, headless, driven through
// puppeteer-core (installed in tests/web/node_modules by scripts/setup).
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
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
