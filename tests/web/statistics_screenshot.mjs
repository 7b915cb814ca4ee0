// The README's picture of the page with its statistics panel: five clicks on "Create Pts" with swarming on, a few
// seconds as fast as the page runs, at 96 ppi.
// usage: node tests/web/statistics_screenshot.mjs SITE_FOLDER OUT.png
import {writeFileSync} from 'node:fs';

import {launchBrowser, openPage} from './browser.mjs';
import {serve} from '../../src/web/serve.mjs';

const [site, out] = process.argv.slice(2);
if (!site || !out) {
  console.error('usage: node tests/web/statistics_screenshot.mjs SITE_FOLDER OUT.png');
  process.exit(2);
}
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const server = await serve(site);
const browser = await launchBrowser();
const {page} = await openPage(browser, `http://127.0.0.1:${server.address().port}/`, 96);
await page.setViewport({width: 1700, height: 720, deviceScaleFactor: 1});
await page.click('#player-statistics');
await page.waitForFunction(() => document.querySelectorAll('#statistics-charts .uplot').length === 6);
await page.evaluate(() => document.querySelector('#CheckB_Verbind input').click()); // Swarming
for (let i = 0; i < 5; i++) {
  await page.click('#Button_Create');
  await sleep(1500);
}
await sleep(3000);
await page.click('#player-pause');
await sleep(500);
const box = await page.$eval('.page', (el) => el.getBoundingClientRect().toJSON());
writeFileSync(out, await page.screenshot({clip: {x: 0, y: 0, width: box.width, height: box.height}}));
await browser.close();
server.close();
