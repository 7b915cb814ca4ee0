// The web page in Debian's headless chromium, driven through the DevTools protocol: loading, the controls'
// places, the handlers through real input, the error dialog, the free-running ticks, and the drawing area
// against ruziveduz-batch's frames for the same script, pixel for pixel. Served cross-origin isolated the page runs
// its threads build on as many threads as the browser reports cores (and the 120 ppi sequence on one more than
// that, so that a helper is refused); with --not-isolated, the one-thread build.
// usage: node tests/web/page_test.mjs SITE_FOLDER RUZIVEDUZ_BATCH [--not-isolated]
//   (tests/web/run.sh installs puppeteer-core)
import {after, before, describe, test} from 'node:test';
import assert from 'node:assert/strict';
import {spawnSync} from 'node:child_process';
import {existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync} from 'node:fs';
import {createServer} from 'node:http';
import {tmpdir} from 'node:os';
import {dirname, extname, join} from 'node:path';
import {fileURLToPath} from 'node:url';

import {launchBrowser, openPage} from './browser.mjs';
import {serve} from '../../src/web/serve.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const [site, batchProgram, mode] = process.argv.slice(2);
if (!site || !batchProgram || (mode && mode !== '--not-isolated')) {
  console.error('usage: node tests/web/page_test.mjs SITE_FOLDER RUZIVEDUZ_BATCH [--not-isolated]');
  process.exit(2);
}
const isolated = mode !== '--not-isolated';
const layout = JSON.parse(readFileSync(join(here, '../../resources/RuziVeduz.json'), 'utf8'));

// value * ppi / 120, rounded half away from zero: the framework's scaling of the stored layout.
function scaled(value, ppi) {
  return Math.sign(value) * Math.floor((2 * Math.abs(value) * ppi + 120) / 240);
}

let browser, server, base, work, cores;

before(async () => {
  server = await serve(site, 0, {isolated});
  base = `http://127.0.0.1:${server.address().port}/`;
  browser = await launchBrowser();
  work = mkdtempSync(join(tmpdir(), 'ruziveduz-web-test-'));
  const page = await browser.newPage();
  cores = await page.evaluate(() => navigator.hardwareConcurrency);
  await page.close();
});

after(async () => {
  await browser?.close();
  server?.close();
  if (work) rmSync(work, {recursive: true, force: true});
});

// Opens the page at ppi (device pixel ratio ppi / 96) and holds its ticks; every test's page must end
// without a console error. The build and the run's threads are the ones the server's headers and threads ask for.
async function heldPage(ppi, threads = null) {
  const opened = await openPage(browser, base + (threads ? `?threads=${threads}` : ''), ppi);
  const {page} = opened;
  await page.evaluate(() => window.ruziveduz.hold());
  const build = await page.evaluate(() => ({isolated: self.crossOriginIsolated, build: self.ruziveduzPage.build,
    threads: Number(document.documentElement.dataset.threads)}));
  assert.deepEqual(build, isolated ? {isolated, build: 'ruziveduz-threads', threads: threads || cores}
    : {isolated, build: 'ruziveduz', threads: 1});
  return opened;
}

async function close({page, errors}) {
  await page.close();
  assert.deepEqual(errors, [], 'console errors on the page');
}

// Waits until the drawing area has been repainted with the newest frame.
function repainted(page) {
  return page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
}

// Compares a PNG (the batch tool's frame, or a screenshot holding it at [left, top]) with the canvas's own
// pixels; returns what differs.
async function compareWithCanvas(page, png, at = null) {
  return page.evaluate(async (url, at) => {
    const image = new Image();
    image.src = url;
    await image.decode();
    const canvas = document.getElementById('ImagePaint');
    const w = canvas.width, h = canvas.height;
    const [left, top] = at || [0, 0];
    if (at ? image.width < left + w || image.height < top + h : image.width !== w || image.height !== h)
      return {size: [image.width, image.height, w, h]};
    const scratch = new OffscreenCanvas(w, h).getContext('2d');
    scratch.drawImage(image, -left, -top);
    const want = scratch.getImageData(0, 0, w, h).data;
    const got = canvas.getContext('2d').getImageData(0, 0, w, h).data;
    let differing = 0, first = null;
    for (let i = 0; i < want.length; i += 4) {
      if (want[i] !== got[i] || want[i + 1] !== got[i + 1] || want[i + 2] !== got[i + 2]) {
        if (!first) first = {x: (i / 4) % w, y: Math.floor(i / 4 / w), got: [...got.slice(i, i + 3)], want: [...want.slice(i, i + 3)]};
        differing++;
      }
    }
    return {differing, first};
  }, 'data:image/png;base64,' + png.toString('base64'), at);
}

// What the screen shows of the drawing area against the canvas's own pixels: one device pixel to one bitmap pixel.
// The screenshot is of the whole viewport: one clipped to the canvas's box in CSS pixels may be rounded a
// device pixel short.
async function screenAgainstCanvas(page) {
  const at = await page.$eval('#ImagePaint', (el) => {
    const b = el.getBoundingClientRect();
    return [Math.round(b.left * devicePixelRatio), Math.round(b.top * devicePixelRatio)];
  });
  return compareWithCanvas(page, Buffer.from(await page.screenshot({type: 'png'})), at);
}

// The drawing area's box in device pixels, as the browser placed it.
async function deviceBox(page) {
  return page.$eval('#ImagePaint', (el) => {
    const b = el.getBoundingClientRect();
    return [b.left, b.top, b.width, b.height].map((v) => Math.round(v * devicePixelRatio * 1000) / 1000);
  });
}

async function countLabel(page) {
  return page.$eval('#Label2', (el) => el.textContent);
}

// A script for the batch tool and, line by line, the same through the page's controls. Pointer positions are
// device pixels of the drawing area that land on whole CSS pixels at both ratios, so the page reports exactly
// that point. Each check box and scroll bar change shows in the frames after it.
const click = (selector) => (page) => page.click(selector);
const moveTo = (x, y) => (page, canvas) => page.mouse.move(canvas.x + x / canvas.dpr, canvas.y + y / canvas.dpr);
const tick = (n) => (page) => page.evaluate((n) => window.ruziveduz.tick(n), n);
const key = (selector, name) => async (page) => {
  await page.focus(selector);
  await page.keyboard.press(name);
};
const sequence = [
  ['create', click('#Button_Create')],
  ['create', click('#Button_Create')],
  ['mouse 400 300', moveTo(400, 300)],
  ['tick 40', tick(40)],
  ['png'],
  ['cells on', click('#CheckB_Zellen input')],
  ['lines off', click('#CheckBox_Verbind input')],
  ['mouse-radius 200', key('#ScrollBar1 input', 'End')],
  ['interakt-radius 45', async (page) => {
    for (let i = 0; i < 5; i++) await page.click('#ScrollBarInterakt button.more');
    const labels = await page.evaluate(() => ['Label_Radius', 'LabelInterakt'].map((id) => document.getElementById(id).textContent));
    assert.deepEqual(labels, ['200', '45']);
  }],
  ['tick 40', tick(40)],
  ['png'],
  ['swarming off', click('#CheckB_Verbind input')],
  ['attract-repel', click('#Button2')],
  ['mouse 200 100', moveTo(200, 100)],
  ['create', click('#Button_Create')],
  // What "Create Pts" drew shows without a tick.
  ['png'],
  ['tick 30', tick(30)],
  ['png'],
  ['delete', click('#Button_Delete')],
  ['lines on', click('#CheckBox_Verbind input')],
  ['mouse-radius 5', key('#ScrollBar1 input', 'Home')],
  ['tick 20', tick(20)],
  ['png'],
  // A crowd with the widest neighbour radius: long candidate scans, many nearest-neighbour changes.
  ['interakt-radius 200', key('#ScrollBarInterakt input', 'End')],
  ...Array(8).fill(['create', click('#Button_Create')]),
  ['swarming on', click('#CheckB_Verbind input')],
  ['tick 15', tick(15)],
  ['png'],
  // A crowd large enough that every stage of the tick splits over the run's threads.
  ['interakt-radius 40', async (page) => {
    await key('#ScrollBarInterakt input', 'Home')(page);
    for (let i = 0; i < 35; i++) await page.click('#ScrollBarInterakt button.more');
    assert.equal(await page.$eval('#LabelInterakt', (el) => el.textContent), '40');
  }],
  ...Array(40).fill(['create', click('#Button_Create')]),
  ['tick 10', tick(10)],
  ['png'],
];

for (const ppi of [96, 120]) {
  describe(`at ${ppi} ppi`, () => {
    test('the page loads without console errors and shows every control at its scaled place and size', async () => {
      const opened = await heldPage(ppi);
      const {page} = opened;
      const dpr = ppi / 96;
      const found = await page.evaluate(() => {
        const form = document.getElementById('ruziveduz-form').getBoundingClientRect();
        const r = (el) => {
          const b = el.getBoundingClientRect();
          return {left: b.left - form.left, top: b.top - form.top, width: b.width, height: b.height};
        };
        const controls = {};
        for (const el of document.querySelectorAll('.vcl-control')) controls[el.id] = r(el);
        return {form: {width: form.width, height: form.height}, controls, title: document.title};
      });
      assert.equal(found.title, layout.form.caption);
      const near = (css, device, what) =>
        assert.ok(Math.abs(css * dpr - device) < 0.02, `${what}: ${css * dpr} device pixels, expected ${device}`);
      near(found.form.width, scaled(layout.form.clientWidth, ppi), 'form width');
      near(found.form.height, scaled(layout.form.clientHeight, ppi), 'form height');
      const placed = layout.components.filter((c) => c.width !== undefined);
      assert.deepEqual(Object.keys(found.controls).sort(), placed.map((c) => c.name).sort());
      for (const c of placed) {
        for (const side of ['left', 'top', 'width', 'height'])
          near(found.controls[c.name][side], scaled(c[side], ppi), `${c.name} ${side}`);
      }

      // Captions, states and colours as in the window after start-up.
      const shown = await page.evaluate(() => {
        const text = (id) => document.getElementById(id).textContent;
        const checked = (id) => document.querySelector(`#${id} input`).checked;
        const canvas = document.getElementById('ImagePaint');
        return {
          captions: ['Label1', 'Label2', 'Label3', 'Label_Radius', 'Label4', 'LabelInterakt', 'Button_Create',
            'Button_Delete', 'Button2', 'CheckB_Zellen', 'CheckB_Verbind', 'CheckBox_Verbind'].map(text),
          checks: [checked('CheckB_Zellen'), checked('CheckB_Verbind'), checked('CheckBox_Verbind')],
          sliders: ['ScrollBar1', 'ScrollBarInterakt'].map((id) => {
            const s = document.querySelector(`#${id} input`);
            return [Number(s.min), Number(s.max), Number(s.value)];
          }),
          formColour: getComputedStyle(document.getElementById('ruziveduz-form')).backgroundColor,
          labelColour: getComputedStyle(document.getElementById('Label1')).color,
          checkColour: getComputedStyle(document.getElementById('CheckB_Zellen')).color,
          bitmap: [canvas.width, canvas.height],
        };
      });
      assert.deepEqual(shown.captions, ['Anzahl Knotenpunkte:', '0000', 'MausRadius:', '50', 'InteraktionsRadius:',
        '40', 'Create Pts', 'Delete 100 Pts', 'Attract/Repel', 'Zellen markieren', 'Swarming', 'Verbindungen']);
      assert.deepEqual(shown.checks, [false, true, true]);
      assert.deepEqual(shown.sliders, [[5, 200, 50], [5, 200, 40]]);
      assert.equal(shown.formColour, 'rgb(0, 0, 0)');
      assert.equal(shown.labelColour, 'rgb(255, 255, 255)');
      assert.equal(shown.checkColour, 'rgb(255, 255, 255)');
      // The canvas holds the drawing area's bitmap in device pixels.
      const image = layout.components.find((c) => c.name === 'ImagePaint');
      assert.deepEqual(shown.bitmap, [scaled(image.width, ppi), scaled(image.height, ppi)]);
      await close(opened);
    });

    test('a scripted sequence through the controls gives the batch tool\'s frames, pixel for pixel', async () => {
      // The batch tool's frames for the script first, then the same lines through the page's controls.
      const file = join(work, `sequence-${ppi}.txt`);
      const pngs = [];
      writeFileSync(file, sequence.map(([line]) => {
        if (line !== 'png') return line;
        pngs.push(join(work, `batch-${ppi}-${pngs.length}.png`));
        return `png ${pngs.at(-1)}`;
      }).join('\n') + '\n');
      const run = spawnSync(batchProgram, ['--ppi', String(ppi), file], {encoding: 'utf8'});
      assert.equal(run.status, 0, `ruziveduz-batch failed: ${run.stderr}`);
      assert.equal(run.stderr, '');

      // At 120 ppi more threads than the page has workers for: the helpers beyond them are refused, and the page's
      // thread runs their shares.
      const opened = await heldPage(ppi, ppi === 120 ? cores + 1 : null);
      const {page} = opened;
      const canvas = await page.$eval('#ImagePaint', (el) => {
        const b = el.getBoundingClientRect();
        return {x: b.left, y: b.top, width: b.width, height: b.height, dpr: devicePixelRatio};
      });
      let frame = 0;
      for (const [line, action] of sequence) {
        if (line !== 'png') {
          await action(page, canvas);
          continue;
        }
        await repainted(page);
        const batchFrame = readFileSync(pngs[frame]);
        assert.deepEqual(await compareWithCanvas(page, batchFrame), {differing: 0, first: null}, `${line} ${frame}`);
        assert.deepEqual(await screenAgainstCanvas(page), {differing: 0, first: null}, `screen ${frame}`);
        frame++;
      }
      assert.equal(await countLabel(page), '5000');
      await close(opened);
    });
  });
}

describe('on whole device pixels', () => {
  // Ratios at which a length in CSS pixels falls between two device pixels (109/96, 121/96) and the usual ones.
  const script = [['create', click('#Button_Create')], ['create', click('#Button_Create')],
    ['cells on', click('#CheckB_Zellen input')], ['mouse 300 200', moveTo(300, 200)], ['tick 30', tick(30)]];
  for (const ppi of [109, 121, 120, 144, 168]) {
    test(`at ${ppi} ppi the screen shows the batch tool's frame in the drawing area, nothing blended`, async () => {
      const png = join(work, `ratio-${ppi}.png`);
      const file = join(work, `ratio-${ppi}.txt`);
      writeFileSync(file, script.map(([line]) => line).concat(`png ${png}`).join('\n') + '\n');
      const run = spawnSync(batchProgram, ['--ppi', String(ppi), file], {encoding: 'utf8'});
      assert.equal(run.status, 0, `ruziveduz-batch failed: ${run.stderr}`);

      const opened = await heldPage(ppi);
      const {page} = opened;
      const canvas = await page.$eval('#ImagePaint', (el) => ({...el.getBoundingClientRect().toJSON(), dpr: devicePixelRatio}));
      for (const [, action] of script) await action(page, canvas);
      await repainted(page);
      assert.deepEqual(await deviceBox(page), [scaled(10, ppi), scaled(10, ppi), scaled(800, ppi), scaled(600, ppi)]);
      assert.deepEqual(await compareWithCanvas(page, readFileSync(png)), {differing: 0, first: null});
      assert.deepEqual(await screenAgainstCanvas(page), {differing: 0, first: null});
      await close(opened);
    });
  }

  test('a new ratio (zoom, another screen) places the page again, the drawing area still one to one', async () => {
    const opened = await heldPage(120);
    const {page} = opened;
    await page.click('#Button_Create');
    await page.evaluate(() => window.ruziveduz.tick(20));
    await page.setViewport({width: 1100, height: 1000, deviceScaleFactor: 109 / 96});
    // The emulated screen raises no media query change: the next repaint notices the ratio.
    await page.evaluate(() => window.ruziveduz.tick(1));
    await page.waitForFunction(() => devicePixelRatio !== 1.25 &&
      Math.abs(document.getElementById('ImagePaint').getBoundingClientRect().width * devicePixelRatio - 800) < 0.001,
    {timeout: 10000});
    await repainted(page);
    // The layout stays that of 120 ppi, in device pixels: the drawing area and the buttons where they were.
    assert.deepEqual(await deviceBox(page), [10, 10, 800, 600]);
    const button = layout.components.find((c) => c.name === 'Button_Create');
    const placed = await page.$eval('#Button_Create', (el) => {
      const b = el.getBoundingClientRect();
      return [b.left, b.top, b.width, b.height].map((v) => v * devicePixelRatio);
    });
    [button.left, button.top, button.width, button.height].forEach((want, i) =>
      assert.ok(Math.abs(placed[i] - want) < 0.05, `Button_Create: ${placed} device pixels, expected near ${want}`));
    assert.deepEqual(await screenAgainstCanvas(page), {differing: 0, first: null});
    await close(opened);
  });
});

describe('at 120 ppi, free-running', () => {
  test('"Create Pts" makes the count label read 100 while the ticks run', async () => {
    const opened = await openPage(browser, base, 120);
    const {page} = opened;
    await page.click('#Button_Create');
    assert.equal(await countLabel(page), '100');
    await close(opened);
  });

  test('"Delete 100 Pts" at start shows the error dialog; the ticks wait for it and go on after it', async () => {
    const opened = await openPage(browser, base, 120);
    const {page} = opened;
    await page.click('#Button_Delete');
    const dialog = await page.$eval('dialog.vcl-error', (d) => ({
      open: d.open,
      modal: d.matches(':modal'),
      title: d.querySelector('.title').textContent,
      message: d.querySelector('.message').textContent,
    }));
    assert.deepEqual(dialog, {open: true, modal: true, title: 'RuziVeduz', message: 'List count out of bounds (-100)'});
    assert.equal(await countLabel(page), '0000');
    const ticks = () => page.evaluate(() => window.ruziveduz.ticks());
    const before = await ticks();
    await new Promise((r) => setTimeout(r, 300));
    assert.equal(await ticks(), before, 'no tick while the dialog is open');
    await page.click('dialog.vcl-error button');
    await page.waitForFunction((n) => window.ruziveduz.ticks() > n + 10, {timeout: 10000}, before);
    assert.equal(await page.$eval('dialog.vcl-error', (d) => d.open), false);
    await close(opened);
  });

  test('ticks follow one another between repaints, not one per display frame', async () => {
    const opened = await openPage(browser, base, 120);
    const {page} = opened;
    // Ticks between one repaint and the next, over 60 repaints.
    const between = await page.evaluate(() => new Promise((resolve) => {
      const counts = [];
      let last = window.ruziveduz.ticks();
      const onFrame = () => {
        const now = window.ruziveduz.ticks();
        counts.push(now - last);
        last = now;
        if (counts.length < 60) requestAnimationFrame(onFrame);
        else resolve(counts);
      };
      requestAnimationFrame(onFrame);
    }));
    // A loop tied to the display would run one tick a repaint; this one runs as many as fit between them
    // (several, on a machine under load as on an idle one).
    assert.ok(Math.max(...between) >= 3, `ticks between repaints: ${between.join(' ')}`);
    await close(opened);
  });
});

// A server that sends the isolation headers with the page alone: the browser refuses to start the helpers' Web
// Workers from a script without them, so the page must see that before it picks its build, and run on one thread.
describe('isolated without the helpers\' headers', {skip: !isolated && 'the isolated run covers it'}, () => {
  test('a page whose helpers\' script lacks the headers runs the one-thread build instead of waiting', async () => {
    const pageOnly = createServer((req, res) => {
      const path = new URL(req.url, 'http://127.0.0.1').pathname;
      const file = join(site, path === '/' ? 'index.html' : path.slice(1));
      if (!/^\/[\w.-]*$/.test(path) || !existsSync(file)) {
        res.writeHead(404).end();
        return;
      }
      const headers = {'Content-Type': extname(file) === '.wasm' ? 'application/wasm'
        : extname(file) === '.js' ? 'text/javascript' : extname(file) === '.css' ? 'text/css' : 'text/html'};
      if (extname(file) === '.html')
        Object.assign(headers, {'Cross-Origin-Opener-Policy': 'same-origin', 'Cross-Origin-Embedder-Policy': 'require-corp'});
      res.writeHead(200, headers).end(req.method === 'HEAD' ? undefined : readFileSync(file));
    });
    await new Promise((resolve) => pageOnly.listen(0, '127.0.0.1', resolve));
    try {
      const opened = await openPage(browser, `http://127.0.0.1:${pageOnly.address().port}/`, 96);
      const {page} = opened;
      assert.deepEqual(await page.evaluate(() => ({isolated: self.crossOriginIsolated, build: self.ruziveduzPage.build,
        threads: Number(document.documentElement.dataset.threads)})), {isolated: true, build: 'ruziveduz', threads: 1});
      await page.click('#Button_Create');
      assert.equal(await countLabel(page), '100');
      await close(opened);
    } finally {
      pageOnly.close();
    }
  });
});
