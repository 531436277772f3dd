// With staff access on, handing over a ticket with money owing is the call of
// a role with the settings permission: a cashier who confirms it is refused
// by the program and the screen says so, and the ticket stays where it was;
// the owner's confirmation hands it over with the balance still owing. On a
// program of its own, as turning staff access on would disturb other files.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { launch } = require('./browser');
const { newHome, startProgram } = require('./program');

const SHOTS = path.join(__dirname, 'screenshots');
const LAPTOP = { width: 1366, height: 768 };
const PHONE = { width: 390, height: 844 };

let program;
let browser;
let page;
let pageErrors;

before(async () => {
  fs.mkdirSync(SHOTS, { recursive: true });
  program = await startProgram(newHome('balance-release'));
  browser = await launch({ viewport: LAPTOP });
  ({ page, pageErrors } = browser);
  page.on('dialog', (d) => d.accept());
  await page.goto(program.url);
  await page.waitForSelector('#kpis .kpi');
});

after(async () => {
  if (browser) await browser.close();
  if (program) await program.stop();
});

async function signIn(name, pin) {
  await page.waitForSelector('#staff-signin[open]');
  const value = await page.$eval('#staff-signin-user', (s, n) =>
    Array.from(s.options).find((o) => o.textContent.startsWith(n)).value, name);
  await page.selectOption('#staff-signin-user', value);
  await page.focus('#staff-signin-pin');
  await page.keyboard.type(pin);
  await page.keyboard.press('Enter');
  await page.waitForSelector('#staff-signin', { state: 'hidden' });
  await page.waitForSelector(`#staff-current strong:text-is("${name}")`);
}

async function ticketStatus(ticketNo) {
  return page.evaluate(async (t) => {
    const token = encodeURIComponent(localStorage.getItem('zalefi.staffToken'));
    const answer = await (await fetch(`/api/orders?q=${encodeURIComponent(t)}&_zlf_tok=${token}`)).json();
    return answer.orders.map((o) => [o.status, o.balance_amount])[0];
  }, ticketNo);
}

async function collectWithoutPaying(ticketNo) {
  await page.evaluate(() => { location.hash = '#/tickets'; });
  await page.waitForSelector('#view-tickets:not([hidden])');
  await page.fill('#t-search', ticketNo);
  await page.click(`.tcard[data-ticket="${ticketNo}"]`);
  await page.selectOption('.move-form [name=status]', 'Collected');
  await page.uncheck('.move-form [name=settle_balance]');
  await page.click('.move-form [data-action=move]');
}

test('a cashier cannot hand over a ticket owing money; the owner can, and the balance stays owing', async () => {
  const made = await page.evaluate(async () => (await fetch('/api/order', {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ customer_name: 'Juma Hamisi', service_name: 'Suit dry-clean', category: 'Dry Cleaning', qty: 1, unit_price: 700 }),
  })).json());
  assert.ok(made.ok, made.error);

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
  await page.click('#staff-save');
  await page.waitForSelector('#staff-current strong:text-is("Admin / Owner")');

  await page.click('#staff-lock');
  await signIn('Wanjiru', '1357');
  await collectWithoutPaying(made.ticket_no);
  await page.waitForSelector('.move-form .form-error:not([hidden])');
  assert.match(await page.textContent('.move-form .form-error'), /restricted by your administrator/);
  for (const [viewport, name] of [[LAPTOP, 'laptop'], [PHONE, 'phone']]) {
    await page.setViewportSize(viewport);
    await page.locator('.move-form .form-error').scrollIntoViewIfNeeded();
    await page.screenshot({ path: path.join(SHOTS, `release-refused-cashier-${name}.png`) });
  }
  await page.setViewportSize(LAPTOP);
  assert.deepEqual(await ticketStatus(made.ticket_no), ['Received', 700]);
  await page.keyboard.press('Escape');

  await page.click('#staff-lock');
  await signIn('Admin / Owner', '2468');
  await collectWithoutPaying(made.ticket_no);
  await page.waitForSelector('.detail-head .stage:text("Collected")');
  assert.deepEqual(await ticketStatus(made.ticket_no), ['Collected', 700]);
  const releases = await page.evaluate(async (id) => {
    const token = encodeURIComponent(localStorage.getItem('zalefi.staffToken'));
    return (await (await fetch(`/api/payments?order_id=${id}&_zlf_tok=${token}`)).json()).balance_releases;
  }, made.id);
  assert.deepEqual(releases.map((r) => [r.balance, r.released_by]), [[700, 'Admin / Owner']], 'who let it go is recorded');
  assert.deepEqual(pageErrors, []);
});
