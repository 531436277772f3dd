// End of day in a real browser: three payments on a ticket by two methods,
// each listed on the ticket, then the day closed against a drawer that is
// short, with the difference shown as it is typed and on the printed slip.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { launch } = require('./browser');

const BASE = process.env.ZALEFI_URL || 'http://127.0.0.1:19026/';
const SHOTS = path.join(__dirname, 'screenshots');

let browser;
let page;
let pageErrors;

before(async () => {
  fs.mkdirSync(SHOTS, { recursive: true });
  browser = await launch();
  ({ page, pageErrors } = browser);
});

after(async () => {
  if (browser) await browser.close();
});

function amountIn(text) {
  return Number(String(text).replace(/[^0-9.-]/g, ''));
}

async function payOnSheet(amount, method, reference) {
  const form = '#ticket-detail form.pay-form';
  await page.fill(`${form} [name=amount]`, String(amount));
  await page.selectOption(`${form} [name=payment_method]`, method);
  await page.fill(`${form} [name=mpesa_ref]`, reference);
  await page.click(`${form} [data-action=pay]`);
}

test('three payments by two methods, then the day closed with a short count', async () => {
  await page.goto(BASE);
  const created = await page.evaluate(async () => (await fetch('/api/order', {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ customer_name: 'Till Test', service_name: 'Duvet', unit_price: 1000, paid_amount: 300, payment_method: 'Cash' }),
  })).json());
  const ticket = created.ticket_no;

  // The ticket sheet takes two more payments and lists all three.
  await page.goto(`${BASE}#tickets`);
  await page.reload();  // the same page with another hash: load the new ticket
  await page.fill('#t-search', ticket);
  await page.click(`.tcard[data-ticket="${ticket}"]`);
  await page.waitForSelector('#ticket-detail .pay-history li[data-kind="deposit"]');
  await payOnSheet(200, 'M-Pesa', 'qx11aa22bb');
  await page.waitForFunction(() => document.querySelectorAll('#ticket-detail .pay-history li').length === 2);
  await payOnSheet(150, 'Cash', '');
  await page.waitForFunction(() => document.querySelectorAll('#ticket-detail .pay-history li').length === 3);
  const history = await page.$$eval('#ticket-detail .pay-history li', (items) => items.map((li) => li.textContent));
  assert.match(history[0], /300\.00 Cash/);
  assert.match(history[1], /200\.00 M-Pesa QX11AA22BB/);
  assert.match(history[2], /150\.00 Cash/);
  await page.keyboard.press('Escape');

  // End of day: count the drawer 50 short in cash, M-Pesa as expected.
  await page.click('nav.tabs a[data-view="cashup"]');
  await page.waitForSelector('#view-cashup:not([hidden]) #cu-count tr[data-method="Cash"]');
  const expected = async (method) => amountIn(await page.textContent(`#cu-count tr[data-method="${method}"] td:nth-child(2)`));
  const cash = await expected('Cash');
  const mpesa = await expected('M-Pesa');
  assert.ok(cash >= 450 && mpesa >= 200, `the day's takings include this ticket's (${cash}, ${mpesa})`);
  await page.fill('[name="counted-Cash"]', String(cash - 50));
  await page.fill('[name="counted-M-Pesa"]', String(mpesa));
  assert.match(await page.textContent('#cu-diff'), /^Short by [A-Z]+ 50\.00$/);
  assert.match(await page.textContent('#cu-count tr[data-method="Cash"] .cu-line-diff'), /^-[A-Z]+ 50\.00$/);
  await page.fill('#cu-form [name=note]', 'Float short');
  await page.click('#cu-close');

  await page.waitForSelector('#cu-closing:has-text("Latest closing")');
  assert.match(await page.textContent('#cu-closing'), /Short by [A-Z]+ 50\.00/);
  assert.match(await page.textContent('#cu-closing'), /Note: Float short/);

  // The printed slip carries the count and the difference.
  const slip = page.frameLocator('#cu-slip');
  await slip.locator('text=END OF DAY CASH-UP').waitFor();
  assert.match(await slip.locator('.slip').textContent(), /Short by [A-Z]+ 50\.00/);
  assert.equal(await slip.locator('.slip').getAttribute('data-paper'), '80');
  await page.selectOption('#cu-paper', 'a4');
  await slip.locator('.slip[data-paper="a4"]').waitFor();
  const csv = await page.evaluate(async () => (await fetch(document.querySelector('#cu-csv').href)).text());
  assert.match(csv, /^Total,/m);
  await page.screenshot({ path: path.join(SHOTS, 'desktop-end-of-day.png'), fullPage: true });
  assert.deepEqual(pageErrors, []);
});
