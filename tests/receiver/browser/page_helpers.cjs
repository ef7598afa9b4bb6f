// What the audience page's browser tests share: the real receiver as a child process,
// slides drawn by the browser, uploads, and headless Chromium.
'use strict';
const { spawn } = require('child_process');
const path = require('path');
const puppeteer = require('puppeteer-core');

const STEP_TIMEOUT = 10000;

function startReceiver(receiverPath, dataDir) {
  const child = spawn(receiverPath, ['--listen', '127.0.0.1:0', '--data', dataDir],
                      { stdio: ['ignore', 'pipe', 'inherit'] });
  let output = '';
  const address = new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('the receiver did not start')), 15000);
    child.stdout.on('data', chunk => {
      output += chunk;
      const found = /listening on (http:\/\/127\.0\.0\.1:\d+)\n/.exec(output);
      if (found) {
        clearTimeout(timer);
        resolve(found[1]);
      }
    });
    child.on('exit', () => reject(new Error('the receiver ended: ' + output)));
  });
  return { child, address, output: () => output };
}

// A slide drawn by the browser itself and encoded as WebP, so the pictures look like what a
// presenter shows.
async function makeSlide(page, number) {
  const dataUrl = await page.evaluate(n => {
    const canvas = document.createElement('canvas');
    canvas.width = 1270;
    canvas.height = 760;
    const g = canvas.getContext('2d');
    const hue = (n * 67) % 360;
    const fill = g.createLinearGradient(0, 0, 1270, 760);
    fill.addColorStop(0, `hsl(${hue}, 45%, 96%)`);
    fill.addColorStop(1, `hsl(${hue}, 45%, 86%)`);
    g.fillStyle = fill;
    g.fillRect(0, 0, 1270, 760);
    g.fillStyle = `hsl(${hue}, 60%, 35%)`;
    g.fillRect(0, 0, 1270, 120);
    g.fillStyle = '#fff';
    g.font = 'bold 56px "Noto Sans CJK SC", sans-serif';
    g.fillText(`第 ${n} 页：季度回顾`, 60, 82);
    g.fillStyle = '#333';
    g.font = '36px "Noto Sans CJK SC", sans-serif';
    ['• 新用户增长 ' + (12 + n) + '%', '• 响应时间缩短到 ' + (180 - n * 10) + ' 毫秒',
     '• 下一步：发布移动版'].forEach((line, i) => g.fillText(line, 80, 230 + i * 70));
    for (let i = 0; i < 6; ++i) {
      const h = 60 + ((i * 37 + n * 23) % 160);
      g.fillStyle = `hsl(${hue}, 55%, ${40 + i * 5}%)`;
      g.fillRect(760 + i * 72, 680 - h, 52, h);
    }
    return canvas.toDataURL('image/webp', 0.8);
  }, number);
  if (!dataUrl.startsWith('data:image/webp;base64,')) throw new Error('no WebP from the canvas');
  return Buffer.from(dataUrl.split(',')[1], 'base64');
}

async function upload(base, bytes) {
  const form = new FormData();
  form.append('data', new Blob([bytes], { type: 'image/webp' }), 'screen.webp');
  const reply = await fetch(base + '/upload', { method: 'POST', body: form });
  const json = await reply.json();
  if (json.code !== 0) throw new Error('upload refused: ' + JSON.stringify(json));
  return json.url.split('/').pop();
}

// Whether `predicate(...args)`, run in the page, comes true within `timeout` ms. It polls from
// here: puppeteer's waitForFunction rebuilds the predicate with `new Function` inside the page,
// which the page's CSP forbids, and Firefox ESR 140 holds WebDriver's own code to it. A failed
// run (the page navigating) counts as not yet.
async function waitInPage(page, timeout, predicate, ...args) {
  const deadline = Date.now() + timeout;
  for (;;) {
    if (await page.evaluate(predicate, ...args).catch(() => false)) return true;
    if (Date.now() >= deadline) return false;
    await new Promise(resolve => setTimeout(resolve, 50));
  }
}

function waitForShown(page, name, timeout = STEP_TIMEOUT) {
  return waitInPage(
      page, timeout,
      n => (document.getElementById('latest').getAttribute('src') || '').endsWith('/' + n), name);
}

function launchChromium(chromiumPath, scratch) {
  return puppeteer.launch({
    executablePath: chromiumPath,
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
           '--disable-background-networking', '--disable-component-update', '--disable-sync',
           '--no-proxy-server', `--user-data-dir=${path.join(scratch, 'profile')}`],
  });
}

// Checks that report each result and remember the failures; `finish` ends the process with
// the outcome of main().
function checker() {
  const failures = [];
  const check = (ok, what) => {
    console.log((ok ? 'ok   ' : 'FAIL ') + what);
    if (!ok) failures.push(what);
  };
  const finish = run => run.then(() => {
    if (failures.length > 0) {
      console.error(`${failures.length} check(s) failed`);
      process.exit(1);
    }
    console.log('all checks passed');
  }, error => {
    console.error('FAIL ' + (error.stack || error));
    process.exit(1);
  });
  return { check, finish };
}

module.exports = { STEP_TIMEOUT, startReceiver, makeSlide, upload, waitForShown, launchChromium,
                   checker };
