// The page's playlist kept across visits: each song's name and bytes, in IndexedDB (database
// 'plinkbox', store 'songs', in the order they were added), and small values of the page's own
// (store 'state': the song playing, the settings).
//
//   const store = await PlaylistStore.open();   // null where the browser keeps nothing
//   for (const {id, name, bytes} of await store.songs()) ...
//   const id = await store.add(name, bytes);
//   await store.remember('current', id); await store.recall('current');
//   await store.clear();                        // the songs and which was playing
const DATABASE = 'plinkbox';
const SONGS = 'songs';
const STATE = 'state';

function done(request) {
  return new Promise((resolve, reject) => {
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
}

function finished(transaction) {
  return new Promise((resolve, reject) => {
    transaction.oncomplete = () => resolve();
    transaction.onerror = () => reject(transaction.error);
    transaction.onabort = () => reject(transaction.error ?? new Error('the playlist could not be saved'));
  });
}

export class PlaylistStore {
  // The store, or null when IndexedDB is missing or refuses (a private window, say): the
  // playlist then lasts as long as the page.
  static async open() {
    if (typeof indexedDB === 'undefined') return null;
    try {
      const request = indexedDB.open(DATABASE, 1);
      request.onupgradeneeded = () => {
        request.result.createObjectStore(SONGS, { keyPath: 'id', autoIncrement: true });
        request.result.createObjectStore(STATE);
      };
      return new PlaylistStore(await done(request));
    } catch {
      return null;
    }
  }

  constructor(database) {
    this.database = database;
  }

  // Every song kept, in the order they were added: [{id, name, bytes (Uint8Array)}].
  async songs() {
    const songs = await done(this.database.transaction(SONGS).objectStore(SONGS).getAll());
    return songs.map(({ id, name, bytes }) => ({ id, name, bytes: new Uint8Array(bytes) }));
  }

  // Keeps a song; resolves to its id.
  async add(name, bytes) {
    const transaction = this.database.transaction(SONGS, 'readwrite');
    const id = await done(transaction.objectStore(SONGS).add({ name, bytes: bytes.slice().buffer }));
    await finished(transaction);
    return id;
  }

  async remember(key, value) {
    const transaction = this.database.transaction(STATE, 'readwrite');
    transaction.objectStore(STATE).put(value, key);
    await finished(transaction);
  }

  // What was remembered under `key`, or undefined.
  recall(key) {
    return done(this.database.transaction(STATE).objectStore(STATE).get(key));
  }

  async clear() {
    const transaction = this.database.transaction([SONGS, STATE], 'readwrite');
    transaction.objectStore(SONGS).clear();
    transaction.objectStore(STATE).delete('current');
    await finished(transaction);
  }
}
