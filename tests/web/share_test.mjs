// The page's player bar and shared runs in Debian's headless chromium, against ruziveduz-batch: a recording made
// with pause and step, downloaded and shared as a link; the link forms (#play=DATA, ?script=URL) and a recording of
// the window played to the batch tool's frame, pixel for pixel; broken input refused with a message, shown as text.
// usage: node tests/web/share_test.mjs SITE_FOLDER RUZIVEDUZ_BATCH   (tests/web/run.sh installs puppeteer-core)
import {after, before, describe, test} from 'node:test';
import assert from 'node:assert/strict';
import {spawnSync} from 'node:child_process';
import {cpSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {dirname, join} from 'node:path';
import {fileURLToPath} from 'node:url';
import {deflateSync, inflateSync} from 'node:zlib';

import {launchBrowser, openPage, sleep, until} from './browser.mjs';
import {serve} from '../../src/web/serve.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const [site, batchProgram] = process.argv.slice(2);
if (!site || !batchProgram) {
  console.error('usage: node tests/web/share_test.mjs SITE_FOLDER RUZIVEDUZ_BATCH');
  process.exit(2);
}

let browser, server, base, work, served, plainServer, plainBase;

before(async () => {
  work = mkdtempSync(join(tmpdir(), 'ruziveduz-share-test-'));
  // A copy of the page with the scripts that links point at beside it.
  served = join(work, 'site');
  cpSync(site, served, {recursive: true});
  server = await serve(served);
  base = `http://127.0.0.1:${server.address().port}/`;
  // The same folder as a server that knows nothing of cross-origin isolation serves it: the one-thread build.
  plainServer = await serve(served, 0, {isolated: false});
  plainBase = `http://127.0.0.1:${plainServer.address().port}/`;
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  server?.close();
  plainServer?.close();
  if (work) rmSync(work, {recursive: true, force: true});
});


// The batch tool on a script's text: its output and its last frame (a png line is added at the end).
function batch(text, name) {
  const file = join(work, `${name}.txt`), png = join(work, `${name}.png`);
  writeFileSync(file, `${text}png ${png}\n`);
  const run = spawnSync(batchProgram, [file], {encoding: 'utf8'});
  assert.equal(run.status, 0, `ruziveduz-batch failed: ${run.stderr}`);
  return {out: run.stdout, png: readFileSync(png)};
}

// The recording as the Share button makes its link: deflate (zlib's format, as CompressionStream('deflate')
// writes), then base64url.
const linkData = (text) => deflateSync(Buffer.from(text)).toString('base64url');

function repainted(page) {
  return page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
}

// The batch tool's PNG against the canvas's own pixels; returns what differs.
async function compareWithCanvas(page, png) {
  return page.evaluate(async (url) => {
    const image = new Image();
    image.src = url;
    await image.decode();
    const canvas = document.getElementById('ImagePaint');
    const w = canvas.width, h = canvas.height;
    if (image.width !== w || image.height !== h) return {size: [image.width, image.height, w, h]};
    const scratch = new OffscreenCanvas(w, h).getContext('2d');
    scratch.drawImage(image, 0, 0);
    const want = scratch.getImageData(0, 0, w, h).data;
    const got = canvas.getContext('2d').getImageData(0, 0, w, h).data;
    let differing = 0;
    for (let i = 0; i < want.length; i += 4)
      if (want[i] !== got[i] || want[i + 1] !== got[i + 1] || want[i + 2] !== got[i + 2]) differing++;
    return {differing};
  }, 'data:image/png;base64,' + png.toString('base64'));
}

const messages = (page) => page.$eval('#player-messages', (el) => el.textContent);
const output = (page) => page.$eval('#player-output', (el) => el.textContent);

// Opens a link that plays a script and ends paused; waits for its end.
async function playedToTheEnd(url) {
  const opened = await openPage(browser, url, 96);
  await until(async () => (await messages(opened.page)).includes('played to its end'), `the end of ${url}`);
  await repainted(opened.page);
  return opened;
}

async function close({page, errors}) {
  await page.close();
  assert.deepEqual(errors, [], 'console errors on the page');
}

// One step from the bar, waited for.
async function step(page) {
  const before = await page.evaluate(() => window.ruziveduz.ticks());
  await page.click('#player-step');
  await page.waitForFunction((n) => window.ruziveduz.ticks() > n, {timeout: 10000}, before);
}

const commands = (text) => text.split('\n').filter((l) => l && !l.startsWith('#'));

describe('a run recorded in the page', () => {
  let recording, batchRun;

  test('with pause and step it downloads as a script that ruziveduz-batch replays to the same frame', async () => {
    const opened = await openPage(browser, base, 96);
    const {page} = opened;
    const downloads = join(work, 'downloads');
    mkdirSync(downloads);
    const cdp = await page.createCDPSession();
    await cdp.send('Browser.setDownloadBehavior', {behavior: 'allow', downloadPath: downloads});

    for (const id of ['player-pause', 'player-step', 'player-speed', 'player-record', 'player-stop',
      'player-download', 'player-share', 'player-open']) {
      const named = await page.$eval(`#${id}`, (el) => (el.textContent.trim() || el.title || el.getAttribute('aria-label')));
      assert.ok(named, `${id} has a name`);
    }
    await page.click('#player-pause');
    assert.equal(await page.$eval('#player-pause', (el) => el.textContent), 'Play');
    // Recording starts a fresh run, still paused.
    await page.click('#player-record');
    await page.click('#Button_Create');
    await page.click('#Button_Create');
    for (let i = 0; i < 3; i++) await step(page);
    await page.click('#CheckB_Zellen input');
    const canvas = await page.$eval('#ImagePaint', (el) => {
      const b = el.getBoundingClientRect();
      return {x: b.left, y: b.top};
    });
    await page.mouse.move(canvas.x + 300, canvas.y + 200);
    await step(page);
    await step(page);
    // A moment at 30 ticks a second, then paused again and one step more: the keyboard works the bar too.
    await page.select('#player-speed', '30');
    await page.focus('#player-pause');
    await page.keyboard.press('Enter');
    await sleep(400);
    await page.keyboard.press('Enter');
    assert.equal(await page.$eval('#player-pause', (el) => el.textContent), 'Play');
    await step(page);
    await page.click('#player-stop');
    await page.click('#player-download');
    const file = join(downloads, 'ruziveduz-session.txt');
    await until(() => existsSync(file) && readFileSync(file, 'utf8').endsWith('\n'), 'the download');
    recording = readFileSync(file, 'utf8');

    const lines = commands(recording);
    assert.deepEqual(lines.slice(0, 5), ['ppi 96', 'create', 'create', 'tick 3', 'cells on'], recording);
    // The pointer's move goes out with the step after it; the steps, the ticks while going on and the last step
    // follow in one line, as no action came between them.
    assert.equal(lines.length, 7, recording);
    assert.equal(lines[5], 'mouse 300 200');
    const ran = Number(lines[6].split(' ')[1]);
    assert.ok(lines[6].startsWith('tick ') && ran >= 4 && ran <= 2 + 30 + 1, `${lines[6]}: two steps, the ticks at 30 a second, one step`);

    batchRun = batch(recording + 'state\n', 'page-recording');
    await repainted(page);
    assert.deepEqual(await compareWithCanvas(page, batchRun.png), {differing: 0}, 'the paused page against the batch tool');

    // Share link: the same recording, deflated and base64url, after #play=.
    await page.click('#player-share');
    await page.waitForFunction(() => !document.getElementById('player-link').hidden, {timeout: 10000});
    const link = await page.$eval('#player-link', (el) => el.value);
    assert.ok(link.startsWith(base + '#play='), link);
    assert.equal(inflateSync(Buffer.from(link.slice(link.indexOf('=') + 1), 'base64url')).toString(), recording);
    await close(opened);
  });

  test('as #play= and as ?script= it ends on the batch tool\'s frame, and prints the batch tool\'s state', async () => {
    assert.ok(recording, 'made by the test before');
    const linked = await playedToTheEnd(`${base}#play=${linkData(recording)}&paused`);
    assert.deepEqual(await compareWithCanvas(linked.page, batchRun.png), {differing: 0});
    assert.equal(await linked.page.$eval('#player-pause', (el) => el.textContent), 'Play', 'paused at the end');
    await close(linked);

    writeFileSync(join(served, 'recorded.txt'), recording + 'state\n');
    const fetched = await playedToTheEnd(`${base}?script=recorded.txt&paused`);
    assert.deepEqual(await compareWithCanvas(fetched.page, batchRun.png), {differing: 0});
    assert.equal(await output(fetched.page), batchRun.out);
    await close(fetched);
  });
});

test('a recording made in the window with pause and step keys ends in the page on the batch tool\'s frame', async () => {
  const recorded = readFileSync(join(here, 'window_session.txt'), 'utf8');
  assert.ok(recorded.startsWith('# ruziveduz '), 'recorded by the window');
  const expected = batch(recorded, 'window-session');
  writeFileSync(join(served, 'window_session.txt'), recorded);
  const opened = await playedToTheEnd(`${base}?script=window_session.txt&paused`);
  assert.deepEqual(await compareWithCanvas(opened.page, expected.png), {differing: 0});
  await close(opened);
});

test('a script on a crowd that splits every stage ends on the batch tool\'s frame in both builds', async () => {
  const script = 'mouse 300 200\n' + 'create\n'.repeat(50) + 'cells on\ntick 12\nswarming off\nattract-repel\ntick 8\n';
  const expected = batch(script, 'crowd');
  writeFileSync(join(served, 'crowd.txt'), script);
  for (const [address, build] of [[base, 'ruziveduz-threads'], [plainBase, 'ruziveduz']]) {
    const opened = await playedToTheEnd(`${address}?script=crowd.txt&paused`);
    assert.equal(await opened.page.evaluate(() => self.ruziveduzPage.build), build);
    assert.deepEqual(await compareWithCanvas(opened.page, expected.png), {differing: 0}, build);
    await close(opened);
  }
});

test('a script\'s file lines are listed, and made only on the user\'s click; its output and names stay text', async () => {
  writeFileSync(join(served, 'outputs.txt'), 'create\ntick 2\npng <b>frame</b>%03d.png\nvideo run.mp4\ntick 1\n' +
    'video off\ntable counts.csv every 1\nlabels\n');
  const opened = await playedToTheEnd(`${base}?script=outputs.txt&paused`);
  const {page} = opened;
  const listed = await page.$$eval('#player-files li', (items) => items.map((li) => li.firstChild.textContent));
  assert.deepEqual(listed, ['line 3: png <b>frame</b>%03d.png', 'line 4: video run.mp4', 'line 6: video off',
    'line 7: table counts.csv every 1']);
  assert.equal(await page.$$eval('.player b', (els) => els.length), 0, 'nothing from a script becomes HTML');
  assert.equal(await output(page), 'count=100 mouse-radius=50 interakt-radius=40\n');

  const downloads = join(work, 'file-downloads');
  mkdirSync(downloads);
  const cdp = await page.createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', {behavior: 'allow', downloadPath: downloads});
  assert.equal(spawnSync('ls', [downloads], {encoding: 'utf8'}).stdout, '', 'nothing is downloaded before a click');
  await page.click('#player-files li button');
  // The browser keeps the name's safe part; whatever it is, one PNG arrives.
  await until(() => spawnSync('ls', [downloads], {encoding: 'utf8'}).stdout.trim().endsWith('.png'), 'the PNG');
  const name = spawnSync('ls', [downloads], {encoding: 'utf8'}).stdout.trim();
  assert.ok(name.includes('000'), name);
  assert.equal(readFileSync(join(downloads, name)).subarray(1, 4).toString(), 'PNG');
  await close(opened);
});

describe('broken input is refused with a message in the panel', () => {
  const big = 'create\n' + '#'.repeat(16 * 1024 * 1024) + '\n';
  const cases = [
    {what: 'a line that cannot be read', file: ['bad.txt', 'create\nfrobnicate 3\n'], url: '?script=bad.txt',
      says: ['bad.txt:2:', 'nothing was played']},
    {what: 'HTML in a bad line', file: ['html.txt', '<i>oops</i>\n'], url: '?script=html.txt',
      says: ['html.txt:1:', '<i>oops</i>']},
    {what: 'a fetch that fails', url: '?script=missing.txt', says: ['Could not fetch the script', '404']},
    {what: 'a script over 16 MB', file: ['big.txt', big], url: '?script=big.txt', says: ['larger than 16 MB']},
    {what: 'a link that is not base64url', url: '#play=@@@', says: ['could not be decoded']},
    {what: 'a link that is not deflated', url: `#play=${Buffer.from('create\n').toString('base64url')}`,
      says: ['could not be decoded']},
    {what: 'a link that inflates past 16 MB', url: `#play=${linkData(big)}`, says: ['larger than 16 MB']},
  ];
  for (const c of cases) {
    test(c.what, async () => {
      if (c.file) writeFileSync(join(served, c.file[0]), c.file[1]);
      const opened = await openPage(browser, base + c.url, 96);
      const {page} = opened;
      await until(async () => (await messages(page)) !== '', 'a message');
      const said = await messages(page);
      for (const s of c.says) assert.ok(said.includes(s), `"${said}" says ${s}`);
      // Nothing played: the window is live at its start, no agents, no element from the input.
      assert.equal(await page.$eval('#Label2', (el) => el.textContent), '0000', 'the count label as at start-up');
      assert.equal(await page.$$eval('.player i, .player b', (els) => els.length), 0);
      await page.close();
      // The failed fetch is the browser's own console error; nothing else may be.
      const others = opened.errors.filter((e) => !(c.url.includes('missing.txt') && e.includes('404')));
      assert.deepEqual(others, []);
    });
  }

  test('a file over 16 MB from Open', async () => {
    const file = join(work, 'big-open.txt');
    writeFileSync(file, big);
    const opened = await openPage(browser, base, 96);
    const {page} = opened;
    const [chooser] = await Promise.all([page.waitForFileChooser(), page.click('#player-open')]);
    await chooser.accept([file]);
    await until(async () => (await messages(page)).includes('larger than 16 MB'), 'the refusal');
    // A small one plays.
    const small = join(work, 'small.txt');
    writeFileSync(small, 'create\ntick 1\nlabels\n');
    const [again] = await Promise.all([page.waitForFileChooser(), page.click('#player-open')]);
    await again.accept([small]);
    await until(async () => (await output(page)).includes('count=100'), 'the opened script\'s output');
    await close(opened);
  });
});
