// The page's statistics panel in Debian's headless chromium, against ruziveduz-batch: hidden it fetches and draws
// nothing; shown it draws the swarm's curves with uPlot from the site itself; its "Save table" is the batch tool's
// table for the same script, byte for byte, and "Save picture" a PNG of the charts.
// usage: node tests/web/plot_test.mjs SITE_FOLDER RUZIVEDUZ_BATCH   (tests/web/run.sh installs puppeteer-core)
import {after, before, test} from 'node:test';
import assert from 'node:assert/strict';
import {spawnSync} from 'node:child_process';
import {cpSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join} from 'node:path';

import {launchBrowser, openPage, sleep, until as waitUntil} from './browser.mjs';
import {serve} from '../../src/web/serve.mjs';

const [site, batchProgram] = process.argv.slice(2);
if (!site || !batchProgram) {
  console.error('usage: node tests/web/plot_test.mjs SITE_FOLDER RUZIVEDUZ_BATCH');
  process.exit(2);
}

let browser, server, base, work, served;

before(async () => {
  work = mkdtempSync(join(tmpdir(), 'ruziveduz-plot-test-'));
  served = join(work, 'site');
  cpSync(site, served, {recursive: true});
  server = await serve(served);
  base = `http://127.0.0.1:${server.address().port}/`;
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  server?.close();
  if (work) rmSync(work, {recursive: true, force: true});
});

// The charts take longer to come than the page's own answers.
const until = (condition, what, ms = 30000) => waitUntil(condition, what, ms);

// The charts' series colours, in the panel's order.
const colours = ['#1f77b4', '#d62728', '#2ca02c', '#9467bd', '#ff7f0e', '#17becf'];

// Opens the page wide enough for the form, the player and the panel side by side; records what it requests.
async function open(url) {
  const opened = await openPage(browser, url, 96);
  opened.requests = [];
  opened.page.on('request', (r) => opened.requests.push(r.url()));
  await opened.page.setViewport({width: 1700, height: 900, deviceScaleFactor: 1});
  return opened;
}

// For each chart, the pixels of its canvas within a small distance of its series colour (the curve, antialiased).
function curvePixels(page) {
  return page.evaluate((colours) => {
    return [...document.querySelectorAll('#statistics-charts .uplot canvas')].map((canvas, i) => {
      const want = colours[i].match(/[0-9a-f]{2}/g).map((h) => parseInt(h, 16));
      const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
      let count = 0;
      for (let p = 0; p < data.length; p += 4) {
        if (data[p + 3] > 200 && Math.abs(data[p] - want[0]) + Math.abs(data[p + 1] - want[1]) +
          Math.abs(data[p + 2] - want[2]) < 40) count++;
      }
      return count;
    });
  }, colours);
}

const samplesDrawn = (page) => page.$eval('#statistics', (el) => Number(el.dataset.samples || 0));
const status = (page) => page.$eval('#statistics-every', (el) => el.textContent);

async function close({page, errors}) {
  await page.close();
  assert.deepEqual(errors, [], 'console errors on the page');
}

test('shown from the bar, the panel draws six curves that follow the agents created; hidden it draws nothing', async () => {
  const opened = await open(base);
  const {page} = opened;
  // At 60 ticks a second the samples cost little against the time between them: N stays small (at full speed
  // it doubles until they cost a fiftieth of the time).
  await page.select('#player-speed', '60');
  // Hidden, as the page opens: no chart library fetched, no sample taken.
  assert.equal(await page.$eval('#statistics', (el) => el.hidden), true);
  assert.equal(await page.evaluate(() => typeof window.uPlot), 'undefined');
  assert.deepEqual(opened.requests.filter((u) => /uPlot/.test(u)), []);

  await page.click('#player-statistics');
  assert.equal(await page.$eval('#player-statistics', (el) => el.getAttribute('aria-pressed')), 'true');
  await page.waitForFunction(() => document.querySelectorAll('#statistics-charts .uplot').length === 6,
    {timeout: 30000});
  assert.deepEqual(opened.requests.filter((u) => /uPlot/.test(u)).map((u) => u.slice(base.length)).sort(),
    ['uPlot.iife.min.js', 'uPlot.min.css'], 'uPlot comes from the site itself');
  const legends = await page.$$eval('#statistics-charts .u-legend', (els) => els.map((el) => el.textContent));
  for (const [i, name] of ['agents', 'polarisation', 'mean speed', 'mean nearest-neighbour distance', 'groups',
    'occupied cells'].entries()) assert.ok(legends[i].includes(name), `legend ${i}: ${legends[i]}`);

  // Sampled from the tick the panel showed on: a swarm grows over three clicks.
  await page.evaluate(() => document.querySelector('#CheckB_Verbind input').click()); // Swarming
  for (let i = 0; i < 3; i++) {
    await page.click('#Button_Create');
    await sleep(400);
  }
  await until(async () => (await samplesDrawn(page)) >= 20, 'the charts drawn with the samples');
  assert.match(await status(page), /^Sampled every (tick|\d+ ticks) · \d+ samples · tick \d+$/);
  const pixels = await curvePixels(page);
  assert.equal(pixels.length, 6);
  for (const [i, count] of pixels.entries()) assert.ok(count > 50, `chart ${i} draws its curve: ${pixels}`);

  // Hidden again: the charts stay as they were while the ticks go on.
  await page.click('#player-statistics');
  assert.equal(await page.$eval('#statistics', (el) => el.hidden), true);
  const drawnBefore = await samplesDrawn(page);
  const ticksBefore = await page.evaluate(() => window.ruziveduz.ticks());
  await sleep(600);
  assert.ok(await page.evaluate(() => window.ruziveduz.ticks()) > ticksBefore, 'the ticks go on');
  assert.equal(await samplesDrawn(page), drawnBefore, 'no drawing while hidden');
  // Shown once more, they catch up at once with what was sampled meanwhile.
  await page.click('#player-statistics');
  await until(async () => (await samplesDrawn(page)) > drawnBefore, 'the charts caught up');
  await close(opened);
});

test('"Save table" downloads the batch tool\'s table of a played script, "Save picture" the charts as a PNG',
  async () => {
    // Agents none, one and many (the figures that do not exist are empty fields), swarming, the pointer pulling,
    // a delete and a radius changed.
    const script = ['tick 3', 'create', 'delete', 'create', 'tick 2', 'create', 'create', 'swarming on', 'tick 60',
      'mouse 300 200', 'attract-repel', 'interakt-radius 25', 'tick 60', 'delete', 'tick 600', ''].join('\n');
    writeFileSync(join(served, 'plot.txt'), script);
    const opened = await open(`${base}?script=plot.txt&paused&plot`);
    const {page} = opened;
    await until(async () => (await page.$eval('#player-messages', (el) => el.textContent)).includes('played to its end'),
      'the end of the script');
    await until(async () => (await status(page)).endsWith('tick 725'), 'the last tick in the panel');
    const every = Number((await status(page)).match(/every (\d+) ticks/)?.[1] || 1);

    const downloads = join(work, 'downloads');
    mkdirSync(downloads);
    const cdp = await page.createCDPSession();
    await cdp.send('Browser.setDownloadBehavior', {behavior: 'allow', downloadPath: downloads});
    await page.click('#statistics-save-table');
    const table = join(downloads, 'ruziveduz-statistics.csv');
    await until(() => existsSync(table) && readFileSync(table, 'utf8').endsWith('\n'), 'the table');

    const scriptFile = join(work, 'plot.txt');
    writeFileSync(scriptFile, script);
    const run = spawnSync(batchProgram, ['--table', '-', '--every', String(every), scriptFile], {encoding: 'utf8'});
    assert.equal(run.status, 0, `ruziveduz-batch failed: ${run.stderr}`);
    // N doubles while the samples cost more than a fiftieth of the time between them; at full speed some are
    // left all the same.
    assert.ok(run.stdout.split('\n').length >= 5, run.stdout);
    assert.equal(readFileSync(table, 'utf8'), run.stdout, `every ${every}`);

    await page.click('#statistics-save-picture');
    const picture = join(downloads, 'ruziveduz-statistics.png');
    await until(() => existsSync(picture) && readFileSync(picture).length > 1000, 'the picture');
    const png = readFileSync(picture);
    assert.equal(png.subarray(1, 4).toString(), 'PNG');
    // Two charts abreast: wider than two of the panel's canvases.
    const width = png.readUInt32BE(16);
    const canvasWidth = await page.$eval('#statistics-charts .uplot canvas', (el) => el.width);
    assert.ok(width > 2 * canvasWidth, `${width} against ${canvasWidth}`);
    await close(opened);
  });
