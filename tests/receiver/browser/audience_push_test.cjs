// The audience page learns of new pictures from the receiver's event stream, not by asking:
// it makes no list requests while the stream is up. When the stream is cut it falls back to
// asking now and then, and returns to the stream once it can be had again. Chromium reaches
// the receiver through a small TCP relay that can cut the stream and refuse it.
// Usage: node audience_push_test.cjs RECEIVER CHROMIUM OUTPUT_DIR
'use strict';
const fs = require('fs');
const net = require('net');
const os = require('os');
const path = require('path');
const { startReceiver, makeSlide, upload, waitForShown, launchChromium, checker } =
    require('./page_helpers.cjs');

const [receiverPath, chromiumPath] = process.argv.slice(2);
// Longer than the page's slow poll, so a poll would have been seen.
const QUIET_MS = 7000;
// The page's back-off reaches 15 s; with the attempts before it, a reconnection is due by then.
const RECONNECT_TIMEOUT = 30000;
const { check, finish } = checker();

function sleep(ms) {
  return new Promise(resolve => setTimeout(resolve, ms));
}

// Relays connections to the receiver; the event-stream ones can be cut, or refused.
function startRelay(targetPort) {
  const relay = { streams: new Set(), opened: 0, refused: 0, refuse: false, server: null };
  relay.server = net.createServer(client => {
    const upstream = net.connect(targetPort, '127.0.0.1');
    let stream = false;
    client.on('data', chunk => {
      // A browser may send the stream's request on a connection it used before; once it
      // has, the connection carries nothing else.
      if (!stream && chunk.toString('latin1').includes('GET /events ')) {
        if (relay.refuse) {
          ++relay.refused;
          client.destroy();
          upstream.destroy();
          return;
        }
        stream = true;
        ++relay.opened;
        relay.streams.add(client);
        client.on('close', () => relay.streams.delete(client));
      }
      upstream.write(chunk);
    });
    upstream.on('data', chunk => client.write(chunk));
    client.on('error', () => upstream.destroy());
    upstream.on('error', () => client.destroy());
    client.on('close', () => upstream.destroy());
    upstream.on('close', () => client.destroy());
  });
  relay.cut = () => {
    for (const stream of relay.streams) stream.destroy();
    relay.streams.clear();
  };
  return new Promise(resolve => relay.server.listen(0, '127.0.0.1', () => resolve(relay)));
}

async function waitFor(condition, timeout) {
  const deadline = Date.now() + timeout;
  while (Date.now() < deadline) {
    if (condition()) return true;
    await sleep(100);
  }
  return condition();
}

async function main() {
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'quillmere-push-'));
  const receiver = startReceiver(receiverPath, path.join(scratch, 'shots'));
  let browser = null;
  let relay = null;
  try {
    const direct = await receiver.address;
    relay = await startRelay(Number(direct.split(':').pop()));
    const base = `http://127.0.0.1:${relay.server.address().port}`;
    browser = await launchChromium(chromiumPath, scratch);
    const page = await browser.newPage();
    const asked = { list: 0, pictures: 0 };
    page.on('request', request => {
      const where = new URL(request.url()).pathname;
      if (where === '/shots.json') ++asked.list;
      if (where.startsWith('/shots/')) ++asked.pictures;
    });
    const problems = [];
    page.on('pageerror', error => problems.push('page error: ' + error.message));
    await page.goto(base + '/', { waitUntil: 'load' });
    check(await waitFor(() => relay.streams.size === 1, 10000), 'the page opens the event stream');
    // Long enough for a second list request, were the page to make one.
    await sleep(500);
    const listedAtStart = asked.list;
    check(listedAtStart === 1, `the page asked for the list once to start (${listedAtStart})`);

    const first = await upload(direct, await makeSlide(page, 1));
    check(await waitForShown(page, first, 3000), 'a pushed picture is shown');
    await sleep(QUIET_MS);
    check(asked.list === listedAtStart,
          `no list requests while the stream is up (${asked.list - listedAtStart} made)`);
    check(asked.pictures === 1, `the picture itself was fetched once (${asked.pictures})`);

    relay.refuse = true;
    relay.cut();
    const listedAtCut = asked.list;
    const second = await upload(direct, await makeSlide(page, 2));
    check(await waitForShown(page, second, 10000), 'with the stream cut, the page still follows');
    check(asked.list > listedAtCut, `it asks for the list instead (${asked.list - listedAtCut})`);
    check(await waitFor(() => relay.refused >= 2, 10000),
          `and tries the stream again (${relay.refused} attempts refused)`);
    const heading = await page.evaluate(() => document.getElementById('when').textContent);
    check(!heading.includes('连接中断'), 'it does not claim to be offline: ' + heading);

    relay.refuse = false;
    check(await waitFor(() => relay.streams.size === 1, RECONNECT_TIMEOUT),
          'the stream comes back once it can be had');
    await sleep(1000);  // the one catch-up request after the stream returns
    const listedAtReturn = asked.list;
    const third = await upload(direct, await makeSlide(page, 3));
    check(await waitForShown(page, third, 3000), 'a picture is pushed again');
    await sleep(QUIET_MS);
    check(asked.list === listedAtReturn,
          `the page stopped asking for the list (${asked.list - listedAtReturn} made)`);
    check(problems.length === 0, 'no page errors: ' + problems.join('; '));
  } finally {
    if (browser) await browser.close();
    if (relay) {
      relay.cut();
      relay.server.close();
    }
    receiver.child.kill('SIGINT');
    fs.rmSync(scratch, { recursive: true, force: true });
  }
}

finish(main());
