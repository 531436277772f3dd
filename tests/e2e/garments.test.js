// Garments at the counter and in the back room: a ticket of six garments
// taken in by keyboard alone (lines, extras, description, the total to the
// cent, the items the program keeps), one plain garment still making a
// one-line ticket, the ticket sheet's garments and tag labels, the tickets
// screen's scan box, and the scan station moving garment after garment and
// refusing unknown tags and tags of collected tickets. Screenshots at a
// laptop's and a phone's size.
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
const services = {};  // name -> id

async function post(route, body) {
  const res = await fetch(new URL(route, BASE), {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body),
  });
  const data = await res.json();
  assert.ok(data.ok, `${route}: ${data.error}`);
  return data;
}

async function ticket(ticketNo) {
  const answer = await (await fetch(new URL(`/api/orders?q=${encodeURIComponent(ticketNo)}`, BASE))).json();
  const order = answer.orders.find((o) => o.ticket_no === ticketNo);
  assert.ok(order, `${ticketNo} is found`);
  return order;
}

async function freshPage(viewport, hash) {
  await page.setViewportSize(viewport);
  await page.goto(new URL(hash, BASE).href);
  await page.reload();
  await page.waitForSelector('#kpis .kpi', { state: 'attached' });
}

const focusedId = () => page.evaluate(() => document.activeElement && document.activeElement.id);

// show: a selector scrolled to the middle of the window at each size.
async function shoot(name, show = '') {
  for (const [viewport, size] of [[LAPTOP, 'laptop'], [PHONE, 'phone']]) {
    await page.setViewportSize(viewport);
    await page.evaluate((selector) => new Promise((done) => requestAnimationFrame(() => {
      if (selector) document.querySelector(selector).scrollIntoView({ block: 'center' });
      done();
    })), show);
    await page.screenshot({ path: path.join(SHOTS, `garments-${name}-${size}.png`) });
  }
  await page.setViewportSize(LAPTOP);
}

before(async () => {
  fs.mkdirSync(SHOTS, { recursive: true });
  for (const [name, category, unit, price] of [
    ['Shirt wash & iron', 'Laundry', 'Piece', 120], ['Trouser press', 'Pressing', 'Piece', 150],
    ['Suit dry clean', 'Dry Cleaning', 'Suit', 850], ['Duvet wash', 'Laundry', 'Piece', 600],
    ['Wash & fold', 'Laundry', 'Kg', 12.25], ['Hem trousers', 'Alteration', 'Piece', 300],
  ]) {
    services[name] = (await post('/api/service', { name, category, unit, unit_price: price, turnaround_hrs: 24, active: true })).id;
  }
  browser = await launch({ viewport: LAPTOP });
  ({ page, pageErrors } = browser);
});

after(async () => {
  if (browser) await browser.close();
});

test('six garments are taken in by keyboard alone, to the cent', async () => {
  await freshPage(LAPTOP, '#/new-ticket');
  await page.waitForSelector('#o-catalogue .svc-btn');
  await page.focus('#o-customer');
  await page.keyboard.type('Njeri Wambui');
  await page.keyboard.press('Enter');
  await page.keyboard.type('0711 222 333');
  await page.keyboard.press('Tab');
  assert.equal(await focusedId(), 'o-find', 'the garment box follows the phone');

  const add = async (typed) => { await page.keyboard.type(typed); await page.keyboard.press('Enter'); };
  await add('3 shirt');            // 1: three shirts at once
  await add('trou');               // 2: trouser press ...
  await page.keyboard.press('+');  // ... two of them
  await add('dry clean');          // 3: suit, matched by its category's words
  await add('zzz');                // nothing matches: nothing is added
  assert.equal(await page.locator('.item-line').count(), 3);
  await page.keyboard.press('Control+A');
  await page.keyboard.press('Backspace');
  await add('duvet');              // added by mistake ...
  await page.keyboard.press('Delete');  // ... and removed
  await add('fold');               // 4: wash & fold by weight
  await page.keyboard.press('ArrowUp');
  assert.match(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), /Weight \(kg\) of Wash & fold/);
  await page.keyboard.press('Control+A');
  await page.keyboard.type('2.5');  // 2.5 kg x 12.25 = 30.625: the half cent goes to the even 30.62
  await page.keyboard.press('Escape');
  assert.equal(await focusedId(), 'o-find', 'Esc goes back to the garment box');
  await add('hem');                // 5
  await add('shirt');              // 6: a shirt with extras, a description and its condition
  await page.keyboard.press('ArrowUp');    // into the last line: its quantity
  await page.keyboard.press('Tab');        // its price
  await page.keyboard.press('Tab');        // Starch
  await page.keyboard.press('Space');
  await page.keyboard.press('Control+A');
  await page.keyboard.type('40');
  await page.keyboard.press('Tab');        // Rush
  await page.keyboard.press('Tab');        // Stain treatment
  await page.keyboard.press('Enter');
  await page.keyboard.press('Control+A');
  await page.keyboard.type('75.5');
  await page.keyboard.press('Tab');        // Description & notes
  await page.keyboard.press('Enter');
  await page.keyboard.type('White, Van Heusen');
  await page.keyboard.press('Tab');
  await page.keyboard.type('Ink stain on the left cuff');
  await page.keyboard.press('Escape');

  // 360 + 300 + 850 + 30.62 + 300 + (120 + 40 + 75.50) = 2,076.12
  const lineTotals = await page.$$eval('.item-line .item-total', (nodes) => nodes.map((n) => n.textContent));
  assert.deepEqual(lineTotals, ['KES 360.00', 'KES 300.00', 'KES 850.00', 'KES 30.62', 'KES 300.00', 'KES 235.50']);
  assert.equal(await page.textContent('#o-items-total'), 'KES 2,076.12');
  assert.equal(await page.isVisible('#o-service'), false, 'the single service line makes way for the garments');
  await shoot('intake', '.item-line:last-child .item-controls');

  await page.focus('#o-paid');
  await page.keyboard.type('1000');
  assert.equal(await page.textContent('#o-balance'), 'Balance on collection: KES 1,076.12');
  await page.focus('#o-find');
  await page.keyboard.press('Enter');  // an empty garment box: Enter creates the ticket
  await page.waitForSelector('#order-result:not([hidden])');
  const ticketNo = await page.textContent('#r-ticket-no');
  assert.equal(await page.locator('.item-line').count(), 0, 'the next ticket starts without garments');

  const order = await ticket(ticketNo);
  assert.equal(order.total_amount, 2076.12);
  assert.equal(order.paid_amount, 1000);
  assert.equal(order.balance_amount, 1076.12);
  assert.deepEqual(order.items.map((i) => [i.line_no, i.tag_code, i.service_id, i.qty, i.unit_price, i.line_total]), [
    [1, `${ticketNo}-1`, services['Shirt wash & iron'], 3, 120, 360],
    [2, `${ticketNo}-2`, services['Trouser press'], 2, 150, 300],
    [3, `${ticketNo}-3`, services['Suit dry clean'], 1, 850, 850],
    [4, `${ticketNo}-4`, services['Wash & fold'], 2.5, 12.25, 30.62],
    [5, `${ticketNo}-5`, services['Hem trousers'], 1, 300, 300],
    [6, `${ticketNo}-6`, services['Shirt wash & iron'], 1, 120, 235.5],
  ]);
  const last = order.items[5];
  assert.deepEqual(last.extras, [{ name: 'Starch', amount: 40 }, { name: 'Stain treatment', amount: 75.5 }]);
  assert.equal(last.description, 'White, Van Heusen');
  assert.equal(last.notes, 'Ink stain on the left cuff');
  assert.deepEqual(order.items.slice(0, 5).map((i) => [i.extras.length, i.description, i.notes]), Array(5).fill([0, '', '']));
  assert.deepEqual(pageErrors, []);
});

test('one plain garment is as quick as before and stays a one-line ticket', async () => {
  await freshPage(LAPTOP, '#/new-ticket');
  await page.waitForSelector('#o-catalogue .svc-btn');
  await page.focus('#o-customer');
  await page.keyboard.type('Baraka Mutua');
  await page.keyboard.press('Enter');
  await page.keyboard.press('Tab');
  await page.keyboard.type('2 suit');
  await page.keyboard.press('Enter');
  await page.keyboard.press('Enter');
  await page.waitForSelector('#order-result:not([hidden])');
  const order = await ticket(await page.textContent('#r-ticket-no'));
  assert.equal(order.items, undefined, 'no items on a one-line ticket');
  assert.deepEqual([order.service_name, order.category, order.qty, order.unit_price, order.total_amount],
    ['Suit dry clean', 'Dry Cleaning', 2, 850, 1700]);
  assert.deepEqual(pageErrors, []);
});

test('a service already chosen in the single line becomes the first garment', async () => {
  await freshPage(LAPTOP, '#/new-ticket');
  await page.waitForSelector('#o-catalogue .svc-btn');
  await page.selectOption('#o-service', String(services['Duvet wash']));
  await page.fill('#o-qty', '2');
  await page.fill('#o-price', '550');
  await page.fill('#o-find', 'shirt');
  await page.press('#o-find', 'Enter');
  const lines = await page.$$eval('.item-line', (nodes) => nodes.map((n) => [
    n.querySelector('.item-name').textContent, n.querySelector('[name="item_qty"]').value,
    n.querySelector('[name="item_price"]').value, n.querySelector('.item-total').textContent]));
  assert.deepEqual(lines, [['Duvet wash', '2', '550', 'KES 1,100.00'], ['Shirt wash & iron', '1', '120', 'KES 120.00']]);
  assert.equal(await page.textContent('#o-items-total'), 'KES 1,220.00');
  assert.deepEqual(pageErrors, []);
});

// A ticket of three garments made through the program's API.
async function threeGarmentTicket(customer) {
  const made = await post('/api/order', {
    customer_name: customer, customer_phone: '0722 000 111',
    items: [
      { serviceId: services['Suit dry clean'], qty: 1, description: 'Navy, wool', extras: [{ name: 'Rush', amount: 200 }] },
      { serviceId: services['Shirt wash & iron'], qty: 2 },
      { serviceId: services['Trouser press'], qty: 1, notes: 'Button missing' },
    ],
  });
  return made.order;
}

test('the ticket sheet lists the garments with tags and stages; the scan box opens a ticket by tag or number', async () => {
  const order = await threeGarmentTicket('Achieng Otieno');
  await freshPage(LAPTOP, '#/tickets');
  await page.waitForSelector('#t-scan');
  const zerosLeftOut = order.ticket_no.replace(/-0+(\d)/, '-$1');
  for (const code of [order.items[1].tag_code.toLowerCase(), zerosLeftOut, order.ticket_no]) {
    await page.focus('#t-scan');
    await page.keyboard.type(code);
    await page.keyboard.press('Enter');
    await page.waitForSelector(`#ticket-dialog[open] #d-title:text-is("${order.ticket_no}")`);
    assert.equal(await page.inputValue('#t-scan'), '', `${code}: the box is ready for the next scan`);
    await page.keyboard.press('Escape');
    await page.waitForSelector('#ticket-dialog:not([open])', { state: 'attached' });
  }

  await page.focus('#t-scan');
  await page.keyboard.type(`${order.ticket_no}-9`);
  await page.keyboard.press('Enter');
  await page.waitForSelector(`#toast:not([hidden]):has-text("No ticket or garment tag ${order.ticket_no}-9")`);
  assert.equal(await page.isVisible('#ticket-dialog'), false, 'an unknown code opens nothing');
  await shoot('scan-box');

  await page.fill('#t-scan', order.items[0].tag_code);
  await page.press('#t-scan', 'Enter');
  const panel = page.locator('#ticket-detail [data-panel="garments"]');
  await panel.waitFor();
  const rows = await panel.locator('li').evaluateAll((lis) => lis.map((li) => [
    li.querySelector('.tag-code').textContent, li.querySelector('.stage').textContent, li.querySelector('.g-money').textContent]));
  assert.deepEqual(rows, [
    [`${order.ticket_no}-1`, 'Received', 'KES 1,050.00'],
    [`${order.ticket_no}-2`, 'Received', 'KES 240.00'],
    [`${order.ticket_no}-3`, 'Received', 'KES 150.00'],
  ]);
  assert.match(await panel.textContent(), /Navy, wool.*Condition: Button missing/s);
  assert.deepEqual(
    await panel.locator('a[data-print^="tags-"]').evaluateAll((as) => as.map((a) => new URL(a.href).pathname + new URL(a.href).search)),
    [`/api/tags/${order.id}?format=html&paper=80`, `/api/tags/${order.id}?format=html&paper=58`]);
  const labels = await fetch(new URL(`/api/tags/${order.id}?format=html&paper=58`, BASE));
  assert.equal(labels.status, 200);
  assert.match(await labels.text(), new RegExp(`${order.ticket_no}-3`), 'the link opens the labels');
  await panel.scrollIntoViewIfNeeded();
  await shoot('ticket-sheet');
  await page.keyboard.press('Escape');

  // A one-line ticket's sheet has no garments panel.
  const plain = (await post('/api/order', { customer_name: 'Kamau', service_name: 'Curtains', category: 'Laundry', qty: 1, unit_price: 500 })).order;
  await page.fill('#t-scan', plain.ticket_no.toLowerCase());
  await page.press('#t-scan', 'Enter');
  await page.waitForSelector(`#ticket-dialog[open] #d-title:text-is("${plain.ticket_no}")`);
  assert.equal(await page.locator('#ticket-detail [data-panel="garments"]').count(), 0);
  await page.keyboard.press('Escape');
  assert.deepEqual(pageErrors, []);
});

async function scan(code) {
  const before = await page.locator('#scan-log li').count();
  await page.keyboard.type(code);
  await page.keyboard.press('Enter');
  await page.waitForFunction((n) => document.querySelectorAll('#scan-log li').length > n, before);
  assert.equal(await focusedId(), 'scan-code', `${code}: the scan box keeps the keys`);
  return page.evaluate(() => {
    const box = document.querySelector('#scan-result');
    const arrived = box.querySelector('.arrived');
    return { signal: box.dataset.signal, verdict: box.querySelector('.verdict').textContent, arrived: arrived ? arrived.dataset.arrived : null };
  });
}

test('the scan station moves garment after garment and refuses unknown and collected tags', async () => {
  const order = await threeGarmentTicket('Wekesa Simiyu');
  const collected = await threeGarmentTicket('Chebet Rono');
  await post('/api/order-status', { order_id: collected.id, status: 'Collected', settle_balance: true, payment_method: 'Cash' });

  await freshPage(PHONE, '#/scan');
  await page.waitForSelector('#scan-code');
  assert.equal(await page.isVisible('a[data-view="scan"]'), true, 'the scan station is in the menu');
  await page.click('#scan-targets [data-target="Ironing"]');
  assert.equal(await focusedId(), 'scan-code');
  const tags = order.items.map((i) => i.tag_code);

  assert.deepEqual(await scan(tags[0]), { signal: 'moved', verdict: '✓Garment at Ironing', arrived: '1/3' });
  assert.deepEqual(await scan(tags[1].toLowerCase()), { signal: 'moved', verdict: '✓Garment at Ironing', arrived: '2/3' });
  await shoot('scan-moved');
  assert.equal((await ticket(order.ticket_no)).status, 'Received', 'the ticket waits for its slowest garment');
  assert.deepEqual(await scan(tags[2]), { signal: 'moved', verdict: '✓Garment at Ironing', arrived: '3/3' });
  assert.match(await page.textContent('#scan-result'), /The ticket moved to Ironing/);
  const moved = await ticket(order.ticket_no);
  assert.deepEqual([moved.status, ...moved.items.map((i) => i.status)], ['Ironing', 'Ironing', 'Ironing', 'Ironing']);

  // A tap elsewhere on the page does not lose the next scan, nor start a ticket on its N.
  await page.click('h1#h-scan');
  assert.equal((await scan('NO-SUCH-TAG')).signal, 'unknown');
  assert.equal(await page.textContent('#scan-log li .code'), 'NO-SUCH-TAG', 'the first key of the scan is kept');
  assert.equal((await scan(`${order.ticket_no}-7`)).signal, 'unknown');
  await shoot('scan-unknown');
  const handedOver = await ticket(collected.ticket_no);
  assert.deepEqual(await scan(collected.items[0].tag_code), { signal: 'collected', verdict: '✕Already collected', arrived: null });
  assert.deepEqual(await ticket(collected.ticket_no), handedOver, 'a collected ticket is left as it is');

  // A whole ticket by its number, then onto a rack.
  await page.click('#scan-targets [data-target="Ready"]');
  assert.deepEqual(await scan(order.ticket_no.toLowerCase()), { signal: 'moved', verdict: '✓Ticket at Ready', arrived: '3/3' });
  await page.click('#scan-targets [data-target="rack"]');
  assert.equal(await focusedId(), 'scan-rack');
  await page.keyboard.type('B4');
  await page.keyboard.press('Enter');
  assert.deepEqual(await scan(tags[0]), { signal: 'moved', verdict: '✓On rack B4', arrived: null });
  const racked = await ticket(order.ticket_no);
  assert.deepEqual([racked.status, racked.hanger_bin, ...racked.items.map((i) => i.status)], ['Ready', 'B4', 'Ready', 'Ready', 'Ready']);
  assert.deepEqual(await page.$$eval('#scan-log li', (lis) => lis.map((li) => li.dataset.signal)),
    ['moved', 'moved', 'collected', 'unknown', 'unknown', 'moved', 'moved', 'moved']);
  assert.equal(await page.isVisible('#view-new'), false, 'no key of a scan started a ticket');
  assert.deepEqual(pageErrors, []);
});
