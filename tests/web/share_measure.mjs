// What sharing a run costs, measured in headless chromium: how long a session fits in a 32 KB #play= link, how soon
// a #play= link of a 60-second session shows its first tick, and the free-running ticks per second at 10,000 agents
// of this page against another build of it (the page before the player bar), side by side in alternating rounds.
// A measuring tool, not a test.
// usage: node tests/web/share_measure.mjs SITE_FOLDER [OTHER_SITE_FOLDER [ROUNDS]]
import {loadavg} from 'node:os';

import {launchBrowser, openPage} from './browser.mjs';
import {serve} from '../../src/web/serve.mjs';

const [site, otherSite, roundsArg] = process.argv.slice(2);
if (!site) {
  console.error('usage: node tests/web/share_measure.mjs SITE_FOLDER [OTHER_SITE_FOLDER [ROUNDS]]');
  process.exit(2);
}
const rounds = Number(roundsArg || 3);
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// A live session as the window records it, seeded: the pointer moves over the drawing area at 60 events a second
// (each move written with the ticks before it, about 50 at 3,000 ticks a second), and every 5 seconds an action.
// "still" leaves the pointer at rest: only the actions and the ticks between them.
function session(seconds, moving, seed = 1) {
  let s = seed;
  const random = (n) => {
    s = (Math.imul(s, 1103515245) + 12345) >>> 0;
    return (s >>> 8) % n;
  };
  const actions = ['create', 'cells on', 'swarming off', 'lines off', 'attract-repel', 'mouse-radius 80',
    'interakt-radius 30', 'swarming on', 'cells off', 'delete'];
  const lines = ['# ruziveduz 1.0.0 session, recorded 2026-12-18 04:00:00 UTC',
    '# replay: ruziveduz-batch FILE, or in the window: ruziveduz --play FILE', 'ppi 120', 'create', 'create'];
  let x = 400, y = 300, pending = 0;
  for (let event = 0; event < seconds * 60; event++) {
    pending += 40 + random(21);
    if (moving) {
      x = Math.max(0, Math.min(799, x + random(17) - 8));
      y = Math.max(0, Math.min(599, y + random(17) - 8));
      lines.push(`tick ${pending}`, `mouse ${x} ${y}`);
      pending = 0;
    }
    if (event % 300 === 299) {
      lines.push(`tick ${pending}`, actions[random(actions.length)]);
      pending = 0;
    }
  }
  if (pending) lines.push(`tick ${pending}`);
  return lines.join('\n') + '\n';
}

const server = await serve(site);
const url = `http://127.0.0.1:${server.address().port}/`;
const other = otherSite ? await serve(otherSite) : null;
const otherUrl = other ? `http://127.0.0.1:${other.address().port}/` : null;
const browser = await launchBrowser();
const loadBefore = loadavg()[0];

// Link lengths, made in the page as the Share button makes them (CompressionStream('deflate'), base64url).
const probe = await openPage(browser, url, 120);
const linkLength = (text) => probe.page.evaluate(async (text, base) => {
  const stream = new Blob([new TextEncoder().encode(text)]).stream().pipeThrough(new CompressionStream('deflate'));
  const bytes = new Uint8Array(await new Response(stream).arrayBuffer());
  let binary = '';
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  return (base + '#play=' + btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '')).length;
}, text, url);
console.log(`load average ${loadBefore.toFixed(2)} before`);
console.log('| session | pointer | script bytes | link characters |');
console.log('|---:|---|---:|---:|');
const fits = {};
for (const moving of [true, false]) {
  for (const seconds of [10, 30, 60, 120, 300, 600]) {
    const text = session(seconds, moving);
    console.log(`| ${seconds} s | ${moving ? 'moving' : 'at rest'} | ${text.length} | ${await linkLength(text)} |`);
  }
  // The longest whole number of seconds whose link stays within 32 KB.
  let lo = 1, hi = 36000;
  while (lo < hi) {
    const mid = Math.ceil((lo + hi) / 2);
    if (await linkLength(session(mid, moving)) <= 32 * 1024) lo = mid;
    else hi = mid - 1;
  }
  fits[moving ? 'moving' : 'at rest'] = lo;
}
console.log(`a 32 KB link holds ${fits.moving} s of a session with the pointer always moving, ` +
  `${fits['at rest']} s with it at rest`);
await probe.page.close();

// From navigation to the first tick of a #play= link of a 60-second session (pointer moving), the browser's cache
// empty each time.
const sixty = session(60, true);
const link = await (async () => {
  const p = await openPage(browser, url, 120);
  const made = await p.page.evaluate(async (text, base) => {
    const stream = new Blob([new TextEncoder().encode(text)]).stream().pipeThrough(new CompressionStream('deflate'));
    const bytes = new Uint8Array(await new Response(stream).arrayBuffer());
    let binary = '';
    for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return base + '#play=' + btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
  }, sixty, url);
  await p.page.close();
  return made;
})();
// The page without a link (and the other page), in alternating turns, for what the program's own start takes.
const firsts = {link: [], plain: [], other: []};
for (let i = 0; i < 5; i++) {
  for (const [kind, address] of [['link', link], ['plain', url], ...(otherUrl ? [['other', otherUrl]] : [])]) {
    const context = await browser.createBrowserContext();
    const page = await context.newPage();
    await page.setViewport({width: 1400, height: 1000, deviceScaleFactor: 1.25});
    await page.goto(address);
    await page.waitForFunction(() => window.ruziveduz && window.ruziveduz.ticks() > 0, {polling: 'raf', timeout: 30000});
    firsts[kind].push(await page.evaluate(() => performance.now()));
    await context.close();
  }
}
const list = (values) => values.map((t) => t.toFixed(0)).join(', ');
console.log(`#play= of a 60-second session (${link.length} characters): first tick ${median(firsts.link).toFixed(0)} ms ` +
  `after navigation (median of ${firsts.link.length}: ${list(firsts.link)}); the page without a link ` +
  `${median(firsts.plain).toFixed(0)} ms (${list(firsts.plain)})` +
  (otherUrl ? `; the other page without a link ${median(firsts.other).toFixed(0)} ms (${list(firsts.other)})` : ''));

// Free-running ticks per second at 10,000 agents, every check box ticked, the pointer at (400, 300), at 120 ppi:
// the loop as the page runs it, with the player bar present and unused.
async function freeRate(address) {
  const opened = await openPage(browser, address, 120);
  const {page} = opened;
  await page.evaluate(() => {
    window.ruziveduz.hold();
    for (let i = 0; i < 100; i++) document.getElementById('Button_Create').click();
    for (const id of ['CheckB_Zellen', 'CheckB_Verbind', 'CheckBox_Verbind']) {
      const box = document.querySelector(`#${id} input`);
      if (!box.checked) box.click();
    }
    const canvas = document.getElementById('ImagePaint');
    const r = canvas.getBoundingClientRect();
    canvas.dispatchEvent(new MouseEvent('mousemove', {
      clientX: r.left + 400 / devicePixelRatio, clientY: r.top + 300 / devicePixelRatio, bubbles: true}));
    window.ruziveduz.tick(300);
    window.ruziveduz.release();
  });
  await new Promise((r) => setTimeout(r, 1000));
  // Ticks per second of wall time, and per second of the main thread's CPU time (steadier on a loaded machine).
  const cdp = await page.createCDPSession();
  await cdp.send('Performance.enable');
  const threadTime = async () =>
    (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'ThreadTime').value;
  const ticks = () => page.evaluate(() => window.ruziveduz.ticks());
  const [n0, c0, t0] = [await ticks(), await threadTime(), Date.now()];
  await new Promise((r) => setTimeout(r, 8000));
  const [n1, c1, t1] = [await ticks(), await threadTime(), Date.now()];
  await page.close();
  return {wall: (n1 - n0) / ((t1 - t0) / 1000), cpu: (n1 - n0) / (c1 - c0)};
}
if (otherUrl) {
  const mine = [], theirs = [];
  // Alternating, so that the machine's changing load falls on both alike.
  for (let round = 0; round < rounds; round++) {
    mine.push(await freeRate(url));
    theirs.push(await freeRate(otherUrl));
  }
  for (const what of ['wall', 'cpu']) {
    const m = median(mine.map((r) => r[what])), t = median(theirs.map((r) => r[what]));
    const all = (rs) => rs.map((r) => r[what].toFixed(1)).join(', ');
    console.log(`free-running ticks per ${what === 'wall' ? 'second' : 'CPU second of the main thread'} at 10,000 ` +
      `agents: this page ${m.toFixed(1)} (${all(mine)}), the other ${t.toFixed(1)} (${all(theirs)}): ` +
      `${(100 * (m / t - 1)).toFixed(1)} %`);
  }
}
console.log(`load average ${loadavg()[0].toFixed(2)} after`);
await browser.close();
server.close();
other?.close();
