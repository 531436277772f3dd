// "Print on receipt printer": a ticket's receipt-printer text and the day's
// cash-up slip go to the printer chosen on the Printers screen as a print
// job of the program, with the browser's print still beside them. The
// program of this file runs with fake lp and lpstat first on PATH, so that
// what reached the printer can be read back.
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

let home;
let program;
let base;
let browser;
let page;
let pageErrors;

const file = (...parts) => path.join(home, ...parts);

function writeTool(name, text) {
  fs.writeFileSync(file('bin', name), `#!/bin/sh\n${text}\n`, { mode: 0o755 });
}

// Two queues; lp keeps its arguments and a copy of the file it was handed.
function fakeCups() {
  fs.mkdirSync(file('bin'));
  writeTool('lpstat', `case "$1" in
-v) printf 'device for Front_Desk: usb://HP/LaserJet\\ndevice for Counter_TM20: socket://192.0.2.7:9100\\n' ;;
-d) printf 'system default destination: Front_Desk\\n' ;;
-p) printf 'printer Front_Desk is idle.  enabled since Tue 15 Dec 2026\\nprinter Counter_TM20 is idle.  enabled since Tue 15 Dec 2026\\n' ;;
esac`);
  // The copy of the file first and the arguments last (renamed into place):
  // the test reads both once the arguments are there.
  writeTool('lp', `for last in "$@"; do :; done
cp "$last" '${file('lp-file.bin')}'
printf '%s\\n' "$@" > '${file('lp-args.tmp')}'
mv '${file('lp-args.tmp')}' '${file('lp-args.txt')}'`);
  writeTool('notify-send', 'exit 0');
}

// The print job lp was handed once it has arrived; lp's record is removed
// so that the next job is told apart.
async function takeLpCall() {
  await page.waitForSelector('#toast:not([hidden])');
  const deadline = Date.now() + 10000;
  while (!fs.existsSync(file('lp-args.txt'))) {
    assert.ok(Date.now() < deadline, `nothing reached lp; the page says ${await page.textContent('#toast')}`);
    await new Promise((resolve) => { setTimeout(resolve, 100); });
  }
  const call = {
    args: fs.readFileSync(file('lp-args.txt'), 'utf8').trimEnd().split('\n'),
    text: fs.readFileSync(file('lp-file.bin'), 'utf8'),
  };
  fs.rmSync(file('lp-args.txt'));
  return call;
}

async function post(route, body) {
  const res = await fetch(new URL(route, base), {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body),
  });
  const data = await res.json();
  assert.ok(data.ok, `${route}: ${data.error}`);
  return data;
}

async function go(address, view) {
  await page.evaluate((a) => {
    const dialog = document.querySelector('#ticket-dialog');
    if (dialog.open) dialog.close();
    location.hash = a;
  }, address);
  await page.waitForSelector(`#view-${view}:not([hidden])`);
}

before(async () => {
  fs.mkdirSync(SHOTS, { recursive: true });
  home = newHome('receipt-printer');
  fakeCups();
  program = await startProgram(home, { env: { PATH: `${file('bin')}:${process.env.PATH}`, XDG_CONFIG_HOME: file('config') } });
  base = program.url;
  browser = await launch({ viewport: LAPTOP });
  ({ page, pageErrors } = browser);
  await page.goto(base);
  await page.waitForSelector('#kpis .kpi');
});

after(async () => {
  if (browser) await browser.close();
  if (program) await program.stop();
});

test('a ticket and the cash-up slip print on the receipt printer chosen on the Printers screen', async () => {
  await go('#/printers', 'devices');
  await page.click('label[for="printer-Counter_TM20"]');
  await page.waitForSelector('#toast:has-text("Counter_TM20 is the shop\'s printer")');

  const made = await post('/api/order', {
    customer_name: 'Halima Abdi', customer_phone: '0711 222 333', service_name: 'Duvet wash',
    category: 'Laundry', qty: 2, unit_price: 450, paid_amount: 900, payment_method: 'Cash',
  });
  await go('#/tickets', 'tickets');
  await page.fill('#t-search', made.ticket_no);
  await page.click(`.tcard[data-ticket="${made.ticket_no}"]`);
  const button = page.locator('#ticket-detail [data-print="receipt-printer"]');
  for (const [viewport, name] of [[LAPTOP, 'laptop'], [PHONE, 'phone']]) {
    await page.setViewportSize(viewport);
    await button.scrollIntoViewIfNeeded();
    await page.screenshot({ path: path.join(SHOTS, `receipt-printer-ticket-${name}.png`) });
  }
  await page.setViewportSize(LAPTOP);
  assert.ok(await page.isVisible('#ticket-detail [data-print="80"]'), 'the browser print stays');
  await button.click();
  const ticketJob = await takeLpCall();
  assert.deepEqual(ticketJob.args.slice(0, 4), ['-d', 'Counter_TM20', '-o', 'raw'], 'a raw job to the chosen printer');
  assert.equal(ticketJob.text, `${made.receipt_escpos}\r\n`, 'the receipt-printer text, byte for byte');

  await go('#/end-of-day', 'cashup');
  await page.waitForSelector('#cu-print-receipt');
  for (const [viewport, name] of [[LAPTOP, 'laptop'], [PHONE, 'phone']]) {
    await page.setViewportSize(viewport);
    await page.locator('#cu-print-receipt').scrollIntoViewIfNeeded();
    await page.screenshot({ path: path.join(SHOTS, `receipt-printer-cashup-${name}.png`) });
  }
  await page.setViewportSize(LAPTOP);
  await page.evaluate(() => { document.querySelector('#toast').hidden = true; });
  await page.click('#cu-print-receipt');
  const slipJob = await takeLpCall();
  assert.deepEqual(slipJob.args.slice(0, 4), ['-d', 'Counter_TM20', '-o', 'raw']);
  assert.match(slipJob.text, /900\.00/, 'the day\'s cash takings are on the slip');
  assert.doesNotMatch(slipJob.text, /<html|<div/i, 'the slip goes as text, not as a page');
  assert.deepEqual(pageErrors, []);
});

test('a ticket\'s garment tags print on the receipt printer with its barcode command', async () => {
  const made = await post('/api/order', {
    customer_name: 'Halima Abdi', customer_phone: '0711 222 333',
    items: [{ serviceName: 'Shirt', category: 'Laundry', qty: 2, unitPrice: 120 }, { serviceName: 'Kanzu', category: 'Laundry', qty: 1, unitPrice: 300 }],
  });
  await go('#/tickets', 'tickets');
  await page.fill('#t-scan', made.ticket_no);
  await page.press('#t-scan', 'Enter');
  await page.evaluate(() => { document.querySelector('#toast').hidden = true; });
  await page.click('#ticket-detail [data-print="tags-receipt-printer"]');
  const job = await takeLpCall();
  assert.deepEqual(job.args.slice(0, 4), ['-d', 'Counter_TM20', '-o', 'raw']);
  for (const line of [1, 2]) assert.ok(job.text.includes(`${made.ticket_no}-${line}`), `tag ${line} is on the job`);
  assert.ok(job.text.includes('\x1dk'), 'the barcodes go as the printer\'s own command');
  assert.deepEqual(pageErrors, []);
});
