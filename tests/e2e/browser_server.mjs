// One headless Chromium that the page scripts connect to (launchChromium in browser.mjs, when
// ORVO_BROWSER_WS names its address), each opening its pages in contexts of its own, so that nothing of one
// script (cookies, storage, open pages) reaches the next.
//
//   node browser_server.mjs             prints "BROWSER <address>", serves until its standard input closes
//   node browser_server.mjs FILE        writes the address into FILE, serves until FILE is removed (or for
//                                       two hours at the most, scaled by ORVO_TEST_TIME_FACTOR): the
//                                       browser of a whole test run
import fs from 'node:fs';
import { bound, browserType, launchOptions } from './browser.mjs';

const file = process.argv[2];
const server = await browserType.launchServer({ ...launchOptions, timeout: bound(60) });
// Ends once: standard input reports both its end and its close, and the file check repeats while a slow close
// runs; a second exit would kill Chromium amid its close and leave its profile folder behind.
let ending = null;
const end = () =>
  (ending ??= (async () => {
    await server.close().catch(() => {});
    process.exit(0);
  })());
process.on('SIGTERM', end);
process.on('SIGINT', end);
if (file) {
  fs.writeFileSync(file + '.new', server.wsEndpoint() + '\n');
  fs.renameSync(file + '.new', file);
  const until = Date.now() + bound(2 * 3600);
  setInterval(() => {
    if (!fs.existsSync(file) || Date.now() > until) end();
  }, 1000);
} else {
  console.log(`BROWSER ${server.wsEndpoint()}`);
  process.stdin.on('end', end);
  process.stdin.on('close', end);
  process.stdin.resume();
}
