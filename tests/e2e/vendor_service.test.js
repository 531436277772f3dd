// A shop with no vendor service configured (the built-in address): the cloud
// sync, remote backup, support and update screens say so plainly, on a
// desktop and on a phone, instead of blaming the shop's internet connection.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { launch } = require('./browser');
const { newHome, startProgram } = require('./program');

const SHOTS = path.join(__dirname, 'screenshots');
const NO_VENDOR = /no Zalefi vendor service is configured for this shop/;

let program;

before(async () => {
  fs.mkdirSync(SHOTS, { recursive: true });
  // No deployment file and no ZALEFI_API_BASE: the built-in vendor address.
  program = await startProgram(newHome('no-vendor'), { env: { ZALEFI_API_BASE: undefined } });
});

after(async () => {
  if (program) await program.stop();
});

async function go(page, view) {
  await page.evaluate((v) => { location.hash = v; }, `#${view}`);
  await page.waitForSelector(`#view-${view}:not([hidden])`);
}

for (const [name, viewport] of [['desktop', { width: 1366, height: 768 }], ['phone', { width: 390, height: 844 }]]) {
  test(`${name}: every vendor screen says no vendor service is configured`, async () => {
    const session = await launch({ viewport });
    const { page } = session;
    try {
      await page.goto(program.url);
      await page.waitForSelector('#kpis .kpi');

      await go(page, 'sync');
      await page.waitForSelector('#sync-no-vendor');
      assert.match(await page.textContent('#sync-no-vendor'), NO_VENDOR);
      await page.fill('#sync-code', 'SHOP7');
      await page.fill('#sync-passkey', 'kitenge');
      await page.click('#sync-now');
      await page.waitForSelector('#sync-error:not([hidden])');
      const error = await page.textContent('#sync-error');
      assert.match(error, NO_VENDOR);
      assert.doesNotMatch(error, /internet/i);
      await page.screenshot({ path: path.join(SHOTS, `${name}-no-vendor-sync.png`), fullPage: true });

      await go(page, 'backups');
      await page.waitForSelector('#bk-no-vendor');
      assert.match(await page.textContent('#bk-no-vendor'), NO_VENDOR);
      await page.locator('#bk-no-vendor').scrollIntoViewIfNeeded();
      await page.screenshot({ path: path.join(SHOTS, `${name}-no-vendor-backups.png`) });

      await go(page, 'support');
      await page.waitForSelector('#support-no-vendor:not([hidden])');
      await page.screenshot({ path: path.join(SHOTS, `${name}-no-vendor-support.png`), fullPage: true });

      await go(page, 'about');
      await page.waitForSelector('#about-update');
      await page.waitForFunction(() => /no Zalefi vendor service/.test(document.getElementById('about-update').textContent));
      await page.screenshot({ path: path.join(SHOTS, `${name}-no-vendor-about.png`), fullPage: true });
      assert.deepEqual(session.pageErrors, []);
    } finally {
      await session.close();
    }
  });
}
