// Corrections from the ticket sheet in a real browser: a paid ticket voided
// with its money refunded, another voided and re-issued with its money
// carried to the new ticket, the history of both, the void mark in the list,
// the program's refusal shown on the form, and, with staff access on, a
// cashier who may correct details but neither void nor re-issue.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { launch } = require('./browser');

const SHOTS = path.join(__dirname, 'screenshots');
const SIZES = [['desktop', { width: 1366, height: 768 }], ['mobile', { width: 390, height: 844 }]];
const BASE = process.env.ZALEFI_URL || 'http://127.0.0.1:19026/';
const OWNER = { name: 'Admin / Owner', pin: '2468' };
const CASHIER = { name: 'Wanjiru', pin: '1357' };

let browser;
let page;
let pageErrors;

before(async () => {
  fs.mkdirSync(SHOTS, { recursive: true });
  browser = await launch({ viewport: SIZES[0][1] });
  ({ page, pageErrors } = browser);
  await page.goto(BASE);
});

after(async () => {
  if (browser) await browser.close();
});

async function post(route, body) {
  const res = await fetch(new URL(route, BASE), {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body),
  });
  const data = await res.json();
  assert.ok(res.ok && data.ok !== false, `${route}: ${res.status} ${data.error}`);
  return data;
}

async function get(route) {
  return (await fetch(new URL(route, BASE))).json();
}

async function orderById(id) {
  return (await get(`/api/orders?id=${id}`)).orders[0];
}

function takeTicket(fields) {
  return post('/api/order', {
    customer_phone: '0722 345 678', category: 'Dry Cleaning', qty: 1, payment_method: 'Cash', hanger_bin: 'B2', ...fields,
  });
}

// Both sizes, with what the test is about scrolled into view (and no toast over it).
async function shoot(name, subject) {
  await page.waitForSelector('#toast', { state: 'hidden' });
  for (const [size, viewport] of SIZES) {
    await page.setViewportSize(viewport);
    if (subject) await subject.scrollIntoViewIfNeeded();
    await page.screenshot({ path: path.join(SHOTS, `${size}-${name}.png`) });
  }
  await page.setViewportSize(SIZES[0][1]);
}

async function openFromList(ticketNo) {
  if (await page.isVisible('#ticket-dialog[open]')) await page.click('#ticket-dialog .sheet-close button');
  await page.evaluate(() => { location.hash = '#/tickets'; });
  await page.waitForSelector('#view-tickets:not([hidden])');
  await page.fill('#t-search', ticketNo);
  await page.click(`.tcard[data-ticket="${ticketNo}"]`);
  await page.waitForSelector(`#ticket-dialog[open] #d-title:text-is("${ticketNo}")`);
}

async function historyKinds() {
  await page.waitForSelector('.history-list li[data-kind]');
  return page.$$eval('.history-list li[data-kind]', (items) => items.map((li) => li.dataset.kind));
}

test('voiding a paid ticket from its sheet refunds what was paid and marks it void', async () => {
  const taken = await takeTicket({ customer_name: 'Achieng Otieno', service_name: 'Suit dry clean', unit_price: 1500, paid_amount: 500 });
  await page.reload();
  if (await page.isVisible('#backup-setup-later')) await page.click('#backup-setup-later');
  await openFromList(taken.ticket_no);

  await page.click('[data-correction=void]');
  const form = page.locator('.void-form');
  assert.equal(await form.locator('[name=refund_amount]').inputValue(), '500');
  assert.equal(await form.locator('[name=refund_method]').inputValue(), 'Cash');
  // No reason, then a refund above what was paid: each refused on the form.
  await form.locator('[data-action=void]').click();
  assert.equal(await form.locator('.err[data-for=reason]').textContent(), 'Give the reason for the correction.');
  await form.locator('[name=reason]').fill('Ticket taken twice');
  await form.locator('[name=refund_amount]').fill('600');
  await form.locator('[data-action=void]').click();
  assert.match(await form.locator('.err[data-for=refund_amount]').textContent(), /cannot be more than the KES 500\.00 paid/);
  await form.locator('[name=refund_amount]').fill('500');
  await shoot('corrections-void-form', page.locator('.corrections-panel'));

  // The dialog states the refund; keeping the ticket records nothing.
  await form.locator('[data-action=void]').click();
  const dialog = page.locator('#void-confirm[open]');
  assert.match(await dialog.innerText(), /Void .*\?[\s\S]*Give the customer KES 500\.00 back \(Cash\)/);
  await shoot('corrections-void-dialog');
  await dialog.getByRole('button', { name: 'Keep the ticket' }).click();
  assert.equal((await orderById(taken.id)).voided, undefined);

  await form.locator('[data-action=void]').click();
  await page.click('#void-confirm [data-action=confirm-void]');
  await page.waitForSelector('#ticket-detail .void-note');
  assert.match(await page.textContent('#ticket-detail .void-note'), /Ticket taken twice[\s\S]*Refunded KES 500\.00 \(Cash\)/);
  // Nothing more is taken on a voided ticket, nor moved, nor corrected.
  for (const gone of ['.pay-form', '.customer-pay', '.move-form', '.corrections-panel']) {
    assert.equal(await page.locator(`#ticket-detail ${gone}`).count(), 0, gone);
  }
  await shoot('corrections-voided-sheet', page.locator('#ticket-detail .detail-head'));

  const voided = await orderById(taken.id);
  assert.equal(voided.voided.refund_amount, 500);
  assert.equal(voided.voided.reason, 'Ticket taken twice');
  const ledger = (await get(`/api/payments?order_id=${taken.id}`)).payments;
  assert.deepEqual(ledger.map((p) => [p.kind, p.amount]).sort(), [['deposit', 500], ['refund', -500]].sort());
  const kinds = await historyKinds();
  assert.equal(kinds[0], 'taken');
  assert.ok(kinds.includes('refund') && kinds.includes('void'), kinds.join());
  assert.match(await page.textContent('.history-list li[data-kind=void]'), /Reason: Ticket taken twice/);
  await shoot('corrections-history-voided', page.locator('.history-panel'));

  // The list marks it void and strikes its total.
  await page.click('#ticket-dialog .sheet-close button');
  const card = page.locator(`.tcard[data-ticket="${taken.ticket_no}"]`);
  assert.equal(await card.locator('[data-void]').textContent(), 'Void');
  assert.equal(await card.locator('.money s').textContent(), 'KES 1,500.00');
  assert.match(await card.innerText(), /Refunded KES 500\.00/);
  await shoot('corrections-void-in-list', card);
  assert.deepEqual(pageErrors, []);
});

test('re-issuing a ticket opens the new-ticket form filled from it and carries its payment', async () => {
  const old = await takeTicket({ customer_name: 'Kamau Njoroge', service_name: 'Shirt press', unit_price: 1000, paid_amount: 800, garment_notes: 'Navy suit, no starch' });
  await openFromList(old.ticket_no);
  await page.click('[data-correction=reissue]');
  await page.fill('.reissue-form [name=reason]', 'Suit rung up as a shirt');
  await page.click('.reissue-form [data-action=start-reissue]');

  await page.waitForSelector('#view-new:not([hidden]) #reissue-banner');
  const f = (name) => page.locator(`#order-form [name=${name}]`).inputValue();
  assert.equal(await f('customer_name'), 'Kamau Njoroge');
  assert.equal(await f('customer_phone'), '0722 345 678');
  assert.equal(await f('service_name'), 'Shirt press');
  assert.equal(await f('hanger_bin'), 'B2');
  assert.equal(await f('garment_notes'), 'Navy suit, no starch');
  assert.equal(await f('due_date'), (await orderById(old.id)).due_date);
  assert.match(await page.textContent('#reissue-banner'), /KES 800\.00 paid on it moves to this ticket/);
  await page.fill('#o-service-name', 'Suit dry clean');
  await page.fill('#o-price', '1500');
  await shoot('corrections-reissue-form', page.locator('#h-new'));
  await page.click('#o-submit');

  await page.waitForSelector('#order-result:not([hidden])');
  assert.equal(await page.locator('#reissue-banner').count(), 0);
  const newNo = await page.textContent('#r-ticket-no');
  assert.notEqual(newNo, old.ticket_no);
  const newOrder = (await get(`/api/orders?q=${encodeURIComponent(newNo)}`)).orders.find((o) => o.ticket_no === newNo);
  assert.equal(newOrder.reissue_of, old.ticket_no);
  assert.equal(newOrder.service_name, 'Suit dry clean');
  assert.equal(newOrder.total_amount, 1500);
  assert.equal(newOrder.paid_amount, 800, 'the payment moved to the new ticket once');
  assert.equal(newOrder.balance_amount, 700);
  assert.equal((await orderById(old.id)).voided.reissued_as, newNo);

  // The new ticket names the old one, whose sheet shows it void.
  await openFromList(newNo);
  assert.match(await page.textContent('#ticket-detail .reissue-note'), new RegExp(`Re-issue of ${old.ticket_no}`));
  assert.ok((await historyKinds()).includes('transfer_in'));
  await page.click('#ticket-detail [data-action=open-original]');
  await page.waitForSelector(`#ticket-dialog[open] #d-title:text-is("${old.ticket_no}")`);
  assert.match(await page.textContent('#ticket-detail .void-note'), new RegExp(`Suit rung up as a shirt[\\s\\S]*Re-issued as ${newNo}`));
  const kinds = await historyKinds();
  assert.ok(kinds.includes('transfer_out') && kinds.includes('reissue'), kinds.join());
  await shoot('corrections-history-reissued', page.locator('.history-panel'));
  assert.deepEqual(pageErrors, []);
});

test('the end of day and the corrections report show the refund and the transfer', async () => {
  if (await page.isVisible('#ticket-dialog[open]')) await page.click('#ticket-dialog .sheet-close button');
  await page.evaluate(() => { location.hash = '#/end-of-day'; });
  const refund = page.locator('#cu-refunds tr[data-refund]');
  await refund.waitFor();
  assert.match(await refund.innerText(), /Cash[\s\S]*-KES 500\.00/);
  const transfer = page.locator('#cu-transfers tr[data-transfer]');
  assert.match(await transfer.innerText(), /LW-[\s\S]*LW-[\s\S]*KES 800\.00/);
  // The refund came out of the drawer: the cash expected is the 500 + 800
  // taken today less the 500 given back.
  assert.equal(await page.textContent('#cu-count tr[data-method="Cash"] td:nth-child(2)'), 'KES 800.00');
  await shoot('corrections-end-of-day', page.locator('#cu-corrections'));

  await page.evaluate(() => { location.hash = '#/reports'; });
  await page.selectOption('#rep-type', 'corrections');
  const report = page.frameLocator('#rep-frame');
  await report.getByText('Suit rung up as a shirt').first().waitFor();
  assert.match(await report.locator('body').innerText(), /Ticket taken twice/);
  assert.match(await page.getAttribute('#rep-csv', 'href'), /type=corrections/);
  await shoot('corrections-report', page.locator('#rep-form'));
  assert.deepEqual(pageErrors, []);
});

test('a refused correction shows the program\'s reason on the form and changes nothing', async () => {
  const taken = await takeTicket({ customer_name: 'Otieno Ouma', service_name: 'Curtains', unit_price: 600, paid_amount: 0 });
  await openFromList(taken.ticket_no);
  await page.click('[data-correction=void]');
  await page.fill('.void-form [name=reason]', 'Customer changed their mind');
  // Another counter voids it meanwhile.
  await post('/api/order-void', { id: taken.id, reason: 'Voided at the other counter' });
  await page.click('.void-form [data-action=void]');
  assert.match(await page.innerText('#void-confirm[open]'), /Nothing was paid on this ticket: no refund\./);
  await page.click('#void-confirm [data-action=confirm-void]');
  const error = page.locator('.void-form .form-error');
  await error.waitFor();
  assert.ok((await error.textContent()).length > 0);
  assert.equal((await orderById(taken.id)).voided.reason, 'Voided at the other counter');
  assert.deepEqual(pageErrors, []);
});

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

test('with staff access on a cashier corrects details but neither voids nor re-issues', async () => {
  const taken = await takeTicket({ customer_name: 'Wairimu Mwangi', service_name: 'Duvet wash', unit_price: 900, paid_amount: 900 });
  const config = await get('/api/zalefi/rbac/config');
  const users = config.users.map((u, i) => (i === 0 ? { ...u, pin: OWNER.pin } : u));
  users.push({ name: CASHIER.name, username: 'wanjiru', roleId: 'cashier', active: true, useCustomPermissions: false, pin: CASHIER.pin });
  await post('/api/zalefi/rbac/save', {
    token: '', adminPin: '', enabled: true, requireLoginOnStart: true, autoLockMinutes: 0, roles: config.roles, users,
  });
  await page.reload();
  await signIn(CASHIER);

  await openFromList(taken.ticket_no);
  const panel = page.locator('.corrections-panel');
  assert.deepEqual(await panel.locator('[data-correction]').evaluateAll((bs) => bs.map((b) => b.dataset.correction)), ['amend']);
  await page.click('[data-correction=amend]');
  await page.fill('.amend-form [name=customer_phone]', '0733 100 200');
  await page.fill('.amend-form [name=reason]', 'Phone typed wrong');
  await shoot('corrections-amend-cashier', panel);
  await page.click('.amend-form [data-action=save-amend]');
  // The sheet shows the ticket as the program answered it.
  await page.waitForSelector('#ticket-detail .detail-head .hint:text(" · 0733 100 200")');
  await page.waitForSelector('.history-list li[data-kind=amend]');
  assert.match(await page.textContent('.history-list li[data-kind=amend]'), /wanjiru/i);

  // The owner sees all three.
  await page.click('#ticket-dialog .sheet-close button');
  await page.click('#staff-lock');
  await signIn(OWNER);
  await openFromList(taken.ticket_no);
  assert.deepEqual(await panel.locator('[data-correction]').evaluateAll((bs) => bs.map((b) => b.dataset.correction)), ['amend', 'void', 'reissue']);
  assert.deepEqual(pageErrors, []);
});
