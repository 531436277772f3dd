// A day at the counter in a real browser: a catalogue service, an order taken
// through the form, its way to Ready and Collected with a payment, its ticket,
// a report, and screenshots at phone and desktop width.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { launch } = require('./browser');

const BASE = process.env.ZALEFI_URL || 'http://127.0.0.1:19026/';
const SHOTS = path.join(__dirname, 'screenshots');
const DESKTOP = { width: 1380, height: 860 };
const PHONE = { width: 360, height: 780 };

let browser;
let context;
let page;
let ticketNo = '';
const foreignRequests = [];
let pageErrors;

before(async () => {
  fs.mkdirSync(SHOTS, { recursive: true });
  browser = await launch({ viewport: DESKTOP, contextOptions: { acceptDownloads: true } });
  ({ context, page, pageErrors } = browser);
  const origin = new URL(BASE).origin;
  context.on('request', (r) => {
    const url = r.url();
    if (!url.startsWith(origin) && !url.startsWith('data:') && !url.startsWith('about:')) foreignRequests.push(url);
  });
  await page.goto(BASE);
  await page.waitForSelector('#kpis .kpi');
});

after(async () => {
  if (browser) await browser.close();
});

async function go(view) {
  await page.evaluate((v) => { location.hash = v; }, `#${view}`);
  await page.waitForSelector(`#view-${view}:not([hidden])`);
}

// Resizes the page and waits until the dashboard's charts have been drawn
// again for the new width (the page redraws them shortly after a resize).
async function resizeTo(viewport) {
  await page.evaluate(() => { window.chartBeforeResize = document.querySelector('#chart-stages svg'); });
  await page.setViewportSize(viewport);
  await page.waitForFunction(() => document.querySelector('#chart-stages svg') !== window.chartBeforeResize);
}

async function state() {
  return page.evaluate(async () => (await fetch('/api/state')).json());
}

test('the entry page loads its style sheet, shell script and icon from the program', async () => {
  const css = await page.evaluate(async () => (await fetch('/zalefi-mobile-first.css')).text());
  assert.match(css, /--brand/);
  assert.ok(css.includes('\r\n'), 'the style sheet goes out as CR LF lines');
  const icon = await page.evaluate(async () => {
    const r = await fetch('/app-icon.png');
    return { status: r.status, type: r.headers.get('content-type') };
  });
  assert.deepEqual(icon, { status: 200, type: 'image/png' });
  assert.equal(await page.textContent('#shop-name'), 'Zalefi Wash: Laundry & Tailor');
});

test('a service added to the catalogue is offered at intake', async () => {
  await go('services');
  await page.click('#s-new');
  await page.fill('#s-form [name=name]', 'Shirt wash & iron');
  await page.selectOption('#s-form [name=category]', 'Laundry');
  await page.selectOption('#s-form [name=unit]', 'Piece');
  await page.fill('#s-form [name=unit_price]', '120');
  await page.fill('#s-form [name=turnaround_hrs]', '48');
  await page.click('#s-form button[type=submit]');
  await page.waitForSelector('.srow[data-service="Shirt wash & iron"]');

  await go('new');
  const label = await page.textContent('#o-service optgroup[label="Laundry"] option');
  assert.match(label, /^Shirt wash & iron — KES 120\.00 \/ Piece$/);
});

test('a refused order shows the reason at its field and keeps what was typed', async () => {
  await go('new');
  await page.selectOption('#o-service', { label: 'Shirt wash & iron — KES 120.00 / Piece' });
  await page.fill('#o-qty', '3');
  await page.fill('#o-phone', '0712 345 678');
  await page.fill('#o-customer', '   ');
  await page.click('#o-submit');
  await page.waitForSelector('.err[data-for="customer_name"]:text("Customer name is required.")');
  await page.screenshot({ path: path.join(SHOTS, 'desktop-new-refused.png') });
  assert.equal(await page.inputValue('#o-qty'), '3');
  assert.equal(await page.inputValue('#o-phone'), '0712 345 678');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'o-customer');
});

test('an order taken through the form gets a ticket with its printouts', async () => {
  await go('new');
  await page.selectOption('#o-service', { label: 'Shirt wash & iron — KES 120.00 / Piece' });
  assert.equal(await page.inputValue('#o-price'), '120', 'the catalogue fills the price');
  await page.fill('#o-customer', 'Amina Njeri');
  await page.fill('#o-qty', '3');
  assert.equal(await page.textContent('#o-total'), 'KES 360.00');
  await page.fill('#o-paid', '100');
  assert.match(await page.textContent('#o-balance'), /KES 260\.00/);
  await page.selectOption('#o-method', 'Cash');
  await page.fill('#o-notes', 'White collars, no starch');
  const due = await page.inputValue('#o-due');
  const expectedDue = new Date(Date.now() + 48 * 3600000);
  assert.equal(due.slice(0, 8), `${expectedDue.getFullYear()}-${String(expectedDue.getMonth() + 1).padStart(2, '0')}-`);
  await page.fill('#o-rack', 'A-12');
  await page.press('#o-rack', 'Enter');

  await page.waitForSelector('#order-result:not([hidden])');
  ticketNo = (await page.textContent('#r-ticket-no')).trim();
  assert.match(ticketNo, /^LW-\d{4}-001$/);
  assert.equal(await page.inputValue('#o-customer'), '', 'the form is ready for the next customer');
  assert.match(await page.textContent('#r-text'), new RegExp(ticketNo));
  const hrefs = await page.$$eval('#r-print a', (links) => links.map((a) => a.getAttribute('href')));
  assert.ok(hrefs.some((h) => /width=58/.test(h)) && hrefs.some((h) => /width=80/.test(h)) && hrefs.some((h) => /format=escpos/.test(h)));
  await page.screenshot({ path: path.join(SHOTS, 'desktop-new-ticket.png') });

  const order = (await state()).orders.find((o) => o.ticket_no === ticketNo);
  assert.equal(order.customer_name, 'Amina Njeri');
  assert.equal(order.total_amount, 360);
  assert.equal(order.paid_amount, 100);
  assert.equal(order.payment_method, 'Cash');
  assert.equal(order.hanger_bin, 'A-12');
  assert.equal(order.due_date, due);
});

test('the ticket moves to Ready, takes a payment and is collected with its balance settled', async () => {
  await go('tickets');
  await page.fill('#t-search', ticketNo.toLowerCase());
  await page.click(`.tcard[data-ticket="${ticketNo}"]`);
  await page.waitForSelector('#ticket-dialog[open]');

  await page.selectOption('.move-form [name=status]', 'Ready');
  await page.fill('.move-form [name=hanger_bin]', 'R-3');
  await page.click('.move-form [data-action=move]');
  await page.waitForSelector('.detail-head .stage:text("Ready")');

  const wa = await page.getAttribute('[data-action=whatsapp]', 'href');
  assert.ok(wa.startsWith('https://wa.me/254712345678?text='), wa);
  const message = decodeURIComponent(wa.split('?text=')[1]);
  assert.ok(message.includes(ticketNo) && message.includes('Amina Njeri') && message.includes('R-3') && message.includes('KES 260.00'), message);

  await page.fill('.pay-form [name=amount]', '60');
  await page.selectOption('.pay-form [name=payment_method]', 'M-Pesa');
  await page.fill('.pay-form [name=mpesa_ref]', 'qk12ab');
  await page.click('.pay-form [data-action=pay]');
  await page.waitForSelector('.facts dd:text("KES 200.00")');

  await page.selectOption('.move-form [name=status]', 'Collected');
  assert.ok(await page.isVisible('.move-form [name=settle_balance]'), 'collection offers to settle the balance');
  await page.click('.move-form [data-action=move]');
  await page.waitForSelector('.detail-head .stage:text("Collected")');
  await page.screenshot({ path: path.join(SHOTS, 'desktop-ticket-detail.png') });

  const order = (await state()).orders.find((o) => o.ticket_no === ticketNo);
  assert.equal(order.status, 'Collected');
  assert.equal(order.hanger_bin, 'R-3');
  assert.equal(order.paid_amount, 360);
  assert.equal(order.balance_amount, 0);
  assert.equal(order.mpesa_ref, 'QK12AB');
});

test('the ticket opens as a printable page and as plain text', async () => {
  const [ticketPage] = await Promise.all([
    context.waitForEvent('page'),
    page.click('#ticket-detail [data-print="58"]'),
  ]);
  await ticketPage.waitForSelector('.lw-ticket');
  assert.ok((await ticketPage.content()).includes(ticketNo));
  await ticketPage.screenshot({ path: path.join(SHOTS, 'ticket-58mm.png'), fullPage: true });
  await ticketPage.close();

  const text = await page.evaluate(async (no) => (await fetch(`/api/receipt/${no}?format=escpos`)).text(), ticketNo);
  assert.ok(text.includes(ticketNo));
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !document.querySelector('#ticket-dialog').open);
});

test('a report previews the day and offers CSV and spreadsheet downloads', async () => {
  await go('reports');
  await page.selectOption('#rep-type', 'revenue');
  await page.click('[data-range="today"]');
  await page.waitForSelector('#rep-frame:not([hidden])');
  await page.waitForFunction((no) => {
    const doc = document.querySelector('#rep-frame').contentDocument;
    return doc && doc.body && doc.body.textContent.includes(no);
  }, ticketNo);
  assert.match(await page.textContent('#rep-summary'), /Tickets\s*1/);

  const csvHref = await page.getAttribute('#rep-csv', 'href');
  assert.match(csvHref, /^\/api\/export\/csv\?type=revenue&from=\d{4}-\d{2}-\d{2}&to=\d{4}-\d{2}-\d{2}$/);
  const [download] = await Promise.all([context.pages()[0].waitForEvent('download'), page.click('#rep-csv')]);
  assert.equal(download.suggestedFilename(), 'zalefi_wash_revenue.csv');
  const csv = fs.readFileSync(await download.path(), 'utf8');
  assert.ok(csv.includes(ticketNo));
  const xls = await page.evaluate(async (href) => {
    const r = await fetch(href);
    return { type: r.headers.get('content-type'), body: await r.text() };
  }, await page.getAttribute('#rep-xls', 'href'));
  assert.match(xls.type, /application\/vnd\.ms-excel/);
  assert.ok(xls.body.includes(ticketNo));
  await page.screenshot({ path: path.join(SHOTS, 'desktop-reports.png'), fullPage: true });
});

test('a measurement card is created, found and edited', async () => {
  await go('cards');
  await page.click('#m-new');
  await page.click('#m-form button[type=submit]');
  await page.waitForSelector('#m-form .err[data-for="customer_name"]:text("Customer name is required for measurement card.")');
  await page.fill('#m-form [name=customer_name]', 'Otieno Kamau');
  await page.fill('#m-form [name=customer_phone]', '0712 345 678');
  await page.selectOption('#m-form [name=garment_type]', 'Kitenge');
  await page.fill('#m-form [name=chest]', '40"');
  await page.fill('#m-form [name=waist]', '34"');
  await page.click('#m-form button[type=submit]');
  await page.waitForSelector('#m-list .mcard:has-text("Otieno Kamau")');

  await page.fill('#m-search', '+254-712-345678');
  await page.waitForSelector('#m-list .mcard:has-text("Otieno Kamau")');
  await page.fill('#m-search', 'otieno');
  await page.click('#m-list .mcard:has-text("Otieno Kamau") button');
  assert.equal(await page.inputValue('#m-form [name=chest]'), '40"');
  await page.fill('#m-form [name=waist]', '35"');
  await page.click('#m-form button[type=submit]');
  await page.waitForSelector('#m-list .mcard:has-text("Waist 35")');
  const cards = (await state()).measurements;
  assert.equal(cards.length, 1, 'editing keeps one card');
  assert.deepEqual([cards[0].garment_type, cards[0].waist], ['Kitenge', '35"']);
});

test('settings save the shop profile, brand colour and an uploaded logo', async () => {
  await go('settings');
  await page.fill('#set-form [name=shop_name]', '');
  await page.click('#set-form button[type=submit]');
  await page.waitForSelector('#set-form .err[data-for="shop_name"]:text("Shop name cannot be empty.")');
  assert.equal(await page.inputValue('#set-form [name=branch_name]'), 'Main Branch', 'a refused save keeps the form');

  await page.fill('#set-form [name=shop_name]', 'Amani Cleaners');
  await page.fill('#set-color', '#047857');
  const png = fs.readFileSync(path.join(__dirname, '..', '..', 'ui', 'app-icon.png'));
  await page.setInputFiles('#set-logo-file', { name: 'logo.png', mimeType: 'image/png', buffer: png });
  await page.waitForSelector('#set-logo-preview:not([hidden])');
  await page.click('#set-form button[type=submit]');
  await page.waitForSelector('#shop-name:text("Amani Cleaners")');

  const settings = (await state()).settings;
  assert.equal(settings.brand_color, '#047857');
  assert.equal(settings.logo_data_uri, `data:image/png;base64,${png.toString('base64')}`);
  assert.equal(await page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue('--brand').trim()), '#047857');
  assert.ok(await page.isVisible('#brand-logo'));
});

test('every screen fits a phone and the workstation window', async () => {
  for (const view of ['dashboard', 'tickets', 'cards', 'services', 'settings']) {
    await go(view);
    await page.screenshot({ path: path.join(SHOTS, `desktop-${view}.png`) });
  }
  await resizeTo(PHONE);
  for (const view of ['dashboard', 'new', 'tickets', 'cards', 'services', 'reports', 'settings']) {
    await go(view);
    const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
    assert.ok(overflow <= 0, `${view} is ${overflow} px wider than a 360 px phone`);
    await page.screenshot({ path: path.join(SHOTS, `phone-${view}.png`), fullPage: view !== 'reports' });
  }
  await go('tickets');
  await page.fill('#t-search', '');
  await page.click(`.tcard[data-ticket="${ticketNo}"]`);
  await page.waitForSelector('#ticket-dialog[open]');
  await page.screenshot({ path: path.join(SHOTS, 'phone-ticket-detail.png') });
  await page.keyboard.press('Escape');
  await page.setViewportSize(DESKTOP);
});

test('a preset replaces the settings after a confirmation and keeps the logo', async () => {
  await go('settings');
  page.once('dialog', (d) => d.dismiss());
  await page.click('#presets [data-preset="global_laundry_usd"]');
  assert.equal((await state()).settings.currency, 'KES', 'a dismissed confirmation changes nothing');

  let question = '';
  page.once('dialog', (d) => { question = d.message(); d.accept(); });
  await page.click('#presets [data-preset="global_laundry_usd"]');
  await page.waitForFunction(() => document.querySelector('#set-form [name=currency]').value === 'USD');
  assert.match(question, /It overwrites:\n• Shop name: Amani Cleaners\n• Branch: Main Branch\n/);
  assert.match(question, /• Brand colour: #047857/);
  assert.equal(await page.textContent('[data-placeholder-for="tax_pin"]'), 'Placeholder from the preset: enter your own.');
  await page.fill('#set-form [name=tax_pin]', 'P051234567Q');
  assert.equal(await page.textContent('[data-placeholder-for="tax_pin"]'), '');
  assert.equal(await page.inputValue('#set-form [name=pickup_grace_days]'), '30');
  assert.equal(await page.getAttribute('#presets [data-preset="global_laundry_usd"]', 'aria-pressed'), 'true');
  const settings = (await state()).settings;
  assert.equal(settings.preset_type, 'global_laundry_usd');
  assert.ok(settings.logo_data_uri.startsWith('data:image/png;base64,'), 'the logo stays');
  await go('dashboard');
  assert.match(await page.textContent('#kpis'), /USD 360\.00/);
});

test('the page asked no other host for anything and raised no script error', () => {
  assert.deepEqual(foreignRequests, []);
  assert.deepEqual(pageErrors, []);
});
