// Drives the audience page of a real quillmere-receiver in headless Chromium: no console
// errors, it follows uploads without reloading, letter-boxes at a projector's and a phone's
// size, goes full screen, and steps through earlier pictures.
// Usage: node audience_page_test.cjs RECEIVER CHROMIUM OUTPUT_DIR
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const { STEP_TIMEOUT, startReceiver, makeSlide, upload, waitForShown, launchChromium, checker } =
    require('./page_helpers.cjs');

const [receiverPath, chromiumPath, outDir] = process.argv.slice(2);
const { check, finish } = checker();

function shownName(page) {
  return page.evaluate(() => document.getElementById('latest').getAttribute('src') || '');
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
  await page.waitForFunction((w, h) => innerWidth === w && innerHeight === h,
                             { timeout: STEP_TIMEOUT }, width, height);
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
  const receiver = startReceiver(receiverPath, path.join(scratch, 'shots'));
  let browser = null;
  try {
    const base = await receiver.address;
    browser = await launchChromium(chromiumPath, scratch);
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

finish(main());
