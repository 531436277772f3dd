// Backups without being asked, in a real browser: on a fresh install every
// screen carries a banner that asks for a backup password (inline, so the
// counter keeps working); the password turns on daily backups and the banner
// goes; a failed backup puts a warning on the dashboard. Screenshots at the
// counter's 1366×768 and a phone's 390×844.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { launch } = require('./browser');

const BASE = process.env.ZALEFI_URL || 'http://127.0.0.1:19026/';
const SHOTS = path.join(__dirname, 'screenshots');
const COUNTER = { width: 1366, height: 768 };
const PHONE = { width: 390, height: 844 };

let browser;
let page;
let pageErrors;

before(async () => {
  fs.mkdirSync(SHOTS, { recursive: true });
  browser = await launch({ viewport: COUNTER });
  ({ page, pageErrors } = browser);
  await page.goto(BASE);
  await page.waitForSelector('#kpis .kpi');
});

after(async () => {
  if (browser) await browser.close();
});

async function getJson(url) {
  return page.evaluate(async (u) => (await fetch(u, { cache: 'no-store' })).json(), url);
}

async function post(url, body) {
  return page.evaluate(async ([u, b]) => (await fetch(u, {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(b),
  })).json(), [url, body]);
}

async function shoot(name) {
  for (const [label, size] of [['1366', COUNTER], ['390', PHONE]]) {
    await page.setViewportSize(size);
    await page.waitForTimeout(100);  // layout settles after the resize
    await page.screenshot({ path: path.join(SHOTS, `${name}-${label}.png`) });
  }
  await page.setViewportSize(COUNTER);
}

test('a fresh install asks for a backup password on every screen until daily backups are on', async () => {
  await page.waitForSelector('#backup-banner:not([hidden]) #backup-setup-form');
  assert.match(await page.textContent('#backup-banner'), /This shop has no backup yet\./);
  await shoot('backup-banner');

  await page.fill('#backup-setup-pass', 'counter pass');
  await page.fill('#backup-setup-again', 'counter pas');
  await page.click('#backup-setup-save');
  assert.equal(await page.textContent('#backup-setup-error'), 'The two passwords differ. Type the same password twice.');

  await page.click('#backup-setup-later');
  await page.evaluate(() => { location.hash = '#tickets'; });
  await page.waitForSelector('#view-tickets:not([hidden])');
  assert.equal(await page.isVisible('#backup-banner'), true);
  assert.equal((await getJson('/api/zalefi/backup/status')).config.enabled, false);

  await page.click('#backup-setup-btn');
  await page.fill('#backup-setup-pass', 'counter pass');
  await page.fill('#backup-setup-again', 'counter pass');
  await page.click('#backup-setup-save');
  await page.waitForSelector('#backup-banner', { state: 'hidden' });
  const { config } = await getJson('/api/zalefi/backup/status');
  assert.equal(config.enabled, true);
  assert.equal(config.interval, 'daily');
  assert.equal(config.passphraseConfigured, true);

  await page.evaluate(() => { location.hash = '#dashboard'; });
  await page.reload();
  await page.waitForSelector('#kpis .kpi');
  await page.waitForTimeout(300);  // the banner's own check has answered
  assert.equal(await page.isVisible('#backup-banner'), false);
  assert.deepEqual(pageErrors, []);
});

test('a failed backup puts a warning on the dashboard', async () => {
  // A good backup first: it also moves the scheduled one a day away, so the
  // scheduler does not mend the failure below while the test looks at it.
  assert.equal((await post('/api/zalefi/backup/run-now', {})).ok, true);
  const failed = await post('/api/zalefi/backup/run-now', { localFolder: '/dev/null/backups' });
  assert.equal(failed.ok, false);
  await page.evaluate(() => { location.hash = '#dashboard'; });
  await page.reload();
  await page.waitForSelector('#backup-warning:not([hidden])');
  assert.match(await page.textContent('#backup-warning'), /The last backup failed: Local folder write failed/);
  await shoot('backup-warning');

  await page.click('#backup-warning-open');
  await page.waitForSelector('#view-backups:not([hidden]) #bk-run');
  assert.deepEqual(pageErrors, []);
});
