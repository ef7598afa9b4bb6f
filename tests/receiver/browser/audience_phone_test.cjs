// The audience page on a phone (390 x 844, touch) in one headless Chromium: the slide is in
// the HTML before any script runs, the strip loads thumbnails, swipes step through the
// pictures, the history banner fits one line and names a tap target, focus and the view stay
// put when a picture arrives, a live region announces it, labels keep counting, landscape
// gives the picture the screen, and the whole deck downloads as a ZIP and a PDF that are
// opened and compared with what was uploaded.
// Usage: node audience_phone_test.cjs RECEIVER CHROMIUM OUTPUT_DIR
'use strict';
const { execFileSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { STEP_TIMEOUT, startReceiver, makeSlide, upload, waitForShown, launchChromium, checker } =
    require('./page_helpers.cjs');

const [receiverPath, chromiumPath, outDir] = process.argv.slice(2);
const { check, finish } = checker();
const SLIDES = 12;
const PHONE = { width: 390, height: 844, deviceScaleFactor: 2, isMobile: true, hasTouch: true };
const PHONE_AGENT = 'Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 ' +
    '(KHTML, like Gecko) Chrome/120.0 Mobile Safari/537.36';
const CLOCK = '\\d{2}:\\d{2}:\\d{2}';

function sleep(ms) {
  return new Promise(resolve => setTimeout(resolve, ms));
}

async function phonePage(browser, javaScript = true) {
  const page = await browser.newPage();
  await page.setJavaScriptEnabled(javaScript);
  await page.setUserAgent(PHONE_AGENT);
  await page.setViewport(PHONE);
  return page;
}

function swipe(page, fromX, toX, y = 400) {
  return (async () => {
    await page.touchscreen.touchStart(fromX, y);
    for (let step = 1; step <= 5; ++step) {
      await page.touchscreen.touchMove(fromX + (toX - fromX) * step / 5, y);
    }
    await page.touchscreen.touchEnd();
  })();
}

// The header's parts as laid out: the banner on one line, the time not cut off.
function headerLayout(page) {
  return page.evaluate(() => {
    const note = document.getElementById('history-note');
    const when = document.getElementById('when');
    const header = document.querySelector('header');
    const lineHeight = parseFloat(getComputedStyle(note).fontSize) * 1.6;
    const box = note.getBoundingClientRect();
    return {
      noteText: note.innerText,
      noteOneLine: box.height <= lineHeight + 8 && note.scrollWidth <= note.clientWidth + 1,
      noteInside: box.right <= innerWidth + 0.5,
      whenWhole: when.clientWidth > 0 && when.scrollWidth <= when.clientWidth + 1,
      whenText: when.textContent,
      headerHeight: header.getBoundingClientRect().height,
    };
  });
}

function currentButton(page) {
  return page.evaluate(() => {
    const button = document.querySelector('#strip button.current');
    return button ? { name: button.dataset.name, x: button.getBoundingClientRect().left } : null;
  });
}

// How far apart two pictures look: the mean difference of their pixels, drawn at one size.
function pictureDistance(page, aBytes, aType, bBytes, bType) {
  return page.evaluate(async (a, aType, b, bType) => {
    const pixels = async (base64, type) => {
      const img = new Image();
      img.src = `data:${type};base64,${base64}`;
      await img.decode();
      const canvas = document.createElement('canvas');
      canvas.width = 1270;
      canvas.height = 760;
      const g = canvas.getContext('2d');
      g.drawImage(img, 0, 0, 1270, 760);
      return g.getImageData(0, 0, 1270, 760).data;
    };
    const [p, q] = [await pixels(a, aType), await pixels(b, bType)];
    let sum = 0;
    for (let i = 0; i < p.length; i += 4) {
      sum += Math.abs(p[i] - q[i]) + Math.abs(p[i + 1] - q[i + 1]) + Math.abs(p[i + 2] - q[i + 2]);
    }
    return sum / (p.length / 4 * 3);
  }, aBytes.toString('base64'), aType, bBytes.toString('base64'), bType);
}

async function checkFirstPaint(browser, base, newest) {
  const page = await phonePage(browser, false);
  await page.goto(base + '/', { waitUntil: 'load' });
  const painted = await page.evaluate(() => {
    const img = document.getElementById('latest');
    return { src: img.getAttribute('src'), alt: img.alt, width: img.naturalWidth,
             shown: getComputedStyle(img).display !== 'none',
             when: document.getElementById('when').textContent };
  });
  check(painted.src.endsWith(newest) && painted.width === 1270 && painted.shown,
        'without any script the newest picture is on screen: ' + JSON.stringify(painted));
  check(new RegExp(`^第 ${SLIDES} 张画面，${CLOCK}$`).test(painted.alt) &&
        new RegExp(`^${CLOCK}$`).test(painted.when), 'with its number and time in the HTML');
  await page.close();
}

// Pictures are compared on `blank`, a page of no origin, so the receiver's page policy does not
// matter to data: addresses.
// The page under the receiver's own policy, which allows only its own files: nothing is refused.
async function checkUnderStrictPolicy(browser, base, newest) {
  const page = await phonePage(browser);
  await page.evaluateOnNewDocument(() => {
    window.refused = [];
    document.addEventListener('securitypolicyviolation',
                              event => window.refused.push(event.violatedDirective));
  });
  const reply = await page.goto(base + '/', { waitUntil: 'load' });
  const policy = reply.headers()['content-security-policy'] || '';
  check(/script-src 'self';/.test(policy) && /style-src 'self';/.test(policy) &&
        /img-src 'self';/.test(policy) && /connect-src 'self';/.test(policy) &&
        /frame-ancestors 'none'/.test(policy) && !/unsafe|sha256-/.test(policy),
        'the page comes with a policy allowing only its own files: ' + policy);
  await page.waitForFunction(() => document.querySelectorAll('#strip button').length > 1,
                             { timeout: STEP_TIMEOUT });
  const refused = await page.evaluate(() => window.refused);
  check(refused.length === 0 && await waitForShown(page, newest),
        'the receiver\'s policy refuses nothing: ' + refused.join(' '));
  await page.close();
}

async function checkDeck(page, blank, base, scratch, slides, bytes) {
  const links = await page.evaluate(() => Array.from(document.querySelectorAll('#deck a'),
                                                     a => [a.textContent, a.href]));
  check(links.length === 2 && links[0][0] === '下载全部画面' && links[0][1] === base + '/deck.zip' &&
        links[1][1] === base + '/deck.pdf', 'the page links the deck: ' + JSON.stringify(links));
  for (const kind of ['zip', 'pdf']) {
    const begun = Date.now();
    const reply = await fetch(links[kind === 'zip' ? 0 : 1][1]);
    const file = path.join(scratch, 'deck.' + kind);
    fs.writeFileSync(file, Buffer.from(await reply.arrayBuffer()));
    console.log(`deck.${kind}: ${fs.statSync(file).size} bytes in ${Date.now() - begun} ms`);
    check(reply.status === 200 && /attachment/.test(reply.headers.get('content-disposition')),
          `the ${kind} comes as a download`);
  }
  const entries = execFileSync('unzip', ['-Z1', path.join(scratch, 'deck.zip')])
      .toString().trim().split('\n');
  const named = (entry, i) => new RegExp(
      `^${String(i + 1).padStart(3, '0')}_\\d{4}-\\d{2}-\\d{2}_\\d{2}-\\d{2}-\\d{2}\\.webp$`).test(entry);
  check(entries.length === slides.length && entries.every(named),
        'the ZIP lists every picture in order, named by number and time: ' + entries.join(' '));
  const same = entries.every((entry, i) => execFileSync(
      'unzip', ['-p', path.join(scratch, 'deck.zip'), entry], { maxBuffer: 1 << 26 })
      .equals(bytes[i]));
  check(same, 'each file in the ZIP is the uploaded picture, byte for byte');

  const info = execFileSync('pdfinfo', [path.join(scratch, 'deck.pdf')]).toString();
  check(new RegExp(`Pages:\\s+${slides.length}\\n`).test(info) &&
        /Page size:\s+1270 x 760 pts/.test(info), 'the PDF has one 1270 x 760 pt page per picture');
  execFileSync('pdfimages', ['-png', path.join(scratch, 'deck.pdf'), path.join(scratch, 'page')]);
  const pages = fs.readdirSync(scratch).filter(n => /^page-\d+\.png$/.test(n)).sort();
  let inOrder = pages.length === slides.length;
  const distances = [];
  for (let i = 0; inOrder && i < pages.length; ++i) {
    const png = fs.readFileSync(path.join(scratch, pages[i]));
    const own = await pictureDistance(blank, png, 'image/png', bytes[i], 'image/webp');
    const other = await pictureDistance(blank, png, 'image/png', bytes[(i + 1) % bytes.length],
                                        'image/webp');
    distances.push([own.toFixed(2), other.toFixed(2)]);
    inOrder = own < 3 && other > 2 * own + 1;
  }
  check(inOrder, 'each PDF page shows its own picture, in upload order: ' +
        JSON.stringify(distances));
}

async function main() {
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'quillmere-phone-'));
  const receiver = startReceiver(receiverPath, path.join(scratch, 'shots'));
  let browser = null;
  try {
    const base = await receiver.address;
    browser = await launchChromium(chromiumPath, scratch);
    const maker = await browser.newPage();
    const slides = [];
    const bytes = [];
    for (let n = 1; n <= SLIDES; ++n) {
      bytes.push(await makeSlide(maker, n));
      slides.push(await upload(base, bytes[n - 1]));
    }

    await checkFirstPaint(browser, base, slides[SLIDES - 1]);
    await checkUnderStrictPolicy(browser, base, slides[SLIDES - 1]);

    const page = await phonePage(browser);
    const problems = [];
    page.on('pageerror', error => problems.push('page error: ' + error.message));
    page.on('console', m => { if (m.type() === 'error') problems.push('console: ' + m.text()); });
    const pictureRequests = [];
    page.on('request', request => {
      const where = new URL(request.url()).pathname;
      if (where.startsWith('/shots/')) pictureRequests.push(where);
    });
    await page.goto(base + '/', { waitUntil: 'load' });
    await page.waitForFunction(n => document.querySelectorAll('#strip button').length === n,
                               { timeout: STEP_TIMEOUT }, SLIDES);
    check(await page.evaluate(() => matchMedia('(hover: none) and (pointer: coarse)').matches),
          'the emulated phone has touch and no hover');

    // Thumbnails.
    await page.evaluate(() => { document.getElementById('strip').scrollLeft = 0; });
    // Time for the strip's lazy thumbnails, and for any full picture it should not ask for.
    await sleep(300);
    const thumbs = await page.evaluate(() => Array.from(
        document.querySelectorAll('#strip img'),
        img => ({ src: new URL(img.src).pathname, lazy: img.loading,
                  width: img.getAttribute('width'), height: img.getAttribute('height') })));
    check(thumbs.every(t => t.src.startsWith('/thumbs/') && t.lazy === 'lazy' &&
                            t.width === '136' && t.height === '80'),
          'the strip shows thumbnails, lazily and with their sizes');
    check(pictureRequests.length === 1 && pictureRequests[0].endsWith(slides[SLIDES - 1]),
          'the phone asks for one full picture only, the newest: ' + pictureRequests.join(' '));
    let ratios = [];
    for (const name of slides) {
      const small = (await (await fetch(`${base}/thumbs/${name}`)).arrayBuffer()).byteLength;
      const whole = (await (await fetch(`${base}/shots/${name}`)).arrayBuffer()).byteLength;
      ratios.push(small / whole);
    }
    check(ratios.every(r => r < 0.2),
          'each thumbnail is under a fifth of its picture: ' + ratios.map(r => r.toFixed(2)));

    // Swipes on the picture.
    await swipe(page, 80, 320);
    check(await waitForShown(page, slides[SLIDES - 2]), 'a swipe to the right shows the older one');
    await swipe(page, 80, 320);
    check(await waitForShown(page, slides[SLIDES - 3]), 'and another goes further back');
    await swipe(page, 320, 80);
    check(await waitForShown(page, slides[SLIDES - 2]), 'a swipe to the left comes forward');
    await swipe(page, 200, 210, 400);
    check(await waitForShown(page, slides[SLIDES - 2]), 'a tap is not a swipe');

    for (const size of [{ width: 390, height: 844 }, { width: 360, height: 740 }]) {
      await page.setViewport({ ...PHONE, ...size });
      await page.waitForFunction(w => innerWidth === w, { timeout: STEP_TIMEOUT }, size.width);
      const layout = await headerLayout(page);
      const what = `${size.width} px`;
      check(layout.noteOneLine && layout.noteInside && layout.headerHeight <= 44,
            `${what}: the history banner stays on one line ${JSON.stringify(layout)}`);
      check(layout.noteText.includes('回到最新') && !layout.noteText.includes('Esc'),
            `${what}: it names the tap target, not a key: ${JSON.stringify(layout.noteText)}`);
      check(layout.whenWhole && new RegExp(`^${CLOCK} · \\d+ 秒前$`).test(layout.whenText),
            `${what}: the time is shown whole: ${JSON.stringify(layout.whenText)}`);
    }
    await page.setViewport(PHONE);

    // A picture arriving while looking back: the view, the focus and the strip stay.
    const looked = slides[5];
    await page.focus(`#strip button[data-name="${looked}"]`);
    await page.keyboard.press('Enter');
    check(await waitForShown(page, looked), 'a chosen thumbnail shows its picture');
    const scrolled = await page.evaluate(() => document.getElementById('strip').scrollLeft);
    bytes.push(await makeSlide(maker, SLIDES + 1));
    slides.push(await upload(base, bytes[SLIDES]));
    await page.waitForFunction(n => document.querySelectorAll('#strip button').length === n,
                               { timeout: STEP_TIMEOUT }, SLIDES + 1);
    await page.waitForFunction(
        n => document.getElementById('announce').textContent.includes(`第 ${n} 张`),
        { timeout: STEP_TIMEOUT }, SLIDES + 1);
    const after = await page.evaluate(() => ({
      shown: document.getElementById('latest').getAttribute('src'),
      alt: document.getElementById('latest').alt,
      focus: document.activeElement.dataset.name || document.activeElement.tagName,
      note: document.getElementById('history-note').innerText,
      announced: document.getElementById('announce').textContent,
      live: document.getElementById('announce').getAttribute('aria-live'),
      scrolled: document.getElementById('strip').scrollLeft,
    }));
    check(after.shown.endsWith(looked), 'the upload leaves the viewer where they were');
    check(after.focus === looked, 'the focus stays on the chosen thumbnail: ' + after.focus);
    check(after.note.includes('有新画面') && after.note.includes('回到最新'),
          'the banner says that a newer picture exists: ' + JSON.stringify(after.note));
    check(Math.abs(after.scrolled - scrolled) < 1, 'the strip does not scroll away');
    check(new RegExp(`^第 6 张画面，${CLOCK}$`).test(after.alt),
          'the alt text names the picture shown: ' + after.alt);
    check(after.live === 'polite' &&
          new RegExp(`^新画面：第 ${SLIDES + 1} 张，${CLOCK}$`).test(after.announced),
          'the live region announces the new picture: ' + JSON.stringify(after.announced));
    await page.tap('#history-note');
    check(await waitForShown(page, slides[SLIDES]), 'tapping the banner follows the newest again');

    // ← goes back in time, and the highlight moves to the left.
    const newest = await currentButton(page);
    await page.keyboard.press('ArrowLeft');
    await page.waitForFunction(
        n => document.querySelector('#strip button.current')?.dataset.name !== n,
        { timeout: STEP_TIMEOUT }, newest && newest.name).catch(() => {});
    const older = await currentButton(page);
    check(older && older.name === slides[SLIDES - 1] && older.x < newest.x,
          '← highlights the older picture, to the left: ' + JSON.stringify([newest, older]));
    await page.keyboard.press('Escape');

    // Labels keep counting.
    const title = () => page.evaluate(() => document.querySelector('#strip button').title);
    const before = await title();
    await page.waitForFunction(t => document.querySelector('#strip button').title !== t,
                               { timeout: 5000 }, before).catch(() => {});
    const later = await title();
    check(/^第 1 张画面，\d{2}:\d{2}:\d{2} · \d+ 秒前$/.test(before) && later !== before,
          'a thumbnail\'s label keeps counting: ' + JSON.stringify([before, later]));

    await page.screenshot({ path: path.join(outDir, 'audience_phone.png') });

    // A phone on its side.
    await page.setViewport({ ...PHONE, width: 844, height: 390 });
    await page.waitForFunction(() => innerWidth === 844, { timeout: STEP_TIMEOUT });
    const landscape = await page.evaluate(() => ({
      picture: document.getElementById('latest').getBoundingClientRect().height,
      header: getComputedStyle(document.querySelector('header')).visibility,
    }));
    check(landscape.picture >= 0.98 * 390 && landscape.header === 'hidden',
          'in landscape the picture takes the whole height: ' + JSON.stringify(landscape));
    await page.touchscreen.tap(422, 200);
    check(await page.waitForFunction(
              () => getComputedStyle(document.querySelector('header')).visibility === 'visible',
              { timeout: STEP_TIMEOUT }).then(() => true, () => false),
          'a tap brings the header back');
    await page.setViewport(PHONE);

    await checkDeck(page, maker, base, scratch, slides, bytes);
    check(problems.length === 0, 'no script errors: ' + problems.join('; '));
  } finally {
    if (browser) await browser.close();
    receiver.child.kill('SIGINT');
    fs.rmSync(scratch, { recursive: true, force: true });
  }
}

finish(main());
