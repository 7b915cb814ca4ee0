// Ticks per second of the page in headless chromium against the native ruziveduz-batch, side by side on the same
// scenes: k clicks on "Create Pts", all three check boxes ticked, the mouse at (400, 300), 300 warm-up ticks, at
// 120 ppi. A measuring tool, not a test. usage: node tests/web/tickrate.mjs SITE_FOLDER RUZIVEDUZ_BATCH [ROUNDS]
import {spawnSync} from 'node:child_process';
import {loadavg} from 'node:os';

import {launchBrowser, openPage} from './browser.mjs';
import {serve} from '../../src/web/serve.mjs';

const [site, batchProgram, roundsArg] = process.argv.slice(2);
if (!site || !batchProgram) {
  console.error('usage: node tests/web/tickrate.mjs SITE_FOLDER RUZIVEDUZ_BATCH [ROUNDS]');
  process.exit(2);
}
const rounds = Number(roundsArg || 3);
const scenes = [{clicks: 10, ticks: 2000}, {clicks: 100, ticks: 300}];
const warmUp = 300;

function sceneScript(clicks, ticks) {
  return [...Array(clicks).fill('create'), 'cells on', 'swarming on', 'lines on', 'mouse 400 300',
    `tick ${warmUp}`, ...(ticks ? [`tick ${ticks}`] : [])].join('\n') + '\n';
}

// The batch tool's wall and CPU time (all its threads) for the measured ticks: a run with them less a run
// without them.
function nativeRate({clicks, ticks}) {
  const time = (script) => {
    const start = process.hrtime.bigint();
    // bash's times: the CPU time its child, the batch tool, took in user and system mode.
    const run = spawnSync('bash', ['-c', '"$0" --ppi 120 - >/dev/null && times', batchProgram], {input: script, encoding: 'utf8'});
    if (run.status !== 0) throw new Error(`ruziveduz-batch failed: ${run.stderr}`);
    const wall = Number(process.hrtime.bigint() - start) / 1e9;
    const [user, system] = run.stdout.trim().split('\n')[1].split(/\s+/).map((t) => {
      const [, m, sec] = t.match(/(\d+)m([\d.]+)s/);
      return Number(m) * 60 + Number(sec);
    });
    return {wall, cpu: user + system};
  };
  const without = time(sceneScript(clicks, 0));
  const withTicks = time(sceneScript(clicks, ticks));
  return {wall: ticks / (withTicks.wall - without.wall), cpu: ticks / (withTicks.cpu - without.cpu)};
}

// The page's wall time for the measured ticks, and the CPU time of its main thread, where they run.
async function webRate(browser, url, {clicks, ticks}) {
  const opened = await openPage(browser, url, 120);
  const cdp = await opened.page.createCDPSession();
  await cdp.send('Performance.enable');
  const threadTime = async () =>
    (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'ThreadTime').value;
  await opened.page.evaluate((clicks, warmUp) => {
    window.ruziveduz.hold();
    for (let i = 0; i < clicks; i++) document.getElementById('Button_Create').click();
    for (const id of ['CheckB_Zellen', 'CheckB_Verbind', 'CheckBox_Verbind']) {
      const box = document.querySelector(`#${id} input`);
      if (!box.checked) box.click();
    }
    const canvas = document.getElementById('ImagePaint');
    const r = canvas.getBoundingClientRect();
    canvas.dispatchEvent(new MouseEvent('mousemove', {
      clientX: r.left + 400 / devicePixelRatio, clientY: r.top + 300 / devicePixelRatio, bubbles: true}));
    window.ruziveduz.tick(warmUp);
  }, clicks, warmUp);
  const cpuBefore = await threadTime();
  const wall = await opened.page.evaluate((ticks) => {
    const start = performance.now();
    window.ruziveduz.tick(ticks);
    return (performance.now() - start) / 1000;
  }, ticks);
  const cpu = (await threadTime()) - cpuBefore;
  await opened.page.close();
  return {wall: ticks / wall, cpu: ticks / cpu};
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const base = (values) => values.map((v) => v.toFixed(0)).join(', ');

const server = await serve(site);
const url = `http://127.0.0.1:${server.address().port}/`;
const browser = await launchBrowser();
const loadBefore = loadavg()[0];
// The page's load: from navigation to the running program, with the browser's cache empty each time.
const loads = [];
for (let i = 0; i < 5; i++) {
  const context = await browser.createBrowserContext();
  const opened = await openPage(context, url, 120);
  loads.push(await opened.page.evaluate(() => window.ruziveduz.startedAt));
  await context.close();
}
const results = scenes.map(() => ({native: [], web: []}));
// Rounds alternate between the two, so that the machine's changing load falls on both alike.
for (let round = 0; round < rounds; round++) {
  for (const [i, scene] of scenes.entries()) {
    results[i].native.push(nativeRate(scene));
    results[i].web.push(await webRate(browser, url, scene));
  }
}
await browser.close();
server.close();

console.log(`load average ${loadBefore.toFixed(2)} before, ${loadavg()[0].toFixed(2)} after; ${rounds} rounds, medians`);
console.log(`page load to running program: ${median(loads).toFixed(0)} ms (median of ${loads.length}, from ${base(loads)})`);
console.log('| agents | native ticks/s | web ticks/s | web / native | native ticks per CPU s | web ticks per CPU s | web / native (CPU) |');
console.log('|---:|---:|---:|---:|---:|---:|---:|');
for (const [i, scene] of scenes.entries()) {
  const pick = (side, what) => median(results[i][side].map((r) => r[what]));
  const [nw, ww, nc, wc] = [pick('native', 'wall'), pick('web', 'wall'), pick('native', 'cpu'), pick('web', 'cpu')];
  console.log(`| ${(scene.clicks * 100).toLocaleString('en')} | ${nw.toFixed(0)} | ${ww.toFixed(0)} | ${(ww / nw).toFixed(2)} | ` +
    `${nc.toFixed(0)} | ${wc.toFixed(0)} | ${(wc / nc).toFixed(2)} |`);
}
