'use strict';
// The receiver tells of each new picture on an event stream. Only while that stream is down
// does the page ask for the list now and then, and it tries the stream again, waiting longer
// each time. The newest picture and its time come with the HTML, so the slide shows before
// this script has arrived.
const POLL_MS = 5000;
const RETRY_FIRST_MS = 1000;
const RETRY_MOST_MS = 15000;
const MOST_SHOTS = 200;
// A horizontal move of this many pixels on the picture is a swipe; less is a tap.
const SWIPE_PX = 40;
const TAP_PX = 10;
const CONTROLS_SHOWN_MS = 4000;
const body = document.body;
const latest = document.getElementById('latest');
const when = document.getElementById('when');
const strip = document.getElementById('strip');
const deck = document.getElementById('deck');
const note = document.getElementById('history-note');
const noteText = document.getElementById('history-text');
const announce = document.getElementById('announce');
const touchOnly = matchMedia('(hover: none) and (pointer: coarse)');

let shots = [];          // newest first: {name, url, thumb, time}
let count = Number(body.dataset.count) || 0;  // how many the receiver stores; the newest is number `count`
let viewing = null;      // the name of an older picture being looked at; null while following
let newerArrived = false;  // whether a picture came while looking back
let shown = latest.dataset.name || null;  // the picture on the stage
let loading = null;      // the picture being loaded for the stage
let offline = false;
let pollTimer = null;
let retryMs = RETRY_FIRST_MS;
let controlsTimer = null;
const buttons = new Map();  // name -> its button in the strip

if (shown !== null) {
  const name = shown;
  shots = [{ name, url: '/shots/' + name, thumb: '/thumbs/' + name,
             time: Number(latest.dataset.time) }];
}

function two(n) { return String(n).padStart(2, '0'); }

function ago(ms) {
  const seconds = Math.max(0, Math.floor(ms / 1000));
  if (seconds < 60) return seconds + ' 秒前';
  if (seconds < 3600) return Math.floor(seconds / 60) + ' 分钟前';
  if (seconds < 86400) return Math.floor(seconds / 3600) + ' 小时前';
  return Math.floor(seconds / 86400) + ' 天前';
}

function clock(shot) {
  const at = new Date(shot.time);
  return two(at.getHours()) + ':' + two(at.getMinutes()) + ':' + two(at.getSeconds());
}

function describe(shot) {
  return clock(shot) + ' · ' + ago(Date.now() - shot.time);
}

function numberOf(name) {
  const at = shots.findIndex(s => s.name === name);
  return at < 0 ? 0 : count - at;
}

function altOf(shot) {
  return '第 ' + numberOf(shot.name) + ' 张画面，' + clock(shot);
}

// The header and the strip's labels, every second, so that "N 秒前" stays true.
function renderLabels() {
  const shot = shots.find(s => s.name === shown);
  let text = shot ? describe(shot) : '';
  if (offline) text = (text ? text + ' · ' : '') + '连接中断，正在重试...';
  when.textContent = text;
  for (const s of shots) {
    const button = buttons.get(s.name);
    if (button) button.title = altOf(s) + ' · ' + ago(Date.now() - s.time);
  }
}

function renderNote() {
  body.classList.toggle('history', viewing !== null);
  if (viewing === null) return;
  if (touchOnly.matches) noteText.textContent = newerArrived ? '有新画面' : '较早的画面';
  else noteText.textContent = newerArrived ? '有更新的画面，已暂停跟随' : '正在看较早的画面，已暂停跟随';
}

// Loads the picture first and swaps it in only when it can be drawn, so nothing flashes.
function show(shot) {
  if (shot.name === shown) {
    latest.alt = altOf(shot);
    return;
  }
  if (shot.name === loading) return;
  loading = shot.name;
  const next = new Image();
  next.fetchPriority = 'high';
  next.src = shot.url;
  next.decode().catch(() => {}).then(() => {
    if (loading !== shot.name) return;
    loading = null;
    latest.src = next.src;
    latest.alt = altOf(shot);
    shown = shot.name;
    body.classList.add('has-picture');
    renderLabels();
  });
}

function markCurrent() {
  const current = viewing ?? (shots.length > 0 ? shots[0].name : null);
  for (const [name, button] of buttons) {
    const isCurrent = name === current;
    button.classList.toggle('current', isCurrent);
    if (isCurrent) button.setAttribute('aria-current', 'true');
    else button.removeAttribute('aria-current');
  }
  const button = buttons.get(current);
  if (button) button.scrollIntoView({ block: 'nearest', inline: 'nearest' });
}

function follow() {
  viewing = null;
  newerArrived = false;
  if (shots.length > 0) show(shots[0]);
  renderNote();
  markCurrent();
}

function view(name) {
  if (shots.length === 0) return;
  if (name === shots[0].name) {
    follow();
    return;
  }
  viewing = name;
  show(shots.find(s => s.name === name));
  renderNote();
  markCurrent();
}

// Older pictures lie to the left in the strip, so ← and a swipe to the right go back in time.
function step(older) {
  if (shots.length === 0) return;
  const at = shots.findIndex(s => s.name === (viewing ?? shots[0].name));
  const next = Math.min(shots.length - 1, Math.max(0, (at < 0 ? 0 : at) + (older ? 1 : -1)));
  view(shots[next].name);
}

function makeButton(shot) {
  const button = document.createElement('button');
  button.type = 'button';
  button.dataset.name = shot.name;
  const img = document.createElement('img');
  img.src = shot.thumb;
  img.width = 136;
  img.height = 80;
  img.loading = 'lazy';
  img.fetchPriority = 'low';
  img.alt = '';
  button.append(img);
  button.addEventListener('click', () => view(shot.name));
  return button;
}

// Oldest at the left, newest at the right before the deck's links. Buttons that stay are not
// moved, so the one with the keyboard focus keeps it.
function renderStrip() {
  const wanted = new Set(shots.map(s => s.name));
  for (const [name, button] of buttons) {
    if (!wanted.has(name)) {
      button.remove();
      buttons.delete(name);
    }
  }
  let after = deck;
  for (const shot of shots) {
    let button = buttons.get(shot.name);
    if (!button) {
      button = makeButton(shot);
      buttons.set(shot.name, button);
    }
    if (button.nextElementSibling !== after) strip.insertBefore(button, after);
    after = button;
  }
  for (const shot of shots) buttons.get(shot.name).setAttribute('aria-label', altOf(shot));
  markCurrent();
}

function render() {
  if (viewing !== null && !shots.some(s => s.name === viewing)) {
    viewing = null;
    newerArrived = false;
  }
  // The stage's picture is asked for before any thumbnail.
  if (viewing === null && shots.length > 0) show(shots[0]);
  else if (viewing !== null) show(shots.find(s => s.name === viewing));
  renderStrip();
  renderNote();
  renderLabels();
}

async function refresh() {
  try {
    const reply = await fetch('shots.json', { cache: 'no-store' });
    const list = await reply.json();
    offline = false;
    // A picture the stream told of while the list was on its way stays.
    const newestListed = list.shots.length > 0 ? list.shots[0].time : 0;
    const told = shots.filter(s => s.time > newestListed &&
                                   !list.shots.some(l => l.name === s.name));
    shots = told.concat(list.shots).slice(0, MOST_SHOTS);
    count = list.count + told.length;
    document.getElementById('upload-address').textContent =
        list.upload + (list.token ? '?token=…（需要令牌，见接收端输出）' : '');
  } catch (error) {
    offline = true;
  }
  render();
}

function told(shot) {
  if (shots.some(s => s.name === shot.name)) return;
  shots = [shot].concat(shots).slice(0, MOST_SHOTS);
  count += 1;
  if (viewing !== null) newerArrived = true;
  announce.textContent = '新画面：第 ' + count + ' 张，' + clock(shot);
  render();
}

function listen() {
  const stream = new EventSource('events');
  stream.addEventListener('open', () => {
    retryMs = RETRY_FIRST_MS;
    if (pollTimer !== null) {
      clearInterval(pollTimer);
      pollTimer = null;
      refresh();  // what came while the stream was down
    }
  });
  stream.addEventListener('shot', event => told(JSON.parse(event.data)));
  stream.addEventListener('error', () => {
    stream.close();
    if (pollTimer === null) {
      pollTimer = setInterval(refresh, POLL_MS);
      refresh();
    }
    setTimeout(listen, retryMs);
    retryMs = Math.min(retryMs * 2, RETRY_MOST_MS);
  });
}

function toggleFullscreen() {
  if (document.fullscreenElement) {
    document.exitFullscreen().catch(() => {});
  } else if (document.documentElement.requestFullscreen) {
    document.documentElement.requestFullscreen().catch(() => {});
  }
}

// On a phone held sideways the header and strip are hidden; a tap shows them for a while.
function showControls() {
  body.classList.add('controls-shown');
  clearTimeout(controlsTimer);
  controlsTimer = setTimeout(() => body.classList.remove('controls-shown'), CONTROLS_SHOWN_MS);
}

let touchStart = null;
const stage = document.getElementById('stage');
stage.addEventListener('touchstart', event => {
  const touch = event.touches[0];
  touchStart = event.touches.length === 1 ? { x: touch.clientX, y: touch.clientY } : null;
}, { passive: true });
stage.addEventListener('touchend', event => {
  if (touchStart === null || event.changedTouches.length === 0) return;
  const touch = event.changedTouches[0];
  const dx = touch.clientX - touchStart.x;
  const dy = touch.clientY - touchStart.y;
  touchStart = null;
  if (Math.abs(dx) >= SWIPE_PX && Math.abs(dx) > 1.5 * Math.abs(dy)) step(dx > 0);
  else if (Math.abs(dx) < TAP_PX && Math.abs(dy) < TAP_PX) showControls();
}, { passive: true });
stage.addEventListener('touchcancel', () => { touchStart = null; }, { passive: true });

document.addEventListener('fullscreenchange', () => {
  body.classList.toggle('fullscreen', document.fullscreenElement !== null);
});
document.getElementById('fullscreen').addEventListener('click', toggleFullscreen);
note.addEventListener('click', follow);
touchOnly.addEventListener('change', renderNote);
document.addEventListener('keydown', event => {
  if (event.ctrlKey || event.altKey || event.metaKey) return;
  if (event.key === 'f' || event.key === 'F') toggleFullscreen();
  else if (event.key === 'ArrowLeft') step(true);
  else if (event.key === 'ArrowRight') step(false);
  else if (event.key === 'Escape' || event.key === 'End') follow();
  else return;
  event.preventDefault();
});

render();
refresh();
listen();
setInterval(renderLabels, 1000);
