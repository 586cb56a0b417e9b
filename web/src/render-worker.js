// The page's renders of whole songs ("Save as WAV", window.plinkboxRender), in a Web Worker so
// that the page never waits on them. A module worker: new Worker(url, {type: 'module'}).
//
// Message in:  {id, wasmModule, bytes, settings: {rate, oversampled, stereo, volume, separation}, seconds}
//   renders the song once to its end, or with `seconds` looped to exactly that long.
// Messages out: {id, type: 'progress', done, total} (pairs; `total` an estimate for a song played
//   once) | {id, type: 'done', pcm} (an Int16Array whose buffer is transferred)
//   | {id, type: 'error', code, message} (`code` a PlinkboxErrorCode, undefined for other failures)
import { Plinkbox, pairsIn } from './plinkbox.js';

self.onmessage = ({ data: { id, wasmModule, bytes, settings, seconds } }) => {
  let player = null;
  try {
    player = Plinkbox.createSync(wasmModule);
    const looping = seconds !== undefined && seconds !== null;
    player.configure({ ...settings, loop: looping });
    player.load(bytes);
    const pcm = player.renderAll({
      pairs: looping ? pairsIn(seconds * 1000, settings.rate) : undefined,
      onProgress: (done, total) => self.postMessage({ id, type: 'progress', done, total }),
    });
    self.postMessage({ id, type: 'done', pcm }, [pcm.buffer]);
  } catch (error) {
    self.postMessage({ id, type: 'error', code: error.code, message: error.message });
  } finally {
    player?.destroy();
  }
};
