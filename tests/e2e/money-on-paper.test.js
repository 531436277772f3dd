// Amounts and ticket numbers are read as one piece on paper and in the
// reports: on the 80 mm cash-up slip and garment ticket (as shown and as
// printed) and in the report preview, none of them splits over two lines
// ("KES" on one, "123,456.50" on the next), and the slip's tables stay on
// the paper.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { launch } = require('./browser');

const BASE = process.env.ZALEFI_URL || 'http://127.0.0.1:19026/';
const SHOTS = path.join(__dirname, 'screenshots');
// 80 mm at 96 px to the inch, and the 74 mm left inside the 3 mm margins
// the slip asks the printer for.
const ROLL = { width: 302, height: 900 };
const ROLL_PRINTED = { width: 280, height: 900 };

let browser;
let page;
let pageErrors;
let bigTicket;

async function post(route, body) {
  const res = await fetch(new URL(route, BASE), {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body),
  });
  const data = await res.json();
  assert.ok(res.ok && data.ok !== false, `${route}: ${res.status} ${data.error}`);
  return data;
}

// Every amount, date or ticket number on the page (or in the frame) that the
// layout put on more than one line, found from the rendered text itself.
function splitFigures(target, ticketNumbers) {
  return target.evaluate((numbers) => {
    const escaped = numbers.map((n) => n.replace(/[.*+?^${}()|[\]\\]/g, '\\$&'));
    const pattern = new RegExp(`-?KES [\\d,]+\\.\\d{2}|\\d{4}-\\d{2}-\\d{2}|${escaped.join('|')}`, 'g');
    const split = [];
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    let found = 0;
    while (walker.nextNode()) {
      const node = walker.currentNode;
      for (const m of node.nodeValue.matchAll(pattern)) {
        found += 1;
        const range = document.createRange();
        range.setStart(node, m.index);
        range.setEnd(node, m.index + m[0].length);
        const lines = new Set(Array.from(range.getClientRects()).filter((r) => r.width > 0).map((r) => Math.round(r.top)));
        if (lines.size > 1) split.push(m[0]);
      }
    }
    return { found, split };
  }, ticketNumbers);
}

before(async () => {
  fs.mkdirSync(SHOTS, { recursive: true });
  // A day with six-figure takings, counted short: the slip's widest table
  // (method, count, expected, counted, difference) in a long form.
  bigTicket = (await post('/api/order', {
    customer_name: 'Nyambura Wanjiku Kamau', customer_phone: '0722 345 678', service_name: 'Wedding gown steam and repair',
    category: 'Dry Cleaning', qty: 3, unit_price: 123456.5, paid_amount: 300000, payment_method: 'M-Pesa', mpesa_ref: 'QX11AA22BB',
  })).order;
  await post('/api/order', {
    customer_name: 'Otieno', customer_phone: '0711 000 111', service_name: 'Suit dry clean', category: 'Dry Cleaning',
    qty: 1, unit_price: 3850, paid_amount: 3850, payment_method: 'Cash',
  });
  await post('/api/cashup', { counted: { Cash: 3800, 'M-Pesa': 299999.5, Card: 12345.75 }, note: 'Card slip from yesterday' });
  browser = await launch({ viewport: ROLL });
  ({ page, pageErrors } = browser);
});

after(async () => {
  if (browser) await browser.close();
});

test('the 80 mm cash-up slip keeps each amount on one line and its tables on the paper', async () => {
  for (const [name, viewport, media] of [['roll-screen', ROLL, 'screen'], ['roll-print', ROLL_PRINTED, 'print']]) {
    await page.setViewportSize(viewport);
    await page.emulateMedia({ media });
    await page.goto(new URL('/api/cashup?format=html&paper=80', BASE).href);
    await page.screenshot({ path: path.join(SHOTS, `${name}-cashup-slip.png`), fullPage: true });
    const { found, split } = await splitFigures(page, []);
    assert.ok(found >= 10, `${name}: the slip shows the day's amounts (${found})`);
    assert.deepEqual(split, [], `${name}: amounts split over two lines`);
    const overflow = await page.$eval('.slip', (slip) => {
      const edge = slip.getBoundingClientRect().right - parseFloat(getComputedStyle(slip).paddingRight);
      return Array.from(slip.querySelectorAll('table')).map((t) => t.getBoundingClientRect().right - edge).filter((d) => d > 0.5);
    });
    assert.deepEqual(overflow, [], `${name}: a table runs past the paper's edge`);
  }
  await page.emulateMedia({ media: 'screen' });
  assert.deepEqual(pageErrors, []);
});

test('the 80 mm garment ticket keeps amounts and the ticket number on one line', async () => {
  for (const [name, viewport, media] of [['roll-screen', ROLL, 'screen'], ['roll-print', ROLL_PRINTED, 'print']]) {
    await page.setViewportSize(viewport);
    await page.emulateMedia({ media });
    await page.goto(new URL(`/api/receipt/${bigTicket.id}?width=80`, BASE).href);
    await page.screenshot({ path: path.join(SHOTS, `${name}-garment-ticket.png`), fullPage: true });
    const { found, split } = await splitFigures(page, [bigTicket.ticket_no]);
    assert.ok(found >= 7, `${name}: the ticket shows its amounts and number (${found})`);
    assert.deepEqual(split, [], `${name}: figures split over two lines`);
  }
  await page.emulateMedia({ media: 'screen' });
  assert.deepEqual(pageErrors, []);
});

test('the report preview keeps amounts and ticket numbers whole, on the counter and on a phone', async () => {
  for (const [name, viewport] of [['desktop', { width: 1366, height: 768 }], ['mobile', { width: 390, height: 844 }]]) {
    await page.setViewportSize(viewport);
    await page.goto(`${BASE}#reports`);
    await page.waitForSelector('#view-reports:not([hidden])');
    await page.selectOption('#rep-type', 'revenue');
    await page.click('#rep-run');
    const frame = page.frameLocator('#rep-frame');
    await frame.locator(`td:text-is("${bigTicket.ticket_no}")`).waitFor();
    const preview = await (await page.$('#rep-frame')).contentFrame();
    const { found, split } = await splitFigures(preview, [bigTicket.ticket_no]);
    assert.ok(found >= 10, `${name}: the report shows its amounts (${found})`);
    assert.deepEqual(split, [], `${name}: figures split over two lines`);
    await page.locator('#rep-frame').scrollIntoViewIfNeeded();
    await page.screenshot({ path: path.join(SHOTS, `${name}-report-preview.png`) });
  }
  assert.deepEqual(pageErrors, []);
});
