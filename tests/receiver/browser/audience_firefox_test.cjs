// The audience page in Firefox ESR through WebDriver BiDi: the slide in the HTML shows, and
// the page follows an upload by itself.
// Usage: node audience_firefox_test.cjs RECEIVER FIREFOX OUTPUT_DIR
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const puppeteer = require('puppeteer-core');
const { startReceiver, makeSlide, upload, waitForShown, checker } = require('./page_helpers.cjs');

const [receiverPath, firefoxPath] = process.argv.slice(2);
const { check, finish } = checker();

async function main() {
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'quillmere-firefox-'));
  const receiver = startReceiver(receiverPath, path.join(scratch, 'shots'));
  let browser = null;
  try {
    const base = await receiver.address;
    browser = await puppeteer.launch({
      browser: 'firefox',
      protocol: 'webDriverBiDi',
      executablePath: firefoxPath,
      headless: true,
      userDataDir: path.join(scratch, 'profile'),
      extraPrefsFirefox: { 'network.proxy.type': 0 },
    });
    console.log('in ' + await browser.version());
    const page = await browser.newPage();
    const errors = [];
    page.on('pageerror', error => errors.push(error.message));
    await page.setViewport({ width: 1280, height: 800 });
    const first = await upload(base, await makeSlide(page, 1));
    await page.goto(base + '/', { waitUntil: 'load' });
    check(await waitForShown(page, first), 'Firefox shows the stored picture');
    const second = await upload(base, await makeSlide(page, 2));
    check(await waitForShown(page, second), 'and follows an upload without reloading');
    const announced = await page.evaluate(() => document.getElementById('announce').textContent);
    check(/^新画面：第 2 张，\d{2}:\d{2}:\d{2}$/.test(announced),
          'its live region tells of it: ' + JSON.stringify(announced));
    check(errors.length === 0, 'no script errors: ' + errors.join('; '));
  } finally {
    if (browser) await browser.close();
    receiver.child.kill('SIGINT');
    fs.rmSync(scratch, { recursive: true, force: true });
  }
}

finish(main());
