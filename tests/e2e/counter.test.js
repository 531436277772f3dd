// The counter after two busy days: 250 tickets, so that the oldest is no
// longer among the latest the state document carries. Every ticket is found
// and worked from the screen; amounts are read the way staff type them;
// overpayments show the change; the layout holds at 320 and 360 px.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { launch } = require('./browser');

const BASE = process.env.ZALEFI_URL || 'http://127.0.0.1:19026/';
const SHOTS = path.join(__dirname, 'screenshots');
const DESKTOP = { width: 1380, height: 860 };
const OLDEST = { customer_name: 'Grace Wambui', customer_phone: '0722 111 333' };
const LONG_NAME = `Nyambura${'Wanjiku'.repeat(24)}`;
const LONG_NOTE = `${'Two shirts, one navy suit, no starch on the collars. '.repeat(70)}End of note.`;

let browser;
let context;
let page;
let pageErrors;

async function post(route, body) {
  const res = await fetch(new URL(route, BASE), {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body),
  });
  const data = await res.json();
  assert.ok(data.ok, `${route}: ${data.error}`);
  return data;
}

async function get(route) {
  return (await fetch(new URL(route, BASE))).json();
}

function intake(n) {
  return {
    customer_name: `Customer ${n}`, customer_phone: `0733 ${String(100000 + n).slice(0, 3)} ${String(n).padStart(3, '0')}`,
    service_name: 'Wash & fold', category: 'Laundry', qty: 1, unit_price: 100 + n, paid_amount: 0,
  };
}

before(async () => {
  fs.mkdirSync(SHOTS, { recursive: true });
  // The oldest ticket first, owing its whole price; then 249 more in batches.
  await post('/api/order', { ...OLDEST, service_name: 'Duvet wash', category: 'Laundry', qty: 2, unit_price: 450, hanger_bin: 'B-07' });
  await post('/api/order', { customer_name: LONG_NAME, customer_phone: '0711 000 111', service_name: 'Suit dry clean',
    category: 'Dry Cleaning', qty: 1, unit_price: 66737, garment_notes: LONG_NOTE });
  for (let n = 3; n <= 250; n += 31) {
    const batch = [];
    for (let k = n; k < Math.min(n + 31, 251); k += 1) batch.push(post('/api/order', intake(k)));
    await Promise.all(batch);
  }

  browser = await launch({ viewport: DESKTOP });
  ({ context, page, pageErrors } = browser);
  await page.goto(BASE);
  await page.waitForSelector('#kpis .kpi');
});

after(async () => {
  if (browser) await browser.close();
});

async function go(view) {
  await page.evaluate((v) => {
    const dialog = document.querySelector('#ticket-dialog');
    if (dialog.open) dialog.close();
    location.hash = v;
  }, `#${view}`);
  await page.waitForSelector(`#view-${view}:not([hidden])`);
}

// Resizes the page and waits until the dashboard's charts have been drawn
// again for the new width (the page redraws them shortly after a resize).
async function resizeTo(viewport) {
  await page.evaluate(() => { window.chartBeforeResize = document.querySelector('#chart-stages svg'); });
  await page.setViewportSize(viewport);
  await page.waitForFunction(() => document.querySelector('#chart-stages svg') !== window.chartBeforeResize);
}

async function orderByTicket(ticketNo) {
  const answer = await get(`/api/orders?q=${encodeURIComponent(ticketNo)}`);
  return answer.orders.find((o) => o.ticket_no === ticketNo);
}

async function newTicketForm() {
  await go('new');
  if (await page.isVisible('#r-new')) await page.click('#r-new');
  await page.click('#o-submit ~ button[type=reset]');
  await page.selectOption('#o-service', 'custom');
  await page.fill('#o-service-name', 'Curtains');
}

test('the oldest of 250 tickets is found by its phone written another way, moved to Ready and collected', async () => {
  const state = await get('/api/state');
  assert.equal(state.kpis.total_orders, 250);
  assert.ok(!state.orders.some((o) => o.customer_name === OLDEST.customer_name), 'the oldest is beyond the state document');

  await go('tickets');
  await page.waitForSelector('#t-count:text("50 of 250 tickets")');
  await page.fill('#t-search', '+254 722-111-333');
  await page.waitForSelector('#t-count:text("1 of 1 ticket")');
  const card = page.locator('.tcard');
  assert.match(await card.textContent(), /Grace Wambui/);
  const ticketNo = await card.getAttribute('data-ticket');
  assert.match(ticketNo, /^LW-\d{4}-001$/);
  await page.press('#t-search', 'Enter');
  await page.waitForSelector('#ticket-dialog[open]');

  await page.selectOption('.move-form [name=status]', 'Ready');
  await page.click('.move-form [data-action=move]');
  await page.waitForSelector('.detail-head .stage:text("Ready")');
  await page.selectOption('.move-form [name=status]', 'Collected');
  await page.click('.move-form [data-action=move]');
  await page.waitForSelector('.detail-head .stage:text("Collected")');
  await page.keyboard.press('Escape');

  const order = await orderByTicket(ticketNo);
  assert.equal(order.status, 'Collected');
  assert.equal(order.balance_amount, 0, 'the balance was settled at collection');
  assert.equal(order.paid_amount, 900);
});

test('the stage chips and paging reach every ticket', async () => {
  await go('tickets');
  await page.fill('#t-search', '');
  await page.click('#t-stages [data-filter="Collected"]');
  await page.waitForSelector('#t-count:text("1 of 1 ticket")');
  await page.click('#t-stages [data-filter=""]');
  await page.waitForSelector('#t-count:text("50 of 250 tickets")');
  for (const shown of [100, 150, 200, 250]) {
    await page.click('[data-action=more]');
    await page.waitForSelector(`#t-count:text("${shown} of 250 tickets")`);
  }
  const numbers = await page.$$eval('.tcard', (cards) => cards.map((c) => c.dataset.ticket));
  assert.equal(new Set(numbers).size, 250, 'no ticket twice');
  assert.equal(await page.locator('[data-action=more]').count(), 0);

  // "Not collected" merges five stages, newest first, page after page.
  await page.click('#t-stages [data-filter="open"]');
  await page.waitForSelector('#t-count:text("50 of 249 tickets")');
  await page.click('[data-action=more]');
  await page.waitForSelector('#t-count:text("100 of 249 tickets")');
  const open = await page.$$eval('.tcard', (cards) => cards.map((c) => c.dataset.ticket));
  assert.deepEqual(open, numbers.filter((n) => !n.endsWith('-001')).slice(0, 100));

  // An empty search under a chip says that the chip still filters.
  await page.click('#t-stages [data-filter="Ready"]');
  await page.fill('#t-search', 'Customer 17');
  await page.waitForSelector('.filter-on:has-text("The \\"Ready\\" filter is on.")');
  await page.click('[data-action=clear-filter]');
  await page.waitForSelector('.tcard:has-text("Customer 17")');
});

test('amounts are read as staff type them, and what is not a number or below zero is refused at its field', async () => {
  await newTicketForm();
  await page.fill('#o-customer', 'Achieng Otieno');
  for (const [qty, price, total] of [['1,5', '100', 'KES 150.00'], ['2', '1,500', 'KES 3,000.00'], ['0,5', '1,250.50', 'KES 625.25']]) {
    await page.fill('#o-qty', qty);
    await page.fill('#o-price', price);
    assert.equal(await page.textContent('#o-total'), total, `${qty} × ${price}`);
  }

  const before = (await get('/api/state')).kpis.total_orders;
  await page.fill('#o-qty', '2e');
  await page.fill('#o-price', '-80');
  await page.click('#o-submit');
  await page.waitForSelector('.err[data-for="qty"]:text("Enter the quantity as a number.")');
  const price = await page.$eval('#o-price', (input) => ({
    value: input.value,
    invalid: input.getAttribute('aria-invalid'),
    message: document.getElementById(input.getAttribute('aria-describedby')).textContent,
  }));
  assert.deepEqual(price, { value: '-80', invalid: 'true', message: 'Unit price cannot be negative.' });
  assert.equal(await page.inputValue('#o-qty'), '2e', 'what was typed stays');
  assert.equal((await get('/api/state')).kpis.total_orders, before, 'nothing was sent');

  await page.fill('#o-qty', '1,5');
  assert.equal(await page.getAttribute('#o-qty', 'aria-invalid'), null, 'the mark goes with the change');
  await page.fill('#o-price', '1,500');
  await page.click('#o-submit');
  await page.waitForSelector('#order-result:not([hidden])');
  const order = await orderByTicket((await page.textContent('#r-ticket-no')).trim());
  assert.deepEqual([order.qty, order.unit_price, order.total_amount], [1.5, 1500, 2250]);
});

test('an overpayment shows the change due and records only what was owed', async () => {
  await newTicketForm();
  await page.fill('#o-customer', 'Baraka Mwangi');
  // Enter in the name moves on to the phone instead of sending half a form.
  await page.press('#o-customer', 'Enter');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'o-phone');
  assert.ok(await page.isHidden('#order-result'));
  await page.fill('#o-price', '360');
  await page.fill('#o-paid', '400');
  assert.equal(await page.textContent('#o-balance'), 'Change due: KES 40.00');
  await page.fill('#o-paid', '100');
  await page.click('#o-submit');
  await page.waitForSelector('#order-result:not([hidden])');
  const ticketNo = (await page.textContent('#r-ticket-no')).trim();

  await go('tickets');
  await page.fill('#t-search', ticketNo);
  await page.click(`.tcard[data-ticket="${ticketNo}"]`);
  await page.fill('.pay-form [name=amount]', '1,000');
  assert.equal(await page.textContent('.pay-form .change-due'), 'Change due: KES 740.00');
  await page.click('.pay-form [data-action=pay]');
  await page.waitForSelector('#toast:text("give KES 740.00 change")');
  // The toast stands above the ticket window, not under it.
  const onTop = await page.$eval('#toast', (t) => {
    const r = t.getBoundingClientRect();
    return t.contains(document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2));
  });
  assert.ok(onTop, 'the toast is covered');
  await page.keyboard.press('Escape');
  const order = await orderByTicket(ticketNo);
  assert.deepEqual([order.paid_amount, order.balance_amount], [360, 0]);
});

test('after a ticket is created, N starts the next one', async () => {
  await newTicketForm();
  await page.fill('#o-customer', 'Chebet Kiprop');
  await page.fill('#o-price', '200');
  await page.click('#o-submit');
  await page.waitForSelector('#order-result:not([hidden])');
  await page.keyboard.press('n');
  await page.waitForSelector('#order-result', { state: 'hidden' });
  assert.equal(await page.evaluate(() => document.activeElement.id), 'o-customer');
  // From inside a box: Esc, then N.
  await page.fill('#o-customer', 'Dalia');
  await page.keyboard.press('Escape');
  await page.keyboard.press('N');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'o-customer');
});

test('a collected ticket goes back to an earlier stage only after a confirmation', async () => {
  await go('tickets');
  await page.fill('#t-search', OLDEST.customer_name);
  await page.click('.tcard:has-text("Grace Wambui")');
  await page.selectOption('.move-form [name=status]', 'Washing');
  page.once('dialog', (d) => d.dismiss());
  await page.click('.move-form [data-action=move]');
  await page.waitForTimeout(300);
  assert.equal((await get('/api/orders?q=grace%20wambui')).orders[0].status, 'Collected');
  await page.keyboard.press('Escape');
});

test('the 58 mm print view keeps each date and amount on one line', async () => {
  const ticket = (await get('/api/orders?q=grace%20wambui')).orders[0];
  await go('tickets');
  await page.fill('#t-search', ticket.ticket_no);
  await page.click(`.tcard[data-ticket="${ticket.ticket_no}"]`);
  const [view] = await Promise.all([context.waitForEvent('page'), page.click('#ticket-detail [data-print="58"]')]);
  await view.waitForSelector('.lw-ticket .keep');
  const pieces = await view.$$eval('.lw-ticket .keep', (spans) => spans.map((s) => ({ text: s.textContent, lines: s.getClientRects().length })));
  assert.ok(pieces.some((p) => p.text === ticket.due_date), 'the due date is kept together');
  assert.ok(pieces.some((p) => p.text === 'KES 900.00'), 'the total is kept together');
  assert.deepEqual(pieces.filter((p) => p.lines !== 1), []);
  const overflow = await view.$eval('.lw-ticket', (t) => t.scrollWidth - t.clientWidth);
  assert.ok(overflow <= 0, `the ticket is ${overflow} px wider than its paper`);
  await view.screenshot({ path: path.join(SHOTS, 'ticket-58mm-print-view.png'), fullPage: true });
  await view.close();
  await page.keyboard.press('Escape');
});

test('the reports refuse a range that ends before it starts', async () => {
  await go('reports');
  await page.fill('#rep-from', '2026-03-10');
  await page.fill('#rep-to', '2026-03-01');
  await page.waitForSelector('#rep-csv[aria-disabled="true"]:not([href])');
  assert.equal(await page.getAttribute('#rep-xls', 'aria-disabled'), 'true');
  await page.fill('#rep-to', '2026-03-31');
  await page.waitForSelector('#rep-csv[href]:not([aria-disabled])');
});

// Contrast of text against the background it sits on, as WCAG defines it.
function contrastOf(page, selector) {
  return page.$eval(selector, (node) => {
    const rgb = (css) => (css.match(/[\d.]+/g) || []).slice(0, 4).map(Number);
    const lum = ([r, g, b]) => {
      const f = (c) => { const v = c / 255; return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; };
      return 0.2126 * f(r) + 0.7152 * f(g) + 0.0722 * f(b);
    };
    let back = node;
    while (back && (rgb(getComputedStyle(back).backgroundColor)[3] === 0 || getComputedStyle(back).backgroundColor === 'transparent')) back = back.parentElement;
    const [a, b] = [lum(rgb(getComputedStyle(node).color)), lum(rgb(getComputedStyle(back || document.body).backgroundColor))];
    return (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);
  });
}

test('the layout holds at 320 and 360 px with a long name, a long note and large figures', async () => {
  await post('/api/service', { name: 'Shirt', category: 'Laundry', unit: 'Piece', unit_price: 120 });
  await go('dashboard');
  await page.click('#refresh-btn');
  await go('services');
  await page.waitForSelector('.cat-head');
  const contrast = await contrastOf(page, '.cat-head');
  assert.ok(contrast >= 4.5, `Services headings have a contrast of ${contrast.toFixed(2)}`);

  for (const width of [320, 360]) {
    await resizeTo({ width, height: 720 });
    for (const view of ['dashboard', 'tickets', 'new', 'settings']) {
      await go(view);
      if (view === 'tickets') {
        await page.fill('#t-search', 'Nyambura');
        await page.waitForSelector('#t-count:text("1 of 1 ticket")');
      }
      const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
      assert.ok(overflow <= 0, `${view} is ${overflow} px wider than ${width} px`);
      await page.screenshot({ path: path.join(SHOTS, `phone-${width}-${view}.png`), fullPage: true });
    }
    await go('dashboard');
    const cut = await page.$$eval('#kpis .kpi strong', (figures) => figures.filter((f) => f.scrollWidth > f.clientWidth).map((f) => f.textContent));
    assert.deepEqual(cut, [], 'no dashboard figure is cut');

    await go('tickets');
    await page.click('.tcard:has-text("Nyambura")');
    await page.waitForSelector('#ticket-dialog[open]');
    const sheet = await page.evaluate(() => {
      const notes = document.querySelector('.facts .notes dd');
      const move = document.querySelector('.move-form').getBoundingClientRect();
      const dialog = document.querySelector('#ticket-dialog');
      return { scrolls: notes.scrollHeight > notes.clientHeight, noteHeight: notes.clientHeight, moveTop: move.top - dialog.getBoundingClientRect().top + dialog.scrollTop, wide: dialog.scrollWidth - dialog.clientWidth };
    });
    assert.ok(sheet.scrolls && sheet.noteHeight < 200, 'the long note scrolls inside its box');
    assert.ok(sheet.moveTop < 1400, `the stage controls start ${sheet.moveTop} px down the ticket`);
    assert.ok(sheet.wide <= 0, 'the ticket window does not scroll sideways');
    await page.screenshot({ path: path.join(SHOTS, `phone-${width}-ticket-detail.png`) });
    await page.keyboard.press('Escape');
  }
  await page.setViewportSize(DESKTOP);
  await go('dashboard');
  const cut = await page.$$eval('#kpis .kpi strong', (figures) => figures.filter((f) => f.scrollWidth > f.clientWidth).map((f) => f.textContent));
  assert.deepEqual(cut, [], 'no dashboard figure is cut on the workstation');
  await page.screenshot({ path: path.join(SHOTS, 'desktop-dashboard-250.png') });
});

test('the poll sends back the state document\'s tag and takes a 304 in its stride', async () => {
  const seen = [];
  const listen = (r) => {
    if (r.url().endsWith('/api/state')) seen.push({ tag: r.request().headers()['if-none-match'] || '', status: r.status() });
  };
  page.on('response', listen);
  await go('dashboard');
  const current = await page.evaluate(async () => (await fetch('/api/state')).headers.get('ETag'));
  assert.ok(current, 'the program tags the state document');
  await page.click('#refresh-btn');
  await page.waitForSelector('#toast:text("Up to date")');
  page.off('response', listen);
  assert.deepEqual(seen[seen.length - 1], { tag: current, status: 304 });
  assert.ok(await page.isVisible('#kpis .kpi'));
  assert.match(await page.textContent('#kpis'), /Tickets\s*25\d/);
});

test('the page raised no script error', () => {
  assert.deepEqual(pageErrors, []);
});
