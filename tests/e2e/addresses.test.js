// Each screen has an address of its own (#/end-of-day): the menu goes there,
// a reload stays there, and the browser's back and forward buttons walk the
// screens visited. Looked at on the counter's 1366×768 and a phone's 390×844.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { launch } = require('./browser');

const BASE = process.env.ZALEFI_URL || 'http://127.0.0.1:19026/';
const SHOTS = path.join(__dirname, 'screenshots');

const VIEWPORTS = [
  { label: 'counter', viewport: { width: 1366, height: 768 } },
  { label: 'phone', viewport: { width: 390, height: 844 } },
];

// The screen in view: exactly one section shows, and the menu marks its item.
async function assertShown(page, view, address) {
  await page.waitForSelector(`#view-${view}:not([hidden])`);
  const shown = await page.$$eval('section.view:not([hidden])', (nodes) => nodes.map((n) => n.id));
  assert.deepEqual(shown, [`#view-${view}`.slice(1)]);
  assert.equal(await page.getAttribute(`.tabs a[data-view="${view}"]`, 'aria-current'), 'page');
  if (address !== undefined) assert.equal(await page.evaluate(() => location.hash), address);
}

async function openFromMenu(page, view) {
  await page.click(`.tabs a[data-view="${view}"]`);
}

for (const { label, viewport } of VIEWPORTS) {
  test(`${label}: a screen keeps its address through a reload and the back button`, async () => {
    fs.mkdirSync(SHOTS, { recursive: true });
    const browser = await launch({ viewport });
    const { page, pageErrors } = browser;
    try {
      await page.goto(BASE);
      await page.waitForSelector('#kpis .kpi');

      // A screen of the shop services, whose script registers after the counter's.
      await openFromMenu(page, 'cashup');
      await assertShown(page, 'cashup', '#/end-of-day');
      await page.reload();
      await assertShown(page, 'cashup', '#/end-of-day');
      await page.waitForSelector('#cu-kpis .kpi');
      await page.screenshot({ path: path.join(SHOTS, `address-${label}-end-of-day-reloaded.png`) });

      // The menu still leads everywhere after the reload, into history.
      await openFromMenu(page, 'reports');
      await assertShown(page, 'reports', '#/reports');
      await openFromMenu(page, 'cards');
      await assertShown(page, 'cards', '#/measurements');
      await page.goBack();
      await assertShown(page, 'reports', '#/reports');
      await page.goBack();
      await assertShown(page, 'cashup', '#/end-of-day');
      await page.goBack();
      await assertShown(page, 'dashboard', '');
      await page.goForward();
      await assertShown(page, 'cashup', '#/end-of-day');

      // An address typed in, and the short names that links and bookmarks
      // made earlier still use.
      for (const [address, view] of [['#/printers', 'devices'], ['#backups', 'backups'], ['#/no-such-screen', 'dashboard']]) {
        await page.evaluate((a) => { location.hash = a; }, address);
        await assertShown(page, view);
      }
      await page.evaluate(() => { location.hash = '#/new-ticket'; });
      await page.reload();
      await assertShown(page, 'new', '#/new-ticket');
      await page.waitForFunction(() => document.activeElement && document.activeElement.id === 'o-customer');
      await page.screenshot({ path: path.join(SHOTS, `address-${label}-new-ticket-reloaded.png`) });
      assert.deepEqual(pageErrors, []);
    } finally {
      await browser.close();
    }
  });
}
