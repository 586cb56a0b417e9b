// The page's service worker: keeps the page's own files, so that it opens and plays with no
// network and installs as an app. The build writes the cache's name (the version and a hash of
// every file, so a new build replaces the old cache) and the list of files.
const CACHE = '@PLINKBOX_CACHE@';
const FILES = [@PLINKBOX_FILES@];

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(CACHE).then((cache) => cache.addAll(['./', ...FILES])).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil((async () => {
    for (const name of await caches.keys()) {
      if (name.startsWith('plinkbox-') && name !== CACHE) await caches.delete(name);
    }
    await self.clients.claim();
  })());
});

// The page's files from the cache. Anything else of this site (a song a link names) from the
// network, kept for the next time there is none; a page address with no network gets the page.
self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  event.respondWith((async () => {
    const cache = await caches.open(CACHE);
    const kept = await cache.match(request, { ignoreSearch: request.mode === 'navigate' });
    if (kept) return kept;
    try {
      const response = await fetch(request);
      if (response.ok) await cache.put(request, response.clone());
      return response;
    } catch (error) {
      if (request.mode === 'navigate') return (await cache.match('./')) ?? Response.error();
      throw error;
    }
  })());
});
