// What the audience page costs a phone on a slow link, and what the deck costs the receiver.
// For each count of stored pictures: a cold first load at 390 x 844 with touch on Fast 3G
// (bytes over the wire, and when the picture was first painted) and the paint on Slow 3G;
// then the whole deck as ZIP and as PDF over loopback (time, size, and the receiver's resident
// memory while it streams), the PDF twice: made, then as kept for the next viewer.
// Usage: node audience_weight.cjs RECEIVER CHROMIUM SCRATCH_DIR COUNT...
'use strict';
const fs = require('fs');
const path = require('path');
const { PredefinedNetworkConditions } = require('puppeteer-core');
const { startReceiver, makeSlide, upload, launchChromium } =
    require('../tests/receiver/browser/page_helpers.cjs');

const [receiverPath, chromiumPath, scratch, ...counts] = process.argv.slice(2);
const PHONE = { width: 390, height: 844, deviceScaleFactor: 2, isMobile: true, hasTouch: true };

function residentKb(pid) {
  const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
  return Number(/VmRSS:\s+(\d+)/.exec(status)[1]);
}

async function firstLoad(browser, base, network) {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  await page.setViewport(PHONE);
  await page.emulateNetworkConditions(PredefinedNetworkConditions[network]);
  const client = await page.createCDPSession();
  await client.send('Network.enable');
  let bytes = 0;
  client.on('Network.loadingFinished', event => { bytes += event.encodedDataLength; });
  await page.goto(base + '/', { waitUntil: 'networkidle2', timeout: 120000 });
  const painted = await page.evaluate(() => new Promise(resolve => {
    new PerformanceObserver(list => {
      const entry = list.getEntries().find(e => e.element && e.element.id === 'latest');
      if (entry) resolve(entry.renderTime || entry.loadTime);
    }).observe({ type: 'largest-contentful-paint', buffered: true });
    setTimeout(() => resolve(null), 2000);
  }));
  await context.close();
  return { bytes, painted };
}

async function deck(base, pid, kind) {
  const before = residentKb(pid);
  let most = before;
  const sampler = setInterval(() => { most = Math.max(most, residentKb(pid)); }, 10);
  const begun = Date.now();
  const reply = await fetch(`${base}/deck.${kind}`);
  let size = 0;
  for await (const chunk of reply.body) size += chunk.length;
  const ms = Date.now() - begun;
  clearInterval(sampler);
  return { ms, size, before, most };
}

async function main() {
  const browser = await launchChromium(chromiumPath, scratch);
  const maker = await browser.newPage();
  const slides = [];
  for (let n = 1; n <= Math.max(...counts.map(Number)); ++n) slides.push(await makeSlide(maker, n));
  console.log('| pictures | first load, bytes | picture painted: Fast 3G / Slow 3G | ' +
              'ZIP: size, time | PDF: size, time (made / kept) | receiver memory: idle → most ' +
              'while streaming ZIP / PDF |');
  console.log('|---|---|---|---|---|---|');
  for (const count of counts.map(Number)) {
    const receiver = startReceiver(receiverPath, path.join(scratch, `shots-${count}`));
    try {
      const base = await receiver.address;
      for (let i = 0; i < count; ++i) await upload(base, slides[i]);
      const load = await firstLoad(browser, base, 'Fast 3G');
      const slow = await firstLoad(browser, base, 'Slow 3G');
      const zip = await deck(base, receiver.child.pid, 'zip');
      const pdf = await deck(base, receiver.child.pid, 'pdf');
      const again = await deck(base, receiver.child.pid, 'pdf');
      const mb = n => (n / 1e6).toFixed(1) + ' MB';
      const seconds = ms => ms === null ? 'not seen' : (ms / 1000).toFixed(2) + ' s';
      console.log(`| ${count} | ${(load.bytes / 1024).toFixed(1)} KB | ` +
                  `${seconds(load.painted)} / ${seconds(slow.painted)} | ` +
                  `${mb(zip.size)}, ${zip.ms} ms | ${mb(pdf.size)}, ${pdf.ms} / ${again.ms} ms | ` +
                  `${(zip.before / 1024).toFixed(0)} → ${(zip.most / 1024).toFixed(0)} / ` +
                  `${(pdf.most / 1024).toFixed(0)} MiB |`);
    } finally {
      receiver.child.kill('SIGINT');
    }
  }
  await browser.close();
}

main().catch(error => {
  console.error(error);
  process.exit(1);
});
