// Watches the audience page in headless Chromium and prints "shown NAME EPOCH_MS" on the first
// frame drawn after each new picture takes the stage; "ready" once the page is up.
// Usage: node audience_latency.cjs PAGE_URL CHROMIUM PROFILE_DIR   (ends on stdin's end)
'use strict';
const puppeteer = require('puppeteer-core');

const [pageUrl, chromiumPath, profile] = process.argv.slice(2);

(async () => {
  const browser = await puppeteer.launch({
    executablePath: chromiumPath,
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--no-proxy-server',
           '--disable-background-networking', `--user-data-dir=${profile}`],
  });
  const page = await browser.newPage();
  await page.exposeFunction('reportShown', (name, at) => console.log(`shown ${name} ${at}`));
  await page.evaluateOnNewDocument(() => {
    addEventListener('DOMContentLoaded', () => {
      const latest = document.getElementById('latest');
      new MutationObserver(() => {
        const name = (latest.getAttribute('src') || '').split('/').pop();
        requestAnimationFrame(() => window.reportShown(name, Date.now()));
      }).observe(latest, { attributes: true, attributeFilter: ['src'] });
    });
  });
  await page.setViewport({ width: 1920, height: 1080 });
  await page.goto(pageUrl, { waitUntil: 'load' });
  console.log('ready');
  process.stdin.resume();
  process.stdin.on('end', async () => {
    await browser.close();
    process.exit(0);
  });
})().catch(error => {
  console.error(error);
  process.exit(1);
});
