// Staff access in a real browser, on a program of its own (turning staff
// access on must not disturb the other browser tests): the owner turns it on
// from the staff screen, a cashier signs in with the keypad and finds the
// settings hidden and refused by the server, the owner signs in and sees them.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { launch } = require('./browser');
const { newHome, startProgram } = require('./program');

const SHOTS = path.join(__dirname, 'screenshots');

let program;
let browser;
let page;
let pageErrors;

before(async () => {
  fs.mkdirSync(SHOTS, { recursive: true });
  program = await startProgram(newHome('staff'));
  browser = await launch();
  ({ page, pageErrors } = browser);
  await page.goto(program.url);
  await page.waitForSelector('#kpis .kpi');
});

after(async () => {
  if (browser) await browser.close();
  if (program) await program.stop();
});

async function signIn(name, pin, { keypad }) {
  await page.waitForSelector('#staff-signin[open]');
  const value = await page.$eval('#staff-signin-user', (s, n) =>
    Array.from(s.options).find((o) => o.textContent.startsWith(n)).value, name);
  await page.selectOption('#staff-signin-user', value);
  if (keypad) {
    await page.screenshot({ path: path.join(SHOTS, 'desktop-staff-signin.png') });
    for (const digit of pin) await page.click(`.staff-keypad [data-key="${digit}"]`);
    await page.click('#staff-signin-submit');
  } else {
    await page.focus('#staff-signin-pin');
    await page.keyboard.type(pin);
    await page.keyboard.press('Enter');
  }
  await page.waitForSelector('#staff-signin', { state: 'hidden' });
  await page.waitForSelector(`#staff-current strong:text-is("${name}")`);
}

test('owner turns staff access on, a cashier is kept out of the settings, the owner is not', async () => {
  const added = await page.evaluate(async () => (await fetch('/api/service', {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ name: 'Suit dry clean', category: 'Dry Cleaning', unit_price: 500 }),
  })).status);
  assert.equal(added, 200);
  await page.reload();
  await page.waitForSelector('#kpis .kpi');
  await page.evaluate(() => { location.hash = '#staff'; });
  await page.waitForSelector('#view-staff:not([hidden]) #staff-enabled');
  await page.fill('[data-pin-for="0"]', '2468');
  await page.click('#staff-add-user');
  const row = page.locator('.staff-user').nth(1);
  await row.locator('input').nth(0).fill('Wanjiru');
  await row.locator('input').nth(1).fill('wanjiru');
  await row.locator('select').selectOption('cashier');
  await row.locator('input[data-pin-for]').fill('1357');
  await page.check('#staff-enabled');
  await page.screenshot({ path: path.join(SHOTS, 'desktop-staff-screen.png'), fullPage: true });
  await page.click('#staff-save');
  await page.waitForSelector('#staff-saved:text("Saved")');
  // Turning it on without a session signs the owner in.
  await page.waitForSelector('#staff-current strong:text-is("Admin / Owner")');

  await page.click('#staff-lock');
  await signIn('Wanjiru', '1357', { keypad: true });
  assert.ok(await page.isHidden('.tabs a[data-view="settings"]'), 'settings are hidden from a cashier');
  assert.ok(await page.isHidden('.tabs a[data-view="staff"]'));
  assert.ok(await page.isVisible('.tabs a[data-view="new"]'));
  await page.evaluate(() => { location.hash = '#settings'; });
  await page.waitForFunction(() => location.hash === '#dashboard');
  await page.screenshot({ path: path.join(SHOTS, 'desktop-staff-cashier.png') });

  // The price list is for owners and managers: a cashier reads it, and the
  // server refuses a change sent anyway.
  await page.evaluate(() => { location.hash = '#services'; });
  await page.waitForSelector('#view-services:not([hidden]) #s-list .srow');
  assert.ok(await page.isHidden('#s-new'), 'no "Add service" for a cashier');
  assert.ok(await page.isHidden('#s-form'));
  assert.ok(await page.isHidden('#s-list .srow button'));
  for (const [name, size] of [['desktop', { width: 1366, height: 768 }], ['mobile', { width: 390, height: 844 }]]) {
    await page.setViewportSize(size);
    await page.screenshot({ path: path.join(SHOTS, `${name}-staff-cashier-services.png`) });
  }
  await page.setViewportSize({ width: 1380, height: 860 });
  const price = await page.evaluate(async () => {
    const res = await fetch('/api/service', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ name: 'Suit dry clean', unit_price: 1, _zlfToken: localStorage.getItem('zalefi.staffToken') }),
    });
    return res.status;
  });
  assert.equal(price, 403);

  const refused = await page.evaluate(async () => {
    const res = await fetch('/api/settings', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ shop_name: 'Taken over', _zlfToken: localStorage.getItem('zalefi.staffToken') }),
    });
    return { status: res.status, body: await res.json() };
  });
  assert.deepEqual(refused, { status: 403, body: { ok: false, rbacDenied: true, error: 'This action is restricted by your administrator.' } });

  await page.click('#staff-lock');
  await signIn('Admin / Owner', '2468', { keypad: false });
  assert.ok(await page.isVisible('.tabs a[data-view="settings"]'));
  await page.evaluate(() => { location.hash = '#settings'; });
  await page.waitForSelector('#view-settings:not([hidden])');

  // The owner sees the price-list permission among each role's permissions.
  await page.evaluate(() => { location.hash = '#staff'; });
  const managerRole = page.locator('details.staff-role', { hasText: 'Branch / Shift Manager' });
  await managerRole.locator('summary').click();
  const priceFlag = managerRole.locator('.staff-flags label:has-text("Change prices") input');
  assert.ok(await priceFlag.isChecked(), 'managers change prices by default');
  const voidFlag = managerRole.locator('.staff-flags label:has-text("Void & re-issue tickets") input');
  assert.ok(await voidFlag.isChecked(), 'managers void and re-issue tickets by default');
  const cashierRole = page.locator('details.staff-role', { hasText: 'Cashier / Front Desk' });
  await cashierRole.locator('summary').click();
  assert.ok(!(await cashierRole.locator('.staff-flags label:has-text("Void & re-issue tickets") input').isChecked()),
    'cashiers do not void tickets');
  for (const [name, size] of [['desktop', { width: 1366, height: 768 }], ['mobile', { width: 390, height: 844 }]]) {
    await page.setViewportSize(size);
    await priceFlag.scrollIntoViewIfNeeded();
    await page.screenshot({ path: path.join(SHOTS, `${name}-staff-price-flag.png`) });
  }
  await page.setViewportSize({ width: 1380, height: 860 });

  const audit = await page.evaluate(async () => {
    const token = encodeURIComponent(localStorage.getItem('zalefi.staffToken'));
    return (await (await fetch(`/api/zalefi/rbac/config?_zlf_tok=${token}`)).json()).auditLog.map((e) => `${e.actor}: ${e.event}`);
  });
  assert.deepEqual(audit.slice(0, 3), ['Admin / Owner: Signed in (admin)', 'Wanjiru: Signed out / locked workstation', 'Wanjiru: Signed in (cashier)']);
  assert.deepEqual(pageErrors, []);
});
