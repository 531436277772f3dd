// The Backups screen in a real browser: back up from the screen, take one
// more order, restore the archive, and the counter shows the orders as they
// were at the backup. The test starts with a backup of the database as it
// found it and restores that at the end, so the other browser tests see the
// program as they expect it.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { launch } = require('./browser');

const BASE = process.env.ZALEFI_URL || 'http://127.0.0.1:19026/';

let browser;
let page;
let pageErrors;

before(async () => {
  browser = await launch();
  ({ page, pageErrors } = browser);
  await page.goto(BASE);
  await page.waitForSelector('#kpis .kpi');
});

after(async () => {
  if (browser) await browser.close();
});

async function newOrder(customer) {
  const answer = await page.evaluate(async (name) => (await fetch('/api/order', {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ customer_name: name, service_name: 'Duvet wash', unit_price: 800 }),
  })).json(), customer);
  assert.equal(answer.ok, true);
}

async function post(url, body) {
  return page.evaluate(async ([u, b]) => (await fetch(u, {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(b),
  })).json(), [url, body]);
}

async function customers() {
  const state = await page.evaluate(async () => (await fetch('/api/state')).json());
  return state.orders.map((o) => o.customer_name).filter((n) => n.startsWith('Backup ')).sort();
}

test('a backup taken on the screen restores the orders it held', async () => {
  const untouched = await post('/api/zalefi/backup/run-now', { passphrase: 'counter pass' });
  assert.equal(untouched.ok, true);
  // Archive names carry the second they were taken in: the next backup waits
  // for a later second to begin.
  await new Promise((resolve) => { setTimeout(resolve, 1000 - (Date.now() % 1000)); });
  await newOrder('Backup Achieng');
  await newOrder('Backup Baraka');

  await page.evaluate(() => { location.hash = '#backups'; });
  await page.waitForSelector('#view-backups:not([hidden]) #bk-run');
  await page.fill('#bk-passphrase', 'counter pass');
  await page.click('#bk-run');
  await page.waitForSelector('#bk-result.ok');
  assert.match(await page.textContent('#bk-result'), /^Backup saved safely on this device \(zalefi-laundry-pos_\d{8}_\d{6}\.zlfbkp\)\.$/);
  assert.equal(await page.locator('#bk-archives tbody tr').count(), 2);

  await newOrder('Backup Chebet');
  assert.deepEqual(await customers(), ['Backup Achieng', 'Backup Baraka', 'Backup Chebet']);

  await page.click('#bk-archives .bk-restore');
  await page.waitForSelector('#bk-restore-dialog[open]');
  assert.match(await page.textContent('#bk-restore-question'), /^Restore the backup taken \d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\?/);
  await page.fill('#bk-restore-pass', 'counter pass');
  await page.click('#bk-restore-confirm');
  await page.waitForSelector('#toast:not([hidden])');
  assert.match(await page.textContent('#toast'), /restored safely!$/);

  assert.deepEqual(await customers(), ['Backup Achieng', 'Backup Baraka']);
  assert.deepEqual(pageErrors, []);

  const back = await post('/api/zalefi/backup/restore', { filePath: untouched.localPath, passphrase: 'counter pass' });
  assert.equal(back.ok, true);
  assert.deepEqual(await customers(), []);
});
