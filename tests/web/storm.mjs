// Input storm on the web page: Debian's headless chromium hit for a bounded time by seeded random real input through
// the DevTools protocol (clicks and double clicks on every control, drags in and out of the drawing area, keys with
// the focus on each control, wheel turns, tiny and huge viewports, the error dialog opened and closed) while the page
// runs free with a few thousand agents. It must end with no console error, page error or unhandled rejection, still
// ticking and still answering. The seed is printed first; a failure prints it again with the last events sent.
// usage: node tests/web/storm.mjs SITE_FOLDER   (tests/web/storm.sh installs puppeteer-core first)
// Environment:
//   RUZIVEDUZ_STORM_SECONDS  length of the storm (default 40)
//   RUZIVEDUZ_STORM_SEED     seed of the event sequence (default: a fresh one, printed)
//   RUZIVEDUZ_STORM_SHOT     a PNG file for a screenshot of the page at the end (default: none)
import {launchBrowser, openPage} from './browser.mjs';
import {serve} from '../../src/web/serve.mjs';

const [site] = process.argv.slice(2);
if (!site) {
  console.error('usage: node tests/web/storm.mjs SITE_FOLDER');
  process.exit(2);
}
const seconds = Number(process.env.RUZIVEDUZ_STORM_SECONDS || process.env.RUZIVEDUZ_STORM_DEFAULT_SECONDS || 40);
const seed = process.env.RUZIVEDUZ_STORM_SEED ? Number(process.env.RUZIVEDUZ_STORM_SEED) >>> 0
  : (Date.now() ^ (process.pid << 16)) >>> 0;
if (!(seconds > 0) || Number.isNaN(seed)) {
  console.error('storm: RUZIVEDUZ_STORM_SECONDS must be a positive number and RUZIVEDUZ_STORM_SEED a number');
  process.exit(2);
}
console.log(`web storm: seed ${seed}, ${seconds} s (RUZIVEDUZ_STORM_SEED=${seed} repeats the sequence)`);

// mulberry32: small, and independent of the program's own generator.
let state = seed;
function random() {
  state = (state + 0x6d2b79f5) >>> 0;
  let t = state;
  t = Math.imul(t ^ (t >>> 15), t | 1);
  t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
  return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
}
const between = (lo, hi) => lo + Math.floor(random() * (hi - lo + 1));
const pick = (list) => list[Math.floor(random() * list.length)];
const chance = (p) => random() < p;

// The last events sent, printed when the storm fails.
const recent = [];
const started = Date.now();
let sent = 0;
const kinds = {};
function note(kind, text) {
  sent++;
  kinds[kind] = (kinds[kind] || 0) + 1;
  recent.push(`${((Date.now() - started) / 1000).toFixed(2).padStart(7)} s  #${sent} ${kind}${text}`);
  if (recent.length > 30) recent.shift();
}

// Every step of the storm must come back in time: a page that stops answering fails the storm, not the test's timeout.
function answered(promise, what, ms = 30000) {
  let timer;
  const late = new Promise((_, reject) => { timer = setTimeout(() => reject(new Error(`no answer within ${ms} ms: ${what}`)), ms); });
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}

const ppi = pick([96, 120, 144]);
const dpr = ppi / 96;
const normal = {width: 1100, height: 1000, deviceScaleFactor: dpr};
const server = await serve(site);
const browser = await launchBrowser();
const {page, errors} = await openPage(browser, `http://127.0.0.1:${server.address().port}/`, ppi);
await page.evaluate(() => window.addEventListener('unhandledrejection', (e) => console.error(`unhandled rejection: ${e.reason}`)));

// Where the controls are now (the viewport may have changed), the count label and whether the error dialog is open.
function look() {
  return page.evaluate(() => {
    const box = (el) => { const r = el.getBoundingClientRect(); return {x: r.left, y: r.top, w: r.width, h: r.height}; };
    const targets = [];
    for (const el of document.querySelectorAll('.vcl-control')) {
      if (el.classList.contains('vcl-scrollbar')) {
        targets.push({name: `#${el.id} .less`, ...box(el.querySelector('.less'))});
        targets.push({name: `#${el.id} .more`, ...box(el.querySelector('.more'))});
        targets.push({name: `#${el.id} input`, range: true, ...box(el.querySelector('input'))});
      } else if (el.classList.contains('vcl-checkbox')) {
        targets.push({name: `#${el.id} input`, ...box(el.querySelector('input'))});
        targets.push({name: `#${el.id}`, ...box(el)});
      } else {
        targets.push({name: `#${el.id}`, canvas: el.tagName === 'CANVAS', ...box(el)});
      }
    }
    const dialog = document.querySelector('dialog.vcl-error');
    return {targets, count: Number(document.getElementById('Label2').textContent), dialog: !!dialog && dialog.open,
      vw: innerWidth, vh: innerHeight};
  });
}

const focusable = ['#Button_Create', '#Button_Delete', '#Button2', '#CheckB_Zellen input', '#CheckB_Verbind input',
  '#CheckBox_Verbind input', '#ScrollBar1 input', '#ScrollBarInterakt input'];
const keys = ['Tab', 'Space', 'Enter', 'ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown', 'Home', 'End', 'PageUp',
  'PageDown', 'Escape'];
const buttons = ['left', 'left', 'left', 'right', 'middle'];
const crowd = 3000;

// A point inside a target: anywhere on it, or on a range input's thumb or trough.
function inside(t) {
  return {x: t.x + 1 + random() * Math.max(0, t.w - 2), y: t.y + 1 + random() * Math.max(0, t.h - 2)};
}

async function clickOn(t, extra = '') {
  const p = inside(t);
  const count = chance(0.25) ? 2 : 1;
  const button = pick(buttons);
  note(count === 2 ? 'double click' : 'click', ` ${button} on ${t.name} at ${p.x.toFixed(1)},${p.y.toFixed(1)}${extra}`);
  await page.mouse.click(p.x, p.y, {button, count});
}

// Presses and moves across and beyond the target (out of the drawing area, out of the viewport), then releases.
async function drag(t, seen) {
  const button = pick(buttons);
  let p = inside(t);
  note('drag', ` ${button} from ${t.name} at ${p.x.toFixed(1)},${p.y.toFixed(1)}`);
  await page.mouse.move(p.x, p.y);
  await page.mouse.down({button});
  for (let i = between(1, 8); i > 0; i--) {
    p = chance(0.3) ? {x: between(-40, seen.vw + 40), y: between(-40, seen.vh + 40)}
      : {x: p.x + between(-120, 120), y: p.y + between(-120, 120)};
    await page.mouse.move(p.x, p.y, {steps: between(1, 5)});
  }
  note('release', ` at ${p.x.toFixed(1)},${p.y.toFixed(1)}`);
  await page.mouse.up({button});
}

async function pressKey() {
  const target = pick(focusable);
  const key = pick(keys);
  const shift = key === 'Tab' && chance(0.4);
  note('key', ` ${shift ? 'Shift+' : ''}${key} on ${target}`);
  await page.focus(target).catch(() => {}); // refused while the modal dialog is open
  if (shift) await page.keyboard.down('Shift');
  await page.keyboard.press(key);
  if (shift) await page.keyboard.up('Shift');
}

async function wheel(seen) {
  const x = between(0, seen.vw), y = between(0, seen.vh);
  const deltaY = pick([-1000, -120, -3, 3, 120, 1000]), deltaX = chance(0.2) ? between(-200, 200) : 0;
  note('wheel', ` ${deltaX},${deltaY} at ${x},${y}`);
  await page.mouse.move(x, y);
  await page.mouse.wheel({deltaX, deltaY});
}

async function resize() {
  const size = pick([[1, 1], [between(2, 80), between(2, 80)], [between(300, 1200), between(200, 1000)],
    [between(2500, 4000), between(2000, 3000)], [normal.width, normal.height]]);
  // Now and then another device pixel ratio, as when the window moves to another screen.
  const scale = chance(0.1) ? pick([1, 1.25, 2]) : dpr;
  note('viewport', ` ${size[0]} x ${size[1]} at ratio ${scale}`);
  await page.setViewport({width: size[0], height: size[1], deviceScaleFactor: scale});
}

async function clickNamed(seen, name, extra) {
  const t = seen.targets.find((c) => c.name === name);
  const p = {x: t.x + t.w / 2, y: t.y + t.h / 2};
  note('click', ` left on ${name}${extra}`);
  await page.mouse.click(p.x, p.y);
}

// "Delete 100 Pts" until fewer than a hundred agents are left and once more: the error dialog, closed by its button
// or by Escape. Then "Create Pts" back to a crowd.
async function errorDialog() {
  await page.setViewport(normal);
  note('viewport', ' normal, for the error dialog');
  let seen = await look();
  if (seen.dialog) return closeDialog();
  for (let i = Math.ceil(seen.count / 100) + 1; i > 0 && !seen.dialog; i--) {
    await clickNamed(seen, '#Button_Delete', ` (count ${seen.count})`);
    seen = await look();
  }
  if (!seen.dialog) throw new Error(`"Delete 100 Pts" with ${seen.count} agents showed no error dialog`);
  note('dialog opened', ` (count ${seen.count})`);
  await closeDialog();
  seen = await look();
  for (let i = between(10, crowd / 100); i > 0; i--) await clickNamed(seen, '#Button_Create', '');
}

async function closeDialog() {
  if (chance(0.5)) {
    note('dialog closed', ' by Escape');
    await page.keyboard.press('Escape');
  } else {
    note('dialog closed', ' by its OK button');
    // In a viewport too small to show the button puppeteer may refuse to click it: the storm's limit, not the page's.
    await page.click('dialog.vcl-error button').catch((e) => note('click refused', `: ${e.message}`));
  }
}

// One random event; keeps the crowd between about 1,000 and 6,000 agents.
async function step() {
  const seen = await look();
  if (seen.dialog && chance(0.3)) return closeDialog();
  const button = (name) => seen.targets.find((c) => c.name === name);
  if (!seen.dialog && seen.count > 6000) return clickOn(button('#Button_Delete'), ` (count ${seen.count})`);
  if (!seen.dialog && seen.count < 1000 && chance(0.5)) return clickOn(button('#Button_Create'), ` (count ${seen.count})`);
  const r = random();
  if (r < 0.35) return clickOn(pick(seen.targets));
  if (r < 0.5) return drag(pick([button('#ImagePaint'), button('#ImagePaint'), ...seen.targets.filter((t) => t.range)]), seen);
  if (r < 0.7) return pressKey();
  if (r < 0.8) return wheel(seen);
  if (r < 0.87) {
    const canvas = button('#ImagePaint');
    const p = chance(0.8) ? inside(canvas) : {x: between(0, seen.vw), y: between(0, seen.vh)};
    note('move', ` to ${p.x.toFixed(1)},${p.y.toFixed(1)}`);
    return page.mouse.move(p.x, p.y, {steps: between(1, 10)});
  }
  if (r < 0.95) return resize();
  if (r < 0.98) return errorDialog();
  note('pause', '');
  return new Promise((resolve) => setTimeout(resolve, between(10, 300)));
}

// What the drawing area shows, as a hash of its pixels.
function drawing() {
  return page.evaluate(() => {
    const c = document.getElementById('ImagePaint');
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let h = 2166136261;
    for (let i = 0; i < d.length; i += 3) h = Math.imul(h ^ d[i], 16777619);
    return h >>> 0;
  });
}

let failure = null;
let steps = 0;
try {
  // A crowd of a few thousand agents, then the storm.
  const first = await look();
  for (let i = 0; i < crowd / 100; i++) await clickNamed(first, '#Button_Create', '');
  const deadline = started + seconds * 1000;
  while (Date.now() < deadline) {
    await answered(step(), recent.at(-1) ?? 'the first event');
    steps++;
    if (errors.length) throw new Error('the page reported an error');
  }

  // Afterwards: the dialog closed, the viewport as usual, agents on the page; the ticks must go on and the drawing
  // must change.
  note('end of the storm', ': viewport normal, error dialog closed');
  await page.setViewport(normal);
  let seen = await answered(look(), 'looking at the page after the storm');
  // Messages shown one after another: Escape on each.
  for (let i = 0; i < 10 && seen.dialog; i++) {
    await page.keyboard.press('Escape');
    seen = await look();
  }
  if (seen.dialog) throw new Error('the error dialog does not close');
  if (seen.count < 100) await clickNamed(seen, '#Button_Create', '');
  const ticks = () => page.evaluate(() => window.ruziveduz.ticks());
  const before = await ticks();
  const picture = await drawing();
  await answered(page.waitForFunction((n) => window.ruziveduz.ticks() > n + 20, {timeout: 0}, before),
    'twenty more ticks after the storm', 60000);
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  if (await drawing() === picture) throw new Error('the drawing area did not change over twenty ticks');
  const label = await answered(page.$eval('#Label2', (el) => el.textContent), 'the count label');
  if (!/^\d{4,}$/.test(label)) throw new Error(`the count label reads '${label}'`);
  if (errors.length) throw new Error('the page reported an error');
  if (process.env.RUZIVEDUZ_STORM_SHOT) await page.screenshot({path: process.env.RUZIVEDUZ_STORM_SHOT});
  console.log(`web storm: ${steps} steps (${sent} events) at ${ppi} ppi in ${((Date.now() - started) / 1000).toFixed(1)} s, ` +
    `${await ticks()} ticks, ${label} agents at the end; no error`);
  console.log(`web storm: events ${Object.entries(kinds).map(([k, n]) => `${k} ${n}`).join(', ')}`);
} catch (e) {
  failure = e;
}

await browser.close();
server.close();
if (failure) {
  console.error(`web storm FAILED (seed ${seed}, ${ppi} ppi, after ${steps} steps): ${failure.message}`);
  for (const e of errors) console.error(`  page: ${e}`);
  console.error('last events:');
  for (const line of recent) console.error(`  ${line}`);
  console.error(`repeat with: RUZIVEDUZ_STORM_SEED=${seed} RUZIVEDUZ_STORM_SECONDS=${seconds} node tests/web/storm.mjs ${site}`);
  process.exit(1);
}
console.log(`web storm: seed ${seed} passed`);
