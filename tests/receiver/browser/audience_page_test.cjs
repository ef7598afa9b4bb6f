// Drives the audience page of a real quillmere-receiver in headless Chromium: no console
// errors, it follows uploads without reloading, letter-boxes at a projector's and a phone's
// size, goes full screen, and steps through earlier pictures.
// Usage: node audience_page_test.cjs RECEIVER CHROMIUM OUTPUT_DIR
'use strict';
const { spawn } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const puppeteer = require('puppeteer-core');

const [receiverPath, chromiumPath, outDir] = process.argv.slice(2);
const STEP_TIMEOUT = 10000;
const failures = [];

function check(ok, what) {
  console.log((ok ? 'ok   ' : 'FAIL ') + what);
  if (!ok) failures.push(what);
}

function startReceiver(dataDir) {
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

function shownName(page) {
  return page.evaluate(() => document.getElementById('latest').getAttribute('src') || '');
}

async function waitForShown(page, name) {
  try {
    await page.waitForFunction(
        n => (document.getElementById('latest').getAttribute('src') || '').endsWith('/' + n),
        { timeout: STEP_TIMEOUT }, name);
    return true;
  } catch (error) {
    return false;
  }
}

async function letterbox(page) {
  return page.evaluate(() => {
    const img = document.getElementById('latest');
    const box = img.getBoundingClientRect();
    const scale = Math.min(box.width / img.naturalWidth, box.height / img.naturalHeight);
    const root = document.scrollingElement;
    return {
      viewport: [innerWidth, innerHeight],
      box: [box.left, box.top, box.width, box.height],
      picture: [img.naturalWidth * scale, img.naturalHeight * scale],
      scrolls: root.scrollHeight > innerHeight || root.scrollWidth > innerWidth,
    };
  });
}

async function checkLetterbox(page, width, height) {
  await page.setViewport({ width, height });
  await new Promise(resolve => setTimeout(resolve, 300));
  const m = await letterbox(page);
  const [left, top, boxWidth, boxHeight] = m.box;
  const [pictureWidth, pictureHeight] = m.picture;
  const what = `${width}x${height}`;
  check(!m.scrolls, `${what}: the page does not scroll`);
  check(left >= 0 && top >= 0 && left + boxWidth <= width + 0.5 && top + boxHeight <= height + 0.5,
        `${what}: the picture's box is inside the window ${JSON.stringify(m)}`);
  check(Math.abs(pictureWidth - boxWidth) < 1 || Math.abs(pictureHeight - boxHeight) < 1,
        `${what}: the picture fills its box along one side ${JSON.stringify(m)}`);
  check(boxHeight >= 0.7 * height, `${what}: the latest picture takes most of the height`);
  check(pictureWidth >= 0.95 * Math.min(width, boxHeight * 1270 / 760),
        `${what}: the picture is as large as the window allows`);
}

async function main() {
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'quillmere-page-'));
  const receiver = startReceiver(path.join(scratch, 'shots'));
  let browser = null;
  try {
    const base = await receiver.address;
    browser = await puppeteer.launch({
      executablePath: chromiumPath,
      headless: true,
      args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
             '--disable-background-networking', '--disable-component-update', '--disable-sync',
             '--no-proxy-server', `--user-data-dir=${path.join(scratch, 'profile')}`],
    });
    const page = await browser.newPage();
    const problems = [];
    page.on('console', message => {
      if (message.type() === 'error') problems.push('console: ' + message.text());
    });
    page.on('pageerror', error => problems.push('page error: ' + error.message));
    page.on('requestfailed', request => problems.push('request failed: ' + request.url()));
    page.on('response', response => {
      if (response.status() >= 400) problems.push(`${response.status()} for ${response.url()}`);
    });
    await page.setViewport({ width: 1920, height: 1080 });
    await page.goto(base + '/', { waitUntil: 'load' });

    await page.waitForFunction(() => document.getElementById('upload-address').textContent !== '',
                               { timeout: STEP_TIMEOUT });
    const empty = await page.evaluate(() => document.getElementById('empty').innerText);
    check(empty.includes('等待第一张画面') && empty.includes(base + '/upload'),
          'the empty page says it waits and names the upload address: ' + JSON.stringify(empty));
    check(await page.evaluate(() => getComputedStyle(document.getElementById('latest')).display) ===
              'none', 'no empty picture box is drawn before the first picture');

    await page.evaluate(() => { window.notReloaded = true; });
    const slides = [];
    for (let n = 1; n <= 3; ++n) slides.push(await upload(base, await makeSlide(page, n)));
    check(await waitForShown(page, slides[2]), 'the page shows a new upload by itself');
    check(await page.evaluate(() => window.notReloaded === true), 'without reloading');
    const heading = await page.evaluate(() => document.getElementById('when').textContent);
    check(/^\d{2}:\d{2}:\d{2} · \d+ 秒前$/.test(heading), 'the heading reads like "14:03:27 · 12 秒前": ' +
          JSON.stringify(heading));
    await page.waitForFunction(() => document.querySelectorAll('#strip button').length === 3,
                               { timeout: STEP_TIMEOUT });

    await checkLetterbox(page, 1920, 1080);
    await checkLetterbox(page, 390, 844);
    await page.setViewport({ width: 1920, height: 1080 });

    await page.keyboard.press('f');
    let fullscreen = await page.waitForFunction(() => document.fullscreenElement !== null,
                                                { timeout: STEP_TIMEOUT }).then(() => true, () => false);
    check(fullscreen, 'F enters full screen');
    await page.keyboard.press('f');
    fullscreen = await page.waitForFunction(() => document.fullscreenElement === null,
                                            { timeout: STEP_TIMEOUT }).then(() => true, () => false);
    check(fullscreen, 'F leaves full screen');
    await page.click('#fullscreen');
    fullscreen = await page.waitForFunction(() => document.fullscreenElement !== null,
                                            { timeout: STEP_TIMEOUT }).then(() => true, () => false);
    check(fullscreen, 'the button enters full screen');
    await page.evaluate(() => document.exitFullscreen());

    await page.keyboard.press('ArrowLeft');
    check(await waitForShown(page, slides[1]), '← shows the picture before the latest');
    const noteText = await page.evaluate(() => document.body.classList.contains('history') &&
                                         document.getElementById('history-note').innerText);
    check(typeof noteText === 'string' && noteText.includes('暂停跟随'),
          'the page says it stopped following: ' + JSON.stringify(noteText));
    await page.keyboard.press('ArrowLeft');
    check(await waitForShown(page, slides[0]), '← again goes further back');
    await page.keyboard.press('ArrowRight');
    check(await waitForShown(page, slides[1]), '→ comes forward');

    slides.push(await upload(base, await makeSlide(page, 4)));
    await page.waitForFunction(() => document.querySelectorAll('#strip button').length === 4,
                               { timeout: STEP_TIMEOUT });
    check((await shownName(page)).endsWith(slides[1]), 'a new upload does not take the view away');
    await page.keyboard.press('Escape');
    check(await waitForShown(page, slides[3]), 'Esc goes back to following the latest');

    await page.click(`#strip button[data-name="${slides[0]}"]`);
    check(await waitForShown(page, slides[0]), 'clicking a thumbnail shows it');
    await page.click('#history-note');
    check(await waitForShown(page, slides[3]), 'one click on the note follows the latest again');
    check(!(await page.evaluate(() => document.body.classList.contains('history'))),
          'the note is gone once following');

    await page.screenshot({ path: path.join(outDir, 'audience_page.png') });
    check(problems.length === 0, 'no console errors or failed requests: ' + problems.join('; '));
  } finally {
    if (browser) await browser.close();
    receiver.child.kill('SIGINT');
    fs.rmSync(scratch, { recursive: true, force: true });
  }
}

main().then(() => {
  if (failures.length > 0) {
    console.error(`${failures.length} check(s) failed`);
    process.exit(1);
  }
  console.log('all checks passed');
}, error => {
  console.error('FAIL ' + (error.stack || error));
  process.exit(1);
});
