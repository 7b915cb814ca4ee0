// Debian's chromium, headless, for the page's tests and tick-rate measurement (puppeteer-core, no browser download).
import puppeteer from 'puppeteer-core';
import assert from 'node:assert/strict';
import {mkdtempSync, rmSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join} from 'node:path';

export const chromium = process.env.RUZIVEDUZ_CHROMIUM || '/usr/bin/chromium';

// A fresh profile every time; the flags keep chromium off the network (this machine has none) and allow it
// to run as root.
export async function launchBrowser() {
  const profile = mkdtempSync(join(tmpdir(), 'ruziveduz-chromium-'));
  const browser = await puppeteer.launch({
    executablePath: chromium,
    headless: true,
    userDataDir: profile,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  // The profile goes once the browser has really ended, not merely disconnected.
  const close = browser.close.bind(browser);
  browser.close = async () => {
    await close();
    rmSync(profile, {recursive: true, force: true, maxRetries: 5, retryDelay: 100});
  };
  return browser;
}

// Opens the page as a screen of ppi pixels per inch shows it (device pixel ratio ppi / 96) and waits until
// the program runs. errors collects console errors, uncaught exceptions and failed requests.
export async function openPage(browser, url, ppi) {
  const page = await browser.newPage();
  const errors = [];
  page.on('console', (m) => { if (m.type() === 'error') errors.push(`console: ${m.text()}`); });
  page.on('pageerror', (e) => errors.push(`exception: ${e.message}`));
  page.on('requestfailed', (r) => errors.push(`request failed: ${r.url()} ${r.failure()?.errorText}`));
  page.on('response', (r) => { if (r.status() >= 400) errors.push(`HTTP ${r.status()}: ${r.url()}`); });
  await page.setViewport({width: 1100, height: 1000, deviceScaleFactor: ppi / 96});
  const start = Date.now();
  await page.goto(url);
  await page.waitForSelector('html[data-ready]', {timeout: 30000});
  return {page, errors, loadMs: Date.now() - start};
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Waits until condition() holds, looking every 50 ms; fails the test naming what did not come within ms.
export async function until(condition, what, ms = 20000) {
  for (const end = Date.now() + ms; Date.now() < end; await sleep(50)) {
    if (await condition()) return;
  }
  assert.fail(`timed out waiting for ${what}`);
}
