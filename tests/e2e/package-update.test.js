// A program installed from the Debian package is updated by the package
// manager: when a newer version exists, the banner and the About screen say
// how to install it, with no "Restart to update" button. The info document is
// the one the program serves, with the update part a package-managed program
// gives (the server side of it is covered by the GoogleTest suite).
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { launch } = require('./browser');

const BASE = process.env.ZALEFI_URL || 'http://127.0.0.1:19026/';
const SHOTS = path.join(__dirname, 'screenshots');
const HINT = 'Version 1.3.0 is available. Download its package (zalefi-wash_1.3.0-N_amd64.deb) from '
  + 'https://zalefi.invalid and install it with "sudo apt install ./zalefi-wash_1.3.0-N_amd64.deb"; '
  + 'every ticket and setting is kept.';

let browser;
let page;

before(async () => {
  fs.mkdirSync(SHOTS, { recursive: true });
  browser = await launch({ viewport: { width: 1366, height: 768 } });
  ({ page } = browser);
  await page.route('**/api/zalefi/info', async (route) => {
    const answer = await route.fetch();
    const info = await answer.json();
    info.update = {
      ...info.update, status: 'package_update', latestVersion: '1.3.0', readyToRestart: false, installHint: HINT,
    };
    await route.fulfill({ response: answer, json: info });
  });
  await page.goto(BASE);
});

after(async () => {
  if (browser) await browser.close();
});

for (const [name, viewport] of [['desktop', { width: 1366, height: 768 }], ['phone', { width: 390, height: 844 }]]) {
  test(`the banner and the About screen say how to install the new package (${name})`, async () => {
    await page.setViewportSize(viewport);
    await page.evaluate(() => { location.hash = '#about'; });
    await page.waitForSelector('#update-banner:not([hidden]) .install-hint');
    assert.equal(await page.textContent('#update-banner strong'), 'Update available');
    assert.equal(await page.textContent('#update-banner .install-hint'), HINT);
    assert.equal(await page.$('#update-banner button'), null, 'nothing to restart: the package manager installs it');
    await page.waitForSelector('#about-update');
    assert.equal(await page.textContent('#about-update'), 'A newer version is available: install its package');
    const facts = await page.$$eval('#view-about dt', (nodes) => nodes.map((n) => n.textContent));
    assert.ok(facts.includes('How to update'), facts.join(', '));
    const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
    assert.ok(overflow <= 0, `no sideways scrolling (${overflow}px)`);
    await page.screenshot({ path: path.join(SHOTS, `${name}-package-update.png`), fullPage: false });
  });
}
