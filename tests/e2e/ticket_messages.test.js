// The ready message sent from a ticket in a real browser, through the shop's
// SMS provider (the fake Twilio that run.sh starts): the text comes from the
// shop's own template, the provider receives it, and the answer is shown in
// words.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { launch } = require('./browser');

const BASE = process.env.ZALEFI_URL || 'http://127.0.0.1:19026/';
const FAKES = process.env.ZALEFI_FAKES_URL;

let browser;
let context;
let page;
let pageErrors;

before(async () => {
  browser = await launch({ timeout: 20000 });
  ({ context, page, pageErrors } = browser);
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

async function twilioMessages() {
  const all = await (await fetch(`${FAKES}/received`)).json();
  return all.filter((r) => r.path.startsWith('/twilio/'));
}

test('the ready message goes out by SMS in the shop\'s words and the answer is shown', { skip: !FAKES }, async () => {
  assert.equal((await post('/api/zalefi/integrations', {
    smsProvider: 'twilio',
    smsProviderConfig: { accountSid: 'ACe2e', authToken: 'tok-e2e', fromNumber: '+15550001' },
  })).ok, true);
  assert.equal((await post('/api/settings', { whatsapp_tpl: 'Habari {customer}, {ticket} iko tayari. Salio {balance}.' })).ok, true);
  const created = await post('/api/order', {
    customer_name: 'Otieno & Sons', customer_phone: '0712345678', service_name: 'Shirt wash',
    category: 'Laundry', qty: 1, unit_price: 250, paid_amount: 0,
  });
  assert.equal(created.ok, true);
  const ticketNo = created.ticket_no;
  const before = (await twilioMessages()).length;

  await page.reload();
  await page.evaluate(() => { location.hash = '#tickets'; });
  await page.waitForSelector('#view-tickets:not([hidden])');
  await page.fill('#t-search', ticketNo.toLowerCase());
  await page.click(`.tcard[data-ticket="${ticketNo}"]`);
  await page.waitForSelector('#ticket-dialog[open] .ready-message');
  const text = await page.inputValue('.ready-message [name=message]');
  assert.match(text, new RegExp(`^Habari Otieno & Sons, ${ticketNo} iko tayari\\. Salio .*250\\.00\\.$`));
  assert.equal(await page.inputValue('.ready-message [name=recipient]'), '0712345678');
  await page.selectOption('.ready-message [name=channel]', 'sms');
  await page.click('.ready-message button[type=submit]');
  await page.waitForSelector('.ready-message .send-answer:text("SMS sent via Twilio!")');

  const sent = (await twilioMessages()).slice(before);
  assert.equal(sent.length, 1);
  assert.equal(sent[0].path, '/twilio/2010-04-01/Accounts/ACe2e/Messages.json');
  const form = new URLSearchParams(sent[0].body);
  assert.equal(form.get('To'), '+254712345678', 'the provider dials the international form');
  assert.equal(form.get('From'), '+15550001');
  assert.equal(form.get('Body'), text);

  // WhatsApp without a business provider opens the customer's chat with the
  // message, the local number in international form; nothing goes out.
  await context.route('https://wa.me/**', (route) => route.fulfill({ status: 200, body: 'chat' }));
  await page.selectOption('.ready-message [name=channel]', 'whatsapp');
  await page.fill('.ready-message [name=recipient]', '0712 345678');
  const popup = page.waitForEvent('popup');
  await page.click('.ready-message button[type=submit]');
  const chat = new URL((await popup).url());
  assert.equal(chat.origin + chat.pathname, 'https://wa.me/254712345678');
  assert.equal(chat.searchParams.get('text'), text);
  await page.waitForSelector('.ready-message .send-answer:text("Opening WhatsApp directly.")');
  assert.equal((await twilioMessages()).length, before + 1);
  assert.deepEqual(pageErrors, []);
});
