// Money that needs a second look at the counter: an amount typed with a
// comma shows what it was read as before it is recorded; change above the
// shop's limit (KES 10,000 unless set) is asked about first, and a no records
// nothing; the limit is the shop's setting; a ticket owing money is handed
// over only once the cashier says so.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { launch } = require('./browser');

const BASE = process.env.ZALEFI_URL || 'http://127.0.0.1:19026/';
const SHOTS = path.join(__dirname, 'screenshots');
const LAPTOP = { width: 1366, height: 768 };
const PHONE = { width: 390, height: 844 };

let browser;
let page;
let pageErrors;
const questions = [];
const answers = [];  // true accepts the next question, false refuses it

async function post(route, body) {
  const res = await fetch(new URL(route, BASE), {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body),
  });
  const data = await res.json();
  assert.ok(data.ok, `${route}: ${data.error}`);
  return data;
}

async function order(id) {
  return (await (await fetch(new URL(`/api/orders?q=${encodeURIComponent(id)}`, BASE))).json()).orders[0];
}

async function ticketOwing(name, price) {
  return (await post('/api/order', {
    customer_name: name, customer_phone: '0722 000 111', service_name: 'Suit dry-clean',
    category: 'Dry Cleaning', qty: 1, unit_price: price,
  })).order;
}

async function openSheet(ticketNo) {
  await page.evaluate(() => {
    const dialog = document.querySelector('#ticket-dialog');
    if (dialog.open) dialog.close();
    location.hash = '#/tickets';
  });
  await page.waitForSelector('#view-tickets:not([hidden])');
  await page.fill('#t-search', ticketNo);
  await page.click(`.tcard[data-ticket="${ticketNo}"]`);
  await page.waitForSelector('#ticket-dialog[open] .move-form');
}

before(async () => {
  fs.mkdirSync(SHOTS, { recursive: true });
  browser = await launch({ viewport: LAPTOP });
  ({ page, pageErrors } = browser);
  page.on('dialog', (d) => { questions.push(d.message()); return answers.shift() ? d.accept() : d.dismiss(); });
  await page.goto(BASE);
  await page.waitForSelector('#kpis .kpi');
});

after(async () => {
  if (browser) await browser.close();
});

test('a payment whose change is above the limit is asked about, and a no records nothing', async () => {
  const owing = await ticketOwing('Njoroge Kamau', 800);
  await openSheet(owing.ticket_no);
  await page.fill('.pay-form [name=amount]', '99999999999');
  assert.equal(await page.textContent('.pay-form .amount-read'), 'Read as KES 99,999,999,999.00');
  answers.push(false);
  await page.click('.pay-form [data-action=pay]');
  assert.equal(questions.length, 1);
  assert.match(questions[0], /Change of KES 99,999,999,199\.00 is above the shop's limit of KES 10,000\.00/);
  const untouched = await order(owing.ticket_no);
  assert.deepEqual([untouched.paid_amount, untouched.balance_amount], [0, 800], 'nothing recorded after a no');

  // At the limit nothing is asked; above it, a yes records what was owed.
  await page.fill('.pay-form [name=amount]', '10800');
  answers.push(true);
  await page.click('.pay-form [data-action=pay]');
  await page.waitForSelector('#toast:text("give KES 10,000.00 change")');
  assert.equal(questions.length, 1, 'change at the limit is not asked about');
  const paid = await order(owing.ticket_no);
  assert.deepEqual([paid.paid_amount, paid.balance_amount], [800, 0]);
  answers.length = 0;

  const second = await ticketOwing('Atieno Were', 500);
  await openSheet(second.ticket_no);
  await page.fill('.pay-form [name=amount]', '20500,50');
  answers.push(true);
  await page.click('.pay-form [data-action=pay]');
  await page.waitForSelector('#toast:text("give KES 20,000.50 change")');
  assert.equal(questions.length, 2);
  assert.equal((await order(second.ticket_no)).balance_amount, 0);
  assert.deepEqual(pageErrors, []);
});

test('"1,5" shows the amount it is read as beside the field before it is recorded', async () => {
  const owing = await ticketOwing('Mutua Kilonzo', 300);
  for (const [viewport, name] of [[LAPTOP, 'laptop'], [PHONE, 'phone']]) {
    await page.setViewportSize(viewport);
    await openSheet(owing.ticket_no);
    await page.fill('.pay-form [name=amount]', '1,5');
    assert.equal(await page.textContent('.pay-form .amount-read'), 'Read as KES 1.50');
    await page.locator('.pay-form [name=amount]').scrollIntoViewIfNeeded();
    await page.screenshot({ path: path.join(SHOTS, `confirm-amount-read-${name}.png`) });
  }
  await page.setViewportSize(LAPTOP);
  await page.fill('.pay-form [name=amount]', '300');
  assert.equal(await page.textContent('.pay-form .amount-read'), '', 'a plain amount needs no reading');
  await page.fill('.pay-form [name=amount]', '1,5');
  await page.click('.pay-form [data-action=pay]');
  await page.waitForSelector('#toast:text("KES 298.50 still owed")');
  assert.equal((await order(owing.ticket_no)).paid_amount, 1.5);

  // The deposit on a new ticket shows its reading too, and a deposit far
  // beyond the ticket's price is asked about before the ticket is made.
  await page.keyboard.press('Escape');
  await page.evaluate(() => { location.hash = '#/new-ticket'; });
  await page.waitForSelector('#view-new:not([hidden])');
  await page.fill('#o-customer', 'Chebet Rono');
  await page.selectOption('#o-service', 'custom');
  await page.fill('#o-service-name', 'Curtains');
  await page.fill('#o-price', '800');
  await page.fill('#o-paid', '99999999999');
  assert.equal(await page.textContent('#o-paid-read'), 'Read as KES 99,999,999,999.00');
  const before = (await (await fetch(new URL('/api/state', BASE))).json()).kpis.total_orders;
  const asked = questions.length;
  answers.push(false);
  await page.click('#o-submit');
  assert.equal(questions.length, asked + 1);
  assert.match(questions.at(-1), /above the shop's limit/);
  assert.ok(await page.isHidden('#order-result'));
  assert.equal((await (await fetch(new URL('/api/state', BASE))).json()).kpis.total_orders, before, 'no ticket made');
  assert.equal(await page.inputValue('#o-paid'), '99999999999', 'what was typed stays');
  assert.deepEqual(pageErrors, []);
});

test('a ticket owing money is collected only after a confirmation', async () => {
  const owing = await ticketOwing('Kiprono Langat', 1200);
  await openSheet(owing.ticket_no);
  await page.selectOption('.move-form [name=status]', 'Collected');
  await page.uncheck('.move-form [name=settle_balance]');
  for (const [viewport, name] of [[LAPTOP, 'laptop'], [PHONE, 'phone']]) {
    await page.setViewportSize(viewport);
    await page.locator('.move-form .settle').scrollIntoViewIfNeeded();
    await page.screenshot({ path: path.join(SHOTS, `confirm-balance-owed-${name}.png`) });
  }
  await page.setViewportSize(LAPTOP);
  const asked = questions.length;
  answers.push(false);
  await page.click('.move-form [data-action=move]');
  assert.equal(questions.length, asked + 1);
  assert.match(questions.at(-1), new RegExp(`${owing.ticket_no} still owes KES 1,200\\.00`));
  assert.equal((await order(owing.ticket_no)).status, 'Received', 'not collected after a no');

  answers.push(true);
  await page.click('.move-form [data-action=move]');
  await page.waitForSelector('.detail-head .stage:text("Collected")');
  const collected = await order(owing.ticket_no);
  assert.deepEqual([collected.status, collected.balance_amount], ['Collected', 1200], 'the balance stays owing');

  // Settled at the counter: nothing to ask.
  const settled = await ticketOwing('Wekesa Barasa', 400);
  await openSheet(settled.ticket_no);
  await page.selectOption('.move-form [name=status]', 'Collected');
  const before = questions.length;
  await page.click('.move-form [data-action=move]');
  await page.waitForSelector('.detail-head .stage:text("Collected")');
  assert.equal(questions.length, before);
  assert.equal((await order(settled.ticket_no)).balance_amount, 0);
  assert.deepEqual(pageErrors, []);
});

test('the change limit is the shop\'s own setting', async () => {
  await page.evaluate(() => { location.hash = '#/settings'; });
  await page.waitForSelector('#view-settings:not([hidden])');
  assert.equal(await page.inputValue('#set-form [name=change_limit]'), '10000');
  await page.fill('#set-form [name=change_limit]', '0');
  await page.click('#set-form button[type=submit]');
  await page.waitForSelector('.err[data-for="change_limit"]:text("Enter a change limit greater than zero.")');
  await page.fill('#set-form [name=change_limit]', '500');
  await page.click('#set-form button[type=submit]');
  await page.waitForSelector('#toast:text("Settings saved")');
  assert.equal((await (await fetch(new URL('/api/state', BASE))).json()).settings.change_limit, 500);

  const owing = await ticketOwing('Nduta Wairimu', 1000);
  await openSheet(owing.ticket_no);
  const asked = questions.length;
  await page.fill('.pay-form [name=amount]', '1500');
  await page.click('.pay-form [data-action=pay]');
  await page.waitForSelector('#toast:text("give KES 500.00 change")');
  assert.equal(questions.length, asked, 'change at the limit is not asked about');

  const second = await ticketOwing('Nduta Wairimu', 1000);
  await openSheet(second.ticket_no);
  await page.fill('.pay-form [name=amount]', '1500,50');
  answers.push(false);
  await page.click('.pay-form [data-action=pay]');
  assert.match(questions.at(-1), /above the shop's limit of KES 500\.00/);
  assert.equal((await order(second.ticket_no)).paid_amount, 0);
  assert.deepEqual(pageErrors, []);
});
