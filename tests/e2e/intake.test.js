// Keyboard-only intake at the counter: what is typed lands where it is
// meant to and is never doubled or lost. A returning customer's phone is
// replaced, not appended to; keys typed the moment N opens the form go into
// the name; the due date is typed in one box; no box hides under the sticky
// Create bar; Clear asks before throwing a typed ticket away.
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

async function post(route, body) {
  const res = await fetch(new URL(route, BASE), {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body),
  });
  const data = await res.json();
  assert.ok(data.ok, `${route}: ${data.error}`);
  return data;
}

async function lastTicket() {
  const doc = await (await fetch(new URL('/api/state', BASE))).json();
  return doc.orders[0];
}

// A fresh page on the dashboard, the shop's state drawn.
async function freshPage(viewport = LAPTOP) {
  await page.setViewportSize(viewport);
  await page.goto(new URL('#/dashboard', BASE).href);
  await page.reload();
  await page.waitForSelector('#kpis .kpi');
}

async function openNewTicket() {
  await page.evaluate(() => { location.hash = '#/new-ticket'; });
  await page.waitForSelector('#view-new:not([hidden])');
  if (await page.isVisible('#r-new')) await page.click('#r-new');
}

const focusedId = () => page.evaluate(() => document.activeElement && document.activeElement.id);

before(async () => {
  fs.mkdirSync(SHOTS, { recursive: true });
  await post('/api/order', {
    customer_name: 'Wanjiru Kamau', customer_phone: '0722345678', service_name: 'Suit dry-clean',
    category: 'Dry Cleaning', qty: 1, unit_price: 800,
  });
  await post('/api/zalefi/customers', { name: 'Otieno Ouma', phone: '0733 100 200' });
  browser = await launch({ viewport: LAPTOP });
  ({ page, pageErrors } = browser);
});

after(async () => {
  if (browser) await browser.close();
});

test('a returning customer\'s phone filled in from their record is replaced by what is typed', async () => {
  await freshPage();
  // From the customer's last ticket, and from the customer registry.
  for (const name of ['Wanjiru Kamau', 'Otieno Ouma']) {
    await openNewTicket();
    await page.fill('#o-customer', '');
    await page.fill('#o-phone', '');
    await page.focus('#o-customer');
    await page.keyboard.type(name);
    await page.keyboard.press('Enter');
    assert.equal(await focusedId(), 'o-phone');
    await page.keyboard.type('0722 345 678');
    assert.equal(await page.inputValue('#o-phone'), '0722 345 678', name);
  }
  // An empty phone box is still filled in, and kept when nothing is typed.
  await page.fill('#o-customer', '');
  await page.fill('#o-phone', '');
  await page.fill('#o-customer', 'Wanjiru Kamau');
  await page.press('#o-customer', 'Enter');
  assert.equal(await page.inputValue('#o-phone'), '0722345678');
  assert.deepEqual(pageErrors, []);
});

// A person types on while the screen changes: the keys after N reach the
// page one after another, as fast as the browser takes them, with no wait
// for the page to have handled N.
async function typeRightAfterN(text, waitMs) {
  const cdp = await page.context().newCDPSession(page);
  const key = (type, k) => cdp.send('Input.dispatchKeyEvent', {
    type, key: k, text: type === 'keyDown' && k.length === 1 ? k : undefined,
    code: /^[a-z]$/i.test(k) ? `Key${k.toUpperCase()}` : (k === ' ' ? 'Space' : ''),
    windowsVirtualKeyCode: k === ' ' ? 32 : k.toUpperCase().charCodeAt(0),
  });
  const sent = [key('keyDown', 'n'), key('keyUp', 'n')];
  if (waitMs) { await Promise.all(sent); await new Promise((r) => setTimeout(r, waitMs)); }
  for (const k of text) sent.push(key('keyDown', k), key('keyUp', k));
  await Promise.all(sent);
  await cdp.detach();
}

test('keys typed the moment N opens the form land in the customer name', async () => {
  for (const wait of [0, 0, 20, 60]) {
    await freshPage();
    await typeRightAfterN('Rose Nyambura', wait);
    await page.waitForSelector('#view-new:not([hidden])');
    assert.equal(await page.inputValue('#o-customer'), 'Rose Nyambura', `first key ${wait} ms after N`);
    assert.equal(await focusedId(), 'o-customer');
  }
  assert.deepEqual(pageErrors, []);
});

test('typed due dates and day names are read the way the counter writes them', async () => {
  await freshPage();
  const read = await page.evaluate(async () => {
    const { readDueDate } = await import('/suite/due-dates.js');
    const friday = new Date(2026, 11, 18, 15, 30);  // Friday 18 December 2026
    const cases = ['2026-12-24', '24/12/2026', '24/12', '24-12-26', '24.12.2026', '3/1', ' Today ', 'tomorrow', 'tmrw',
      'sat', 'Saturday', 'fri', 'mon', '+3', 'in 3 days', '24 dec', 'Dec 24', '1 jan 2027', 'Sat 19 Dec 2026',
      '', 'soon', '31/2', '32/12', '2026-13-01', '29/2/2027', '24/12/26/1'];
    return Object.fromEntries(cases.map((c) => [c, readDueDate(c, friday)]));
  });
  assert.deepEqual(read, {
    '2026-12-24': '2026-12-24', '24/12/2026': '2026-12-24', '24/12': '2026-12-24', '24-12-26': '2026-12-24',
    '24.12.2026': '2026-12-24', '3/1': '2027-01-03', ' Today ': '2026-12-18', tomorrow: '2026-12-19', tmrw: '2026-12-19',
    sat: '2026-12-19', Saturday: '2026-12-19', fri: '2026-12-25', mon: '2026-12-21', '+3': '2026-12-21',
    'in 3 days': '2026-12-21', '24 dec': '2026-12-24', 'Dec 24': '2026-12-24', '1 jan 2027': '2027-01-01',
    'Sat 19 Dec 2026': '2026-12-19',
    '': null, soon: null, '31/2': null, '32/12': null, '2026-13-01': null, '29/2/2027': null, '24/12/26/1': null,
  });
});

test('the due date is one Tab stop, takes a typed word, and refuses what is not a date at its field', async () => {
  await freshPage();
  await openNewTicket();
  await page.fill('#o-customer', 'Akinyi Odhiambo');
  await page.selectOption('#o-service', 'custom');
  await page.fill('#o-service-name', 'Curtains');
  await page.fill('#o-price', '500');
  await page.focus('#o-rack');
  await page.keyboard.press('Tab');
  assert.equal(await focusedId(), 'o-due');
  await page.keyboard.press('Tab');
  assert.equal(await focusedId(), 'o-notes', 'one Tab leaves the due date');

  await page.focus('#o-due');
  await page.keyboard.press('Control+A');
  await page.keyboard.type('soon');
  await page.click('#o-submit');
  await page.waitForSelector('.err[data-for="due_date"]:not(:empty)');
  assert.equal(await focusedId(), 'o-due');
  assert.equal(await page.inputValue('#o-due'), 'soon', 'what was typed stays');

  await page.keyboard.press('Control+A');
  await page.keyboard.type('tomorrow');
  const tomorrow = await page.evaluate(() => {
    const d = new Date(Date.now() + 86400000);
    return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
  });
  await page.waitForSelector(`#o-due-hint:has-text("${Number(tomorrow.slice(8))}")`);
  for (const [viewport, name] of [[LAPTOP, 'laptop'], [PHONE, 'phone']]) {
    await page.setViewportSize(viewport);
    await page.locator('#o-due').scrollIntoViewIfNeeded();
    await page.screenshot({ path: path.join(SHOTS, `intake-due-typed-${name}.png`) });
  }
  await page.setViewportSize(LAPTOP);
  await page.click('#o-submit');
  await page.waitForSelector('#order-result:not([hidden])');
  const made = await lastTicket();
  assert.equal(made.customer_name, 'Akinyi Odhiambo');
  assert.equal(made.due_date, tomorrow);
  assert.deepEqual(pageErrors, []);
});

test('a box tabbed into is never hidden under the sticky Create bar', async () => {
  for (const [viewport, name] of [[LAPTOP, 'laptop'], [PHONE, 'phone']]) {
    await freshPage(viewport);
    await openNewTicket();
    await page.evaluate(() => window.scrollTo(0, 0));
    await page.focus('#o-customer');
    const seen = [];
    for (let i = 0; i < 14; i += 1) {
      await page.keyboard.press('Tab');
      const where = await page.evaluate(() => {
        const box = document.activeElement;
        if (!box.closest('#order-form') || box.closest('.form-actions')) return null;
        const bar = document.querySelector('#order-form .form-actions').getBoundingClientRect();
        const r = box.getBoundingClientRect();
        return { id: box.id || box.name, bottom: r.bottom, barTop: bar.top, top: r.top };
      });
      if (!where) continue;
      await page.waitForFunction(([id]) => {
        const box = document.activeElement;
        const bar = document.querySelector('#order-form .form-actions').getBoundingClientRect();
        return (box.id || box.name) === id && box.getBoundingClientRect().bottom <= bar.top;
      }, [where.id], { timeout: 2000 }).catch(() => {});
      const settled = await page.evaluate(() => {
        const box = document.activeElement;
        const bar = document.querySelector('#order-form .form-actions').getBoundingClientRect();
        return { id: box.id || box.name, bottom: box.getBoundingClientRect().bottom, barTop: bar.top };
      });
      seen.push(settled.id);
      assert.ok(settled.bottom <= settled.barTop, `${name}: ${settled.id} ends at ${settled.bottom}, the bar starts at ${settled.barTop}`);
      if (settled.id === 'o-notes') {
        await page.screenshot({ path: path.join(SHOTS, `intake-notes-focused-${name}.png`) });
        break;
      }
    }
    assert.ok(seen.includes('o-rack') && seen.includes('o-notes'), `${name}: ${seen.join(', ')}`);
  }
  assert.deepEqual(pageErrors, []);
});

test('Clear asks before throwing away a typed ticket, and not when nothing was typed', async () => {
  await freshPage();
  await openNewTicket();
  const questions = [];
  const answers = [];
  const onDialog = (d) => { questions.push(d.message()); return answers.shift() ? d.accept() : d.dismiss(); };
  page.on('dialog', onDialog);

  await page.fill('#o-customer', 'Mwangi Kariuki');
  await page.fill('#o-notes', 'Two shirts');
  answers.push(false);
  await page.click('#o-submit ~ button[type=reset]');
  assert.equal(await page.inputValue('#o-customer'), 'Mwangi Kariuki', 'kept when the question is refused');
  assert.equal(await page.inputValue('#o-notes'), 'Two shirts');

  answers.push(true);
  await page.click('#o-submit ~ button[type=reset]');
  await page.waitForFunction(() => document.querySelector('#o-customer').value === '');
  assert.equal(await page.inputValue('#o-notes'), '');
  assert.equal(questions.length, 2);
  assert.match(questions[0], /Clear/);

  // An empty form clears without a question (a question opens while the
  // click is dispatched, so it would be counted by now).
  await page.click('#o-submit ~ button[type=reset]');
  assert.equal(questions.length, 2);
  page.off('dialog', onDialog);
  assert.deepEqual(pageErrors, []);
});
