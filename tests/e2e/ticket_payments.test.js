// An M-Pesa payment taken on a ticket in a real browser, against the fake
// Paystack that run.sh starts: the prompt goes out, the screen watches the
// verification, and the ticket's balance falls by the amount exactly once,
// even when the payment is confirmed a second time.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { launch } = require('./browser');

const SHOTS = path.join(__dirname, 'screenshots');

const BASE = process.env.ZALEFI_URL || 'http://127.0.0.1:19026/';

let browser;
let page;
let pageErrors;

before(async () => {
  browser = await launch({ timeout: 20000 });
  ({ page, pageErrors } = browser);
  await page.goto(BASE);
});

after(async () => {
  if (browser) await browser.close();
});

async function post(route, body) {
  return page.evaluate(async ([r, b]) => {
    const res = await fetch(r, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(b) });
    return res.json();
  }, [route, body]);
}

async function order(ticketNo) {
  const doc = await page.evaluate(async () => (await fetch('/api/state')).json());
  return doc.orders.find((o) => o.ticket_no === ticketNo);
}

test('an M-Pesa payment on a ticket lowers its balance by the amount exactly once', async () => {
  assert.equal((await post('/api/zalefi/integrations', { paystackSecretKey: 'sk_test_e2e_pay_0001' })).ok, true);
  const created = await post('/api/order', {
    customer_name: 'Wanjiru Kamau', customer_phone: '0712345678', service_name: 'Suit dry-clean',
    category: 'Dry Cleaning', qty: 1, unit_price: 1000, paid_amount: 0,
  });
  assert.equal(created.ok, true);
  const ticketNo = created.ticket_no;

  await page.reload();
  await page.evaluate(() => { location.hash = '#tickets'; });
  await page.waitForSelector('#view-tickets:not([hidden])');
  await page.fill('#t-search', ticketNo.toLowerCase());
  await page.click(`.tcard[data-ticket="${ticketNo}"]`);
  await page.waitForSelector('#ticket-dialog[open] .customer-pay');
  await page.selectOption('.customer-pay [name=kind]', 'mpesa');
  await page.fill('.customer-pay [name=amount]', '400');
  await page.click('.customer-pay [data-action=collect]');

  // The fake answers "ongoing" once, then "success": the screen polls on its own.
  await page.waitForSelector('.pay-progress .pay-done', { timeout: 30000 });
  assert.match(await page.textContent('.pay-progress .pay-done'), /Paid .*400/);
  const paid = await order(ticketNo);
  assert.equal(paid.paid_amount, 400);
  assert.equal(paid.balance_amount, 600);
  assert.match(paid.mpesa_ref, /^MERCH_\d{14}_\d{3}$/);
  // The customer's M-Pesa code shows beside the merchant reference, on the
  // panel and in the ticket's payments.
  assert.match(await page.textContent('.pay-progress .hint'), /Reference: MERCH_\d+_\d+ · M-Pesa receipt: SLK\d{7}/);
  const ledger = await page.evaluate(async (id) => (await fetch(`/api/payments?order_id=${id}`)).json(), created.id);
  assert.match(ledger.payments[0].receipt_code, /^SLK\d{7}$/);
  assert.equal(ledger.payments[0].reference, paid.mpesa_ref);
  fs.mkdirSync(SHOTS, { recursive: true });
  for (const [name, size] of [['desktop', { width: 1366, height: 768 }], ['phone', { width: 390, height: 844 }]]) {
    await page.setViewportSize(size);
    await page.locator('.pay-progress').scrollIntoViewIfNeeded();
    await page.screenshot({ path: path.join(SHOTS, `${name}-mpesa-receipt-code.png`) });
  }
  await page.setViewportSize({ width: 1366, height: 768 });

  // A cash payment follows, so the ticket's last reference is no longer the
  // M-Pesa one, and this browser forgets what it applied: only the ticket's
  // payment ledger still knows. A second confirmation pays nothing more.
  await page.fill('.pay-form [name=amount]', '100');
  await page.selectOption('.pay-form [name=payment_method]', 'Cash');
  await page.fill('.pay-form [name=mpesa_ref]', 'CASH1');
  await page.click('.pay-form [data-action=pay]');
  await page.waitForFunction(async (t) => {
    const doc = await (await fetch('/api/state')).json();
    return doc.orders.find((o) => o.ticket_no === t).balance_amount === 500;
  }, ticketNo);
  await page.evaluate(() => localStorage.clear());
  const verified = page.waitForResponse((r) => r.url().includes('/customer-paystack/verify'));
  await page.click('.pay-progress [data-action=check-payment]');
  assert.equal((await (await verified).json()).paid, true);
  await page.waitForSelector('.pay-progress .pay-done:text("already on this ticket")');
  const after = await order(ticketNo);
  assert.equal(after.paid_amount, 500);
  assert.equal(after.balance_amount, 500);
  assert.deepEqual(pageErrors, []);
});
