// The README's picture of the page: 200 agents swarming with every overlay on, at 120 ppi, the page's form only.
// usage: node tests/web/screenshot.mjs SITE_FOLDER OUT.png
import {writeFileSync} from 'node:fs';

import {launchBrowser, openPage} from './browser.mjs';
import {serve} from '../../src/web/serve.mjs';

const [site, out] = process.argv.slice(2);
if (!site || !out) {
  console.error('usage: node tests/web/screenshot.mjs SITE_FOLDER OUT.png');
  process.exit(2);
}
const server = await serve(site);
const browser = await launchBrowser();
const {page} = await openPage(browser, `http://127.0.0.1:${server.address().port}/`, 120);
await page.evaluate(() => window.ruziveduz.hold());
await page.click('#Button_Create');
await page.click('#Button_Create');
await page.click('#CheckB_Zellen input');
const canvas = await page.$eval('#ImagePaint', (el) => el.getBoundingClientRect().toJSON());
await page.mouse.move(canvas.left + 320, canvas.top + 240);
await page.evaluate(() => window.ruziveduz.tick(150));
await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
const form = await page.$eval('#ruziveduz-form', (el) => el.getBoundingClientRect().toJSON());
writeFileSync(out, await page.screenshot({clip: {x: form.x, y: form.y, width: form.width, height: form.height}}));
await browser.close();
server.close();
