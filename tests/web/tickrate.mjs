// Ticks per second of the page in headless chromium against the native program, side by side on the same scenes:
// k clicks on "Create Pts", all three check boxes ticked, the mouse at (400, 300), 300 warm-up ticks, at 120 ppi.
// The page runs as its one-thread build (served without the isolation headers) and as its threads build on 1 thread
// and on as many as the browser reports cores; the native side is ruziveduz-batch on its default threads and, with
// --tick-bench, tick_bench's BM_Tick on 1 and 2 threads (the same scene at 10,000 agents). A measuring tool, not a
// test. usage: node tests/web/tickrate.mjs SITE_FOLDER RUZIVEDUZ_BATCH [ROUNDS] [--tick-bench TICK_BENCH]
import {spawnSync} from 'node:child_process';
import {loadavg} from 'node:os';

import {launchBrowser, openPage} from './browser.mjs';
import {serve} from '../../src/web/serve.mjs';

const args = process.argv.slice(2);
const benchAt = args.indexOf('--tick-bench');
const tickBench = benchAt >= 0 ? args.splice(benchAt, 2)[1] : null;
const [site, batchProgram, roundsArg] = args;
if (!site || !batchProgram || (benchAt >= 0 && !tickBench)) {
  console.error('usage: node tests/web/tickrate.mjs SITE_FOLDER RUZIVEDUZ_BATCH [ROUNDS] [--tick-bench TICK_BENCH]');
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

// tick_bench's BM_Tick at 10,000 agents on 2 threads and on 1: ticks per second of wall time.
function benchRates() {
  const run = spawnSync(tickBench, ['--benchmark_filter=^BM_Tick/agents:10000/mode:[12]/', '--benchmark_format=json'],
    {encoding: 'utf8', maxBuffer: 1 << 24});
  if (run.status !== 0) throw new Error(`tick_bench failed: ${run.stderr}`);
  const rate = (mode) => JSON.parse(run.stdout).benchmarks.find((b) => b.name.startsWith(`BM_Tick/agents:10000/mode:${mode}/`))['ticks/s'];
  return {2: rate(1), 1: rate(2)};
}

// The page's wall time for the measured ticks, and the CPU time of its main thread, where they run (the threads
// build's helpers are not in it).
async function webRate(browser, url, {clicks, ticks}) {
  const opened = await openPage(browser, url, 120);
  if (opened.errors.length) throw new Error(opened.errors.join('\n'));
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

const isolatedServer = await serve(site);
const plainServer = await serve(site, 0, {isolated: false});
const isolatedUrl = `http://127.0.0.1:${isolatedServer.address().port}/`;
const browser = await launchBrowser();
const blank = await browser.newPage();
const cores = await blank.evaluate(() => navigator.hardwareConcurrency);
await blank.close();
const pages = [{name: 'one-thread build', url: `http://127.0.0.1:${plainServer.address().port}/`, threads: 1},
  ...[...new Set([1, cores])].map((threads) =>
    ({name: `threads build, ${threads} thread${threads > 1 ? 's' : ''}`, url: `${isolatedUrl}?threads=${threads}`, threads}))];
const loadBefore = loadavg()[0];
// The page's load: from navigation to the running program, with the browser's cache empty each time.
const loads = pages.map(() => []);
for (let i = 0; i < 5; i++) {
  for (const [k, p] of pages.entries()) {
    const context = await browser.createBrowserContext();
    const opened = await openPage(context, p.url, 120);
    loads[k].push(await opened.page.evaluate(() => window.ruziveduz.startedAt));
    await context.close();
  }
}
const results = scenes.map(() => ({native: [], bench: [], web: pages.map(() => [])}));
// Rounds alternate between all sides, so that the machine's changing load falls on each alike.
for (let round = 0; round < rounds; round++) {
  for (const [i, scene] of scenes.entries()) {
    results[i].native.push(nativeRate(scene));
    if (tickBench && scene.clicks === 100) results[i].bench.push(benchRates());
    for (const [k, p] of pages.entries()) results[i].web[k].push(await webRate(browser, p.url, scene));
  }
}
await browser.close();
isolatedServer.close();
plainServer.close();

console.log(`load average ${loadBefore.toFixed(2)} before, ${loadavg()[0].toFixed(2)} after; ${rounds} rounds, medians; ` +
  `the browser reports ${cores} cores`);
for (const [k, p] of pages.entries())
  console.log(`page load to running program, ${p.name}: ${median(loads[k]).toFixed(0)} ms (median of 5, from ${base(loads[k])})`);
console.log('| agents | native | native ticks/s | page | page ticks/s | page / native | native ticks per CPU s | page ticks per main-thread CPU s |');
console.log('|---:|---|---:|---|---:|---:|---:|---:|');
for (const [i, scene] of scenes.entries()) {
  const r = results[i];
  const nw = median(r.native.map((x) => x.wall)), nc = median(r.native.map((x) => x.cpu));
  for (const [k, p] of pages.entries()) {
    const ww = median(r.web[k].map((x) => x.wall)), wc = median(r.web[k].map((x) => x.cpu));
    // Against tick_bench on the same threads where it ran, else against the batch tool on its default threads.
    const bench = r.bench.length && p.threads <= 2 ? median(r.bench.map((b) => b[p.threads])) : null;
    const [native, rate] = bench ? [`BM_Tick, ${p.threads} thread${p.threads > 1 ? 's' : ''}`, bench] : ['batch', nw];
    console.log(`| ${(scene.clicks * 100).toLocaleString('en')} | ${native} | ${rate.toFixed(0)} | ${p.name} | ` +
      `${ww.toFixed(0)} | ${(ww / rate).toFixed(2)} | ${bench ? '' : nc.toFixed(0)} | ${wc.toFixed(0)} |`);
  }
}
