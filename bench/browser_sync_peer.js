// The peer of bench/live_reload.sh: browser-sync 3 watching one stylesheet
// with a 150 ms reload debounce. Times each write of FILE until browser-sync
// tells its connected page to reload (the event its own client waits for).
// usage: NODE_PATH=<node_modules> node browser_sync_peer.js DIR FILE WRITES
const fs = require('fs');
const [dir, file, writes] = [process.argv[2], process.argv[3], Number(process.argv[4])];
const bs = require('browser-sync').create();
const io = require('socket.io-client');
const PAUSE_MS = 400; // as the probe for ours: every write a batch of its own

bs.init({server: dir, files: [file], reloadDebounce: 150, open: false, notify: false, ui: false,
         logLevel: 'silent', online: false, port: 3731}, (err, instance) => {
  if (err) { console.error(err); process.exit(1); }
  const port = instance.options.get('port');
  const socket = io(`http://127.0.0.1:${port}/browser-sync`,
                    {path: '/browser-sync/socket.io', transports: ['websocket']});
  let waiting = null;
  const arrived = () => { if (waiting) { const w = waiting; waiting = null; w(); } };
  socket.on('file:reload', arrived);
  socket.on('browser:reload', arrived);
  socket.on('connect', async () => {
    for (let i = 0; i < writes; i++) {
      await new Promise(r => setTimeout(r, PAUSE_MS));
      const got = new Promise(r => { waiting = r; });
      fs.writeFileSync(file, `/* write ${i} */ body { margin: ${i}px; }\n`);
      const start = process.hrtime.bigint();
      await got;
      console.log((Number(process.hrtime.bigint() - start) / 1e6).toFixed(1));
    }
    socket.close();
    bs.exit();
    process.exit(0);
  });
});
