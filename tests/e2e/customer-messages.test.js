// Messages to customers through the outbox, in a real browser against the
// fake Twilio that run.sh starts: a ticket moved to Ready tells its customer
// by itself and its sheet shows the message sent; a message the provider
// refuses shows as failed on the ticket, in the message log and on the
// dashboard, and goes out on retry; the rules' previews are filled from the
// newest ticket while a template is typed; an opted-out customer is told
// nothing. Screenshots of each screen at 1366 x 768 and 390 x 844.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { launch } = require('./browser');

const BASE = process.env.ZALEFI_URL || 'http://127.0.0.1:19026/';
const FAKES = process.env.ZALEFI_FAKES_URL;
const SHOTS = path.join(__dirname, 'screenshots');
const SIZES = [['desktop', { width: 1366, height: 768 }], ['phone', { width: 390, height: 844 }]];

let browser;
let page;
let pageErrors;

before(async () => {
  fs.mkdirSync(SHOTS, { recursive: true });
  browser = await launch({ timeout: 20000 });
  ({ page, pageErrors } = browser);
  // The backup set-up asks once per session; these screens are not about it.
  await page.addInitScript(() => sessionStorage.setItem('zalefi.backupSetupOffered', '1'));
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

async function get(route) {
  return page.evaluate(async (r) => (await fetch(r)).json(), route);
}

// The shop's SMS goes through the fake Twilio account `sid` ("ACdown" refuses everything).
async function useTwilio(sid) {
  const answer = await post('/api/zalefi/integrations', {
    smsProvider: 'twilio', smsProviderConfig: { accountSid: sid, authToken: 'tok-e2e', fromNumber: '+15550001' },
  });
  assert.equal(answer.ok, true, JSON.stringify(answer));
}

async function twilioMessages() {
  const all = await (await fetch(`${FAKES}/received`)).json();
  return all.filter((r) => r.path.startsWith('/twilio/')).map((r) => ({ path: r.path, ...Object.fromEntries(new URLSearchParams(r.body)) }));
}

async function newTicket(customer, phone) {
  const created = await post('/api/order', {
    customer_name: customer, customer_phone: phone, service_name: 'Suit dry-clean',
    category: 'Dry Cleaning', qty: 1, unit_price: 800, paid_amount: 300,
  });
  assert.equal(created.ok, true, JSON.stringify(created));
  return created;
}

async function openTicketSheet(ticketNo) {
  await page.evaluate(() => { const sheet = document.querySelector('#ticket-dialog'); if (sheet.open) sheet.close(); });
  await page.goto(`${BASE}#/tickets`);
  await page.waitForSelector('#view-tickets:not([hidden])');
  await page.fill('#t-search', ticketNo.toLowerCase());
  await page.click(`.tcard[data-ticket="${ticketNo}"]`);
  await page.waitForSelector('#ticket-dialog[open] .ticket-messages .msg-list[data-read]');
}

async function moveTo(stage, rack = '') {
  await page.selectOption('#ticket-detail .move-form [name=status]', stage);
  if (rack) await page.fill('#ticket-detail .move-form [name=hanger_bin]', rack);
  await page.click('#ticket-detail [data-action=move]');
  await page.waitForSelector(`#ticket-detail .detail-head .stage:text-is("${stage}")`);
}

// The part at the top of the window (below the page's sticky bars), or the
// whole page; the last toast is put away first so that it hides nothing.
async function shoot(locator, name, { fullPage = false } = {}) {
  await page.evaluate(() => { document.querySelector('#toast').hidden = true; });
  for (const [size, viewport] of SIZES) {
    await page.setViewportSize(viewport);
    await page.locator(locator).first().evaluate((node, whole) => {
      // A whole page is taken from its top, where the sticky bars belong.
      if (whole) { window.scrollTo(0, 0); return; }
      node.scrollIntoView({ block: 'start' });
      if (node.closest('dialog')) return;
      // The bars that stay on top: the top bar, and the menu while it is a row above the screen.
      const bars = [...document.querySelectorAll('.topbar, .tabs')].filter((bar) => bar.offsetWidth > innerWidth / 2);
      window.scrollBy(0, -Math.max(...bars.map((bar) => bar.getBoundingClientRect().bottom)) - 8);
    }, fullPage);
    await page.screenshot({ path: path.join(SHOTS, `${size}-${name}.png`), fullPage });
  }
  await page.setViewportSize(SIZES[0][1]);
}

test('a ticket moved to Ready tells its customer through the provider once, and its sheet shows the message sent', { skip: !FAKES }, async () => {
  await useTwilio('ACe2e');
  const created = await newTicket('Achieng Otieno', '0712 345 678');

  // The rules on the back office: ready messages always, by SMS, in the shop's words.
  await page.goto(`${BASE}#/messages`);
  await page.waitForSelector('#msg-rules [name=ready_messages]');
  await page.selectOption('#msg-rules [name=ready_messages]', 'on');
  await page.selectOption('#msg-rules [name=channel]', 'sms');
  await page.fill('#msg-rules [name=whatsapp_tpl]', 'Habari {customer}, {ticket} iko tayari ({rack}). Salio {balance}.');
  // The same time twice: no quiet hours, so the message goes whatever the hour of the test.
  await page.fill('#msg-rules [name=quiet_start]', '06:00');
  await page.fill('#msg-rules [name=quiet_end]', '06:00');
  assert.match(await page.textContent('.msg-quiet-note'), /^No quiet hours/);
  await page.click('#msg-rules button[type=submit]');
  await page.waitForSelector('#msg-rules .saved:text("Saved")');
  const rules = await get('/api/messages/settings');
  assert.equal(rules.settings.ready_messages, 'on');
  assert.equal(rules.settings.ready_active, true);
  assert.equal(rules.settings.quiet_start, rules.settings.quiet_end);
  assert.equal(rules.settings.channel, 'sms');

  const before = (await twilioMessages()).length;
  await openTicketSheet(created.ticket_no);
  assert.equal(await page.locator('.ticket-messages .msg-item').count(), 0, 'nothing was sent before Ready');
  await moveTo('Ready', 'B7');
  const item = '.ticket-messages .msg-item[data-kind="ready"][data-state="sent"]';
  await page.waitForSelector(item, { timeout: 30000 });

  const expected = `Habari Achieng Otieno, ${created.ticket_no} iko tayari (B7). Salio KES 500.00.`;
  const sent = (await twilioMessages()).slice(before);
  assert.equal(sent.length, 1);
  assert.equal(sent[0].To, '+254712345678');
  assert.equal(sent[0].Body, expected);
  assert.equal(await page.textContent(`${item} .msg-text`), expected);
  assert.match(await page.textContent(`${item} .msg-when`), /^sent \d{4}-\d{2}-\d{2} \d{2}:\d{2}/);
  await shoot('.ticket-messages', 'ticket-messages-sent');

  // Back a stage and Ready again: the customer was told already.
  await moveTo('Ironing');
  await moveTo('Ready');
  const listed = await get(`/api/messages?order_id=${created.id}`);
  assert.deepEqual(listed.messages.map((m) => [m.kind, m.state]), [['ready', 'sent']]);
  assert.equal((await twilioMessages()).length, before + 1);
  await page.keyboard.press('Escape');
  assert.deepEqual(pageErrors, []);
});

test('a message the provider refuses shows as failed on the ticket, the log and the dashboard, and goes out on retry', { skip: !FAKES }, async () => {
  await useTwilio('ACdown');
  const created = await newTicket('Baraka Mwangi', '0722000111');
  await openTicketSheet(created.ticket_no);
  await page.selectOption('.ready-message [name=channel]', 'sms');
  await page.fill('.ready-message [name=message]', `Baraka, ${created.ticket_no} is ready.`);
  await page.click('.ready-message button[type=submit]');
  await page.waitForSelector('.ready-message .send-answer.bad');
  const failed = '.ticket-messages .msg-item[data-kind="manual"][data-state="failed"]';
  await page.waitForSelector(failed);
  assert.notEqual((await page.textContent(`${failed} .msg-error`)).trim(), '', 'the provider\'s answer is shown');
  await page.keyboard.press('Escape');

  // The dashboard counts it and leads to the log, which opens on failed messages.
  await page.goto(`${BASE}#/dashboard`);
  await page.waitForSelector('#message-warning:not([hidden])');
  assert.match(await page.textContent('#message-warning'), /^1 message to a customer failed\./);
  await shoot('#message-warning', 'dashboard-failed-messages');
  await page.click('#message-warning-open');
  await page.waitForSelector('#view-messages:not([hidden]) #msg-filters .chip[data-state="failed"][aria-pressed="true"]');
  const row = await page.waitForSelector('#msg-log .msg-row[data-state="failed"]');
  const id = await row.getAttribute('data-id');
  assert.equal(await page.locator('#msg-log .msg-row').count(), 1, 'only the failed message is listed');
  await shoot('#msg-log', 'message-log-failed');

  // The provider is back: retried, the message goes out and the alert goes.
  await useTwilio('ACe2e');
  const before = (await twilioMessages()).length;
  await page.click(`#msg-log .msg-row[data-id="${id}"] [data-action="retry"]`);
  await page.waitForSelector('#msg-log .empty');  // no failed message left
  await page.click('#msg-filters .chip[data-state=""]');
  await page.waitForSelector(`#msg-log .msg-row[data-id="${id}"][data-state="sent"]`, { timeout: 30000 });
  const sent = (await twilioMessages()).slice(before);
  assert.deepEqual(sent.map((m) => [m.To, m.Body]), [['+254722000111', `Baraka, ${created.ticket_no} is ready.`]]);
  await page.goto(`${BASE}#/dashboard`);
  await page.waitForSelector('#kpis .kpi');
  await page.waitForFunction(() => document.querySelector('#message-warning').hidden);
  assert.deepEqual(pageErrors, []);
});

test('the rules show each template filled from the newest ticket as it is typed', async () => {
  const newest = await newTicket('Chebet & Daughters', '0733 111 222');
  await page.goto(`${BASE}#/messages`);
  await page.reload();
  await page.waitForSelector('#msg-rules [name=reminder_template]');
  await page.fill('#msg-rules [name=reminder_after_days]', '4');
  await page.fill('#msg-rules [name=reminder_template]', '{customer}: {ticket} ({service}) has waited {days} days. Balance {balance}. {unknown}');
  assert.equal(await page.textContent('[data-template="reminder_template"]'),
    `Chebet & Daughters: ${newest.ticket_no} (Suit dry-clean) has waited 4 days. Balance KES 500.00. {unknown}`);
  // A box left empty sends the default text, and the preview says so.
  await page.fill('#msg-rules [name=storage_template]', '');
  assert.match(await page.textContent('[data-template="storage_template"]'), new RegExp(`^Hello Chebet & Daughters, your order ${newest.ticket_no} `));
  await shoot('.msg-rules-part', 'message-rules-preview', { fullPage: true });
  assert.deepEqual(pageErrors, []);
});

test('a customer opted out on a ticket is told nothing automatically, and the registry shows it', { skip: !FAKES }, async () => {
  await useTwilio('ACe2e');
  assert.equal((await post('/api/zalefi/customers', { name: 'Dorcas Njeri', phone: '+254 744 555 666' })).ok, true);
  const created = await newTicket('Dorcas Njeri', '0744555666');
  await openTicketSheet(created.ticket_no);
  await page.check('.ticket-messages [name=opted_out]');
  await page.waitForSelector('.ticket-messages .msg-note:not([hidden])');
  await moveTo('Ready');
  // The ready message would have been queued in the move itself.
  assert.deepEqual((await get(`/api/messages?order_id=${created.id}`)).messages, []);
  await page.waitForSelector('.ticket-messages .msg-none');
  assert.equal(await page.isChecked('.ticket-messages [name=opted_out]'), true);
  await shoot('.ticket-messages', 'ticket-messages-opted-out');
  await page.keyboard.press('Escape');

  await page.goto(`${BASE}#/customers`);
  await page.fill('#customer-search', 'Dorcas');
  const row = page.locator('.customer-row', { hasText: 'Dorcas Njeri' });
  await row.locator('.opted-out').waitFor();
  // Allowed again from the registry, the ticket's sheet agrees.
  await row.locator('[data-action="opt-out"]').click();
  await row.locator('.opted-out').waitFor({ state: 'detached' });
  await openTicketSheet(created.ticket_no);
  assert.equal(await page.isChecked('.ticket-messages [name=opted_out]'), false);
  await page.keyboard.press('Escape');
  assert.deepEqual(pageErrors, []);
});

test('the message log reads older messages a page at a time, each once', { skip: !FAKES }, async () => {
  await useTwilio('ACe2e');
  const created = await newTicket('Esther Wambui', '0755 123 456');
  for (let n = 1; n <= 31; n += 1) {
    const answer = await post('/api/zalefi/messaging/send', { channel: 'sms', recipient: '0755123456', message: `Paging ${n}`, order_id: created.id });
    assert.equal(answer.ok, true, JSON.stringify(answer));
  }
  await page.goto(`${BASE}#/messages`);
  await page.click('#msg-filters .chip[data-state=""]');
  await page.waitForSelector('#msg-log .msg-row .msg-text:text-is("Paging 31")');
  const texts = () => page.$$eval('#msg-log .msg-row .msg-text', (rows) => rows.map((r) => r.textContent).filter((t) => t.startsWith('Paging ')));
  const first = await texts();
  assert.equal(first[0], 'Paging 31', 'newest first');
  await page.click('#msg-more');
  await page.waitForSelector('#msg-log .msg-row .msg-text:text-is("Paging 1")');
  const all = await texts();
  assert.deepEqual(all, Array.from({ length: 31 }, (_, i) => `Paging ${31 - i}`), 'every message once, newest first');
  assert.deepEqual(pageErrors, []);
});

test('a ticket without a phone number that reaches Ready says why its customer was not told', { skip: !FAKES }, async () => {
  const created = await newTicket('Faith Akinyi', '');
  await openTicketSheet(created.ticket_no);
  await moveTo('Ready');
  const item = '.ticket-messages .msg-item[data-kind="ready"][data-state="failed"]';
  await page.waitForSelector(item);
  assert.equal(await page.textContent(`${item} .msg-error`), 'No phone number');
  assert.equal(await page.textContent(`${item} .msg-when`), 'could not be sent');
  assert.equal(await page.locator('.ticket-messages [name=opted_out]').count(), 0, 'no number, nothing to opt out');
  await shoot('.ticket-messages', 'ticket-messages-no-phone');
  await page.keyboard.press('Escape');
  assert.deepEqual(pageErrors, []);
});
