// The counter with staff access on, on a program of its own: the cash-up
// slip reaches the owner (it is fetched with the session), the sign-in sheet
// starts on the last person who signed in on this device, and the staff
// screen's audit log and chip can be read and reached by keyboard.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { launch } = require('./browser');
const { contrast, paintedColours } = require('./colours');
const { newHome, startProgram } = require('./program');

const SHOTS = path.join(__dirname, 'screenshots');
const SIZES = [['desktop', { width: 1366, height: 768 }], ['mobile', { width: 390, height: 844 }]];
const OWNER = { name: 'Admin / Owner', pin: '2468' };
const CASHIER = { name: 'Wanjiru', pin: '1357' };

let program;
let browser;
let page;
let pageErrors;
let cashierId;

async function post(route, body) {
  const res = await fetch(new URL(route, program.url), {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body),
  });
  const data = await res.json();
  assert.ok(res.ok && data.ok !== false, `${route}: ${res.status} ${data.error}`);
  return data;
}

// Both sizes, with what the test is about (a locator) scrolled into view.
async function shoot(name, subject) {
  for (const [size, viewport] of SIZES) {
    await page.setViewportSize(viewport);
    if (subject) await subject.scrollIntoViewIfNeeded();
    await page.screenshot({ path: path.join(SHOTS, `${size}-${name}.png`) });
  }
  await page.setViewportSize(SIZES[0][1]);
}

// Picks the person on the open sheet, types the PIN and signs in.
async function signIn(person) {
  await page.waitForSelector('#staff-signin[open]');
  const value = await page.$eval('#staff-signin-user', (s, n) =>
    Array.from(s.options).find((o) => o.textContent.startsWith(n)).value, person.name);
  await page.selectOption('#staff-signin-user', value);
  await page.fill('#staff-signin-pin', person.pin);
  await page.click('#staff-signin-submit');
  await page.waitForSelector('#staff-signin', { state: 'hidden' });
  await page.waitForSelector(`#staff-current strong:text-is("${person.name}")`);
}

// A page loaded without a session opens the sheet itself as soon as its
// first request (the shop's data) is refused for want of one.
async function loadAndOpenSheet(load) {
  await load();
  await page.waitForSelector('#staff-signin[open]');
}

async function sheetStartsOn() {
  await page.waitForSelector('#staff-signin[open]');
  return page.$eval('#staff-signin-user', (s) => s.selectedOptions[0].textContent);
}

before(async () => {
  fs.mkdirSync(SHOTS, { recursive: true });
  program = await startProgram(newHome('staff-counter'));
  // A paid ticket for the day's slip, then staff access on: the owner with a
  // PIN and a cashier.
  await post('/api/order', { customer_name: 'Achieng Otieno', customer_phone: '0722 345 678', service_name: 'Suit dry clean',
    category: 'Dry Cleaning', qty: 1, unit_price: 3850, paid_amount: 3850, payment_method: 'Cash' });
  const config = await (await fetch(new URL('/api/zalefi/rbac/config', program.url))).json();
  const users = config.users.map((u, i) => (i === 0 ? { ...u, pin: OWNER.pin } : u));
  users.push({ name: CASHIER.name, username: 'wanjiru', roleId: 'cashier', active: true, useCustomPermissions: false, pin: CASHIER.pin });
  const saved = await post('/api/zalefi/rbac/save', {
    token: '', adminPin: '', enabled: true, requireLoginOnStart: false, autoLockMinutes: 0, roles: config.roles, users,
  });
  cashierId = saved.users.find((u) => u.name === CASHIER.name).id;

  browser = await launch({ viewport: SIZES[0][1] });
  ({ page, pageErrors } = browser);
  await loadAndOpenSheet(() => page.goto(program.url));
  await signIn(OWNER);
});

after(async () => {
  if (browser) await browser.close();
  if (program) await program.stop();
});

test('the owner sees and prints the cash-up slip with staff access on', async () => {
  await page.evaluate(() => { location.hash = '#cashup'; });
  const slip = page.frameLocator('#cu-slip').locator('.slip[data-paper="80"]');
  await slip.waitFor();
  const text = await slip.innerText();
  assert.match(text, /END OF DAY CASH-UP/);
  assert.match(text, /KES 3,850\.00/);
  assert.ok(await page.isHidden('#cu-slip-error'));

  // "Print slip" prints the page shown, the one fetched with the session.
  await page.selectOption('#cu-paper', 'a4');
  await page.frameLocator('#cu-slip').locator('.slip[data-paper="a4"]').waitFor();
  await page.evaluate(() => {
    const view = document.querySelector('#cu-slip').contentWindow;
    view.print = () => { window.printedSlip = view.document.querySelector('.slip').dataset.paper + view.document.body.innerText; };
  });
  await page.click('#cu-print');
  const printed = await page.waitForFunction(() => window.printedSlip).then((h) => h.jsonValue());
  assert.match(printed, /^a4[\s\S]*END OF DAY CASH-UP[\s\S]*KES 3,850\.00/);
  assert.doesNotMatch(printed, /rbacRequired/);

  await page.selectOption('#cu-paper', '80');
  await slip.waitFor();
  await shoot('cashup-slip-staff', page.locator('#cu-slip'));
  await shoot('cashup-count-staff', page.locator('#cu-count'));
  assert.deepEqual(pageErrors, []);
});

test('the owner downloads the reports and the data exports with staff access on', async () => {
  await page.evaluate(() => { location.hash = '#/reports'; });
  await page.waitForSelector('#rep-data-xlsx[href]');
  await shoot('reports-data-exports', page.locator('#rep-data-xlsx'));
  const saved = async (selector) => {
    const [download] = await Promise.all([page.waitForEvent('download'), page.click(selector)]);
    return { name: download.suggestedFilename(), bytes: fs.readFileSync(await download.path()) };
  };
  const tickets = await saved('#rep-data-csv');
  assert.match(tickets.name, /\.csv$/);
  assert.match(tickets.bytes.toString('utf8'), /Achieng Otieno/);
  assert.doesNotMatch(tickets.bytes.toString('utf8'), /rbacRequired/);
  const payments = await saved('#rep-data-payments-csv');
  assert.match(payments.bytes.toString('utf8'), /3850/);
  const workbook = await saved('#rep-data-xlsx');
  assert.match(workbook.name, /\.xlsx$/);
  assert.equal(workbook.bytes.subarray(0, 2).toString('latin1'), 'PK', 'an .xlsx file is a zip');
  const revenue = await saved('#rep-csv');
  assert.equal(revenue.name, 'zalefi_wash_revenue.csv');
  assert.match(revenue.bytes.toString('utf8'), /Achieng Otieno/);
  assert.ok(await page.isHidden('#rep-error'));
  assert.deepEqual(pageErrors, []);
});

test('the sign-in sheet starts on the last person who signed in on this device', async () => {
  await page.click('#staff-lock');
  assert.match(await sheetStartsOn(), /^Admin \/ Owner/, 'the owner signed in last');
  await signIn(CASHIER);

  await page.click('#staff-lock');
  assert.match(await sheetStartsOn(), /^Wanjiru/);
  // A fresh page (the next morning) starts on her too.
  await loadAndOpenSheet(() => page.reload());
  assert.match(await sheetStartsOn(), /^Wanjiru/);
  await shoot('staff-signin-last-person');

  // Only the account's id is kept for it, never the PIN.
  const stored = await page.evaluate(() => Object.fromEntries(Object.entries(localStorage)));
  assert.equal(stored['zalefi.lastStaffUser'], String(cashierId));
  assert.ok(!Object.values(stored).some((v) => v.includes(CASHIER.pin) || v.includes(OWNER.pin)), JSON.stringify(stored));

  // An account that is gone from the list leaves the sheet on the first one.
  await page.evaluate(() => localStorage.setItem('zalefi.lastStaffUser', 'no-such-account'));
  await loadAndOpenSheet(() => page.reload());
  assert.match(await sheetStartsOn(), /^Admin \/ Owner/);
  await signIn(OWNER);
  assert.deepEqual(pageErrors, []);
});

test('the audit log scrolls from the keyboard and the staff chip reads at 4.5:1', async () => {
  // Enough entries for the log to scroll in its box.
  for (let i = 0; i < 12; i += 1) {
    const { token } = await post('/api/zalefi/rbac/login', { userId: cashierId, pin: CASHIER.pin });
    await post('/api/zalefi/rbac/logout', { token });
  }
  await page.evaluate(() => { location.hash = '#staff'; });
  await page.waitForSelector('#view-staff:not([hidden]) #staff-audit-rows tr');
  const log = page.getByRole('region', { name: 'Audit log entries' });
  await page.focus('#staff-audit-text');
  let reached = false;
  for (let i = 0; i < 10 && !reached; i += 1) {
    await page.keyboard.press('Tab');
    reached = await log.evaluate((node) => node === document.activeElement);
  }
  assert.ok(reached, 'Tab reaches the audit log after its filters');
  await page.keyboard.press('PageDown');
  await page.waitForFunction(() => document.querySelector('.staff-audit').scrollTop > 0);

  const tint = await page.$eval('#staff-current', (chip) => getComputedStyle(chip).backgroundColor);
  const { role } = await paintedColours(page, [['role', '#staff-current small', tint]]);
  const ratio = contrast(role.ink, role.fill);
  assert.ok(ratio >= 4.5, `the role on the staff chip is ${ratio.toFixed(2)}:1`);
  await shoot('staff-audit-focused', log);
  assert.deepEqual(pageErrors, []);
});
