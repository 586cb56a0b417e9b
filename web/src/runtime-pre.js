// Node loads the runtime as an ES module, where CommonJS's __dirname does not exist; the runtime
// reads it only to find files beside itself, and Plinkbox hands it the wasm instance instead.
var __dirname = '';
