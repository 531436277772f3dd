// Cloud sync in a real browser against a fake relay on the loopback (reached
// through the deployment file): a phone away from the shop network keeps a new
// ticket and hands it to the team room, the workstation's "Sync now" brings it
// in once even when the relay delivers it again, and the relay is sent the
// state that holds it. Back on the shop network, what still waits on the
// phone goes to the workstation directly.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const { launchBrowser } = require('./browser');
const { newHome, startProgram } = require('./program');

const SHOTS = path.join(__dirname, 'screenshots');
const ROOM = 'SHOP7';
const PASSKEY = 'kitenge-42';
const ROOM_PATH = '/api/suite/zalefi-laundry-pos/cloud-sync';

let program;
let browser;
let desk;        // the workstation's own screen, on the loopback address
let phone;       // a phone on the shop network, reaching the workstation by another address
let phoneOrigin;
const pageErrors = [];

// ---------- the fake relay ----------

// One team room. A queued action is handed over on two consuming pushes, as a
// relay does when the first answer was lost on the way.
const relay = {
  server: null,
  url: '',
  pushes: [],
  queueCalls: [],
  queue: [],      // [{ action, deliveries }]
};

function relayAnswer(res, status, body) {
  res.writeHead(status, {
    'Content-Type': 'application/json',
    'Access-Control-Allow-Origin': '*',
    'Access-Control-Allow-Headers': 'Content-Type',
    'Access-Control-Allow-Methods': 'POST, OPTIONS',
  });
  res.end(body === undefined ? '' : JSON.stringify(body));
}

function relayHandle(req, res, text) {
  if (req.method === 'OPTIONS') return relayAnswer(res, 204);
  let body;
  try { body = JSON.parse(text); } catch { return relayAnswer(res, 400, { ok: false, error: 'Not JSON.' }); }
  if (body.room_code !== ROOM || body.passkey !== PASSKEY) {
    return relayAnswer(res, 401, { ok: false, error: 'Wrong Team Sync Code or Password.' });
  }
  if (req.url === `${ROOM_PATH}/queue`) {
    relay.queueCalls.push(body);
    for (const action of body.actions) relay.queue.push({ action, deliveries: 0 });
    return relayAnswer(res, 200, { ok: true });
  }
  if (req.url === `${ROOM_PATH}/push`) {
    relay.pushes.push(body);
    if (!body.consume_queue) return relayAnswer(res, 200, { ok: true });
    const handed = relay.queue.map((q) => { q.deliveries += 1; return q.action; });
    relay.queue = relay.queue.filter((q) => q.deliveries < 2);
    return relayAnswer(res, 200, { ok: true, queued_actions: handed });
  }
  return relayAnswer(res, 404, { ok: false, error: 'No such relay call.' });
}

function startRelay() {
  relay.server = http.createServer((req, res) => {
    let text = '';
    req.on('data', (chunk) => { text += chunk; });
    req.on('end', () => relayHandle(req, res, text));
  });
  return new Promise((resolve) => relay.server.listen(0, '127.0.0.1', () => {
    relay.url = `http://127.0.0.1:${relay.server.address().port}`;
    resolve();
  }));
}

// ---------- the program ----------

async function startSyncProgram() {
  const home = newHome('sync');
  fs.writeFileSync(path.join(home, 'deployment.json'), JSON.stringify({ vendorBaseUrl: relay.url }));
  // ZALEFI_API_BASE would win over the deployment file.
  return startProgram(home, { env: { XDG_CONFIG_HOME: home, ZALEFI_API_BASE: undefined } });
}

async function openPage(url, options) {
  const context = await browser.newContext(options);
  context.setDefaultTimeout(15000);
  const page = await context.newPage();
  page.on('pageerror', (e) => pageErrors.push(String(e)));
  await page.goto(url);
  await page.waitForSelector('#kpis .kpi');
  return page;
}

before(async () => {
  fs.mkdirSync(SHOTS, { recursive: true });
  await startRelay();
  program = await startSyncProgram();
  const base = program.url;
  browser = await launchBrowser();
  desk = await openPage(base, { viewport: { width: 1380, height: 860 } });
  // The whole 127/8 block is this machine, so 127.0.0.2 stands in for the
  // workstation's address on the shop network.
  phoneOrigin = base.replace('127.0.0.1', '127.0.0.2').replace(/\/$/, '');
  phone = await openPage(`${phoneOrigin}/`, { viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true });
});

after(async () => {
  if (browser) await browser.close();
  if (relay.server) relay.server.close();
  if (program) await program.stop();
  assert.deepEqual(pageErrors, []);
});

// ---------- helpers ----------

async function go(page, view) {
  await page.evaluate((v) => { location.hash = v; }, `#${view}`);
  await page.waitForSelector(`#view-${view}:not([hidden])`);
}

async function ordersFor(customer) {
  const answer = await desk.evaluate(async (q) =>
    (await fetch(`/api/orders?q=${encodeURIComponent(q)}`)).json(), customer);
  return answer.orders.filter((o) => o.customer_name === customer);
}

const hasOrderFor = (state, customer) => (state.orders || []).some((o) => o.customer_name === customer);

async function syncNowOnTheWorkstation() {
  await go(desk, 'sync');
  const done = desk.waitForResponse((r) => r.url().endsWith('/api/zalefi/sync/cloud-now'));
  await desk.click('#sync-now');
  assert.equal((await done).status(), 200);
  await desk.waitForFunction(() => /Cloud Sync completed/.test(document.getElementById('sync-result').textContent));
  return desk.textContent('#sync-result');
}

// Away from the shop network the workstation no longer answers the phone;
// the relay, out on the internet, still does.
async function leaveShopNetwork() {
  await phone.route((url) => url.origin === phoneOrigin, (route) => route.abort('internetdisconnected'));
}

async function backOnShopNetwork() {
  await phone.unrouteAll({ behavior: 'wait' });
}

async function takeTicketOnPhone(customer) {
  await go(phone, 'new');
  if (await phone.isVisible('#r-new')) await phone.click('#r-new');
  await phone.selectOption('#o-service', 'custom');
  await phone.fill('#o-service-name', 'Curtains');
  await phone.fill('#o-customer', customer);
  await phone.fill('#o-qty', '2');
  await phone.fill('#o-price', '450');
  await phone.click('#o-submit');
  await phone.waitForSelector('#view-new .form-error:has-text("Saved on this phone")');
}

async function setPhonePasskey(passkey) {
  await go(phone, 'sync');
  await phone.fill('#phone-sync-passkey', passkey);
  await phone.click('#phone-sync button[type=submit]');
}

// ---------- tests ----------

test('a ticket taken on a phone away from the shop reaches the workstation once, and the relay gets the state that holds it', async () => {
  await go(desk, 'sync');
  await desk.fill('#sync-code', 'shop7');
  await desk.fill('#sync-passkey', PASSKEY);
  assert.match(await syncNowOnTheWorkstation(), /\(0 mobile action\(s\) merged\)/);
  assert.equal(await desk.inputValue('#sync-code'), ROOM, 'the code is kept in capitals');
  assert.equal(relay.pushes.length, 1);

  // The phone learns the team room from the workstation while on the shop network.
  await phone.reload();
  await setPhonePasskey(PASSKEY);
  await phone.waitForSelector(`#phone-sync-room:text("Team room ${ROOM}")`);
  await phone.waitForSelector('#phone-sync-status:has-text("On the shop network.")');

  await leaveShopNetwork();
  await takeTicketOnPhone('Njeri Kamau');
  await phone.screenshot({ path: path.join(SHOTS, 'phone-ticket-kept-for-sync.png'), fullPage: true });
  await phone.waitForFunction(() => JSON.parse(localStorage.getItem('zalefi.phone.outbox') || '[]').length === 0);
  assert.equal(relay.queueCalls.length, 1);
  const [action] = relay.queueCalls[0].actions;
  assert.equal(action.path, '/api/order');
  assert.match(action.id, /^phone-[0-9a-f]+-/);
  assert.equal(action.body.customer_name, 'Njeri Kamau');
  assert.ok(!('_zlfToken' in action.body));
  assert.equal((await ordersFor('Njeri Kamau')).length, 0, 'nothing reached the workstation directly');

  assert.match(await syncNowOnTheWorkstation(), /\(1 mobile action\(s\) merged\)/);
  const [first, second] = relay.pushes.slice(1);
  assert.equal(first.consume_queue, true);
  assert.ok(!hasOrderFor(first.state, 'Njeri Kamau'));
  assert.equal(second.consume_queue, false);
  assert.ok(hasOrderFor(second.state, 'Njeri Kamau'), 'the second push carries the new ticket');

  // The relay hands the same action over again: it is not applied twice.
  assert.match(await syncNowOnTheWorkstation(), /\(0 mobile action\(s\) merged\)/);
  assert.equal(relay.pushes.length, 4, 'no second push when nothing was merged');
  const orders = await ordersFor('Njeri Kamau');
  assert.equal(orders.length, 1);
  assert.deepEqual([orders[0].qty, orders[0].unit_price, orders[0].total_amount], [2, 450, 900]);
  await desk.screenshot({ path: path.join(SHOTS, 'desktop-cloud-sync.png'), fullPage: true });
  await backOnShopNetwork();
});

test('what the relay refuses waits on the phone and goes to the workstation once it is back on the shop network', async () => {
  await setPhonePasskey('wrong-password');
  await leaveShopNetwork();
  await takeTicketOnPhone('Otieno Ouma');
  await go(phone, 'sync');
  await phone.waitForSelector('#phone-sync-error:has-text("Wrong Team Sync Code or Password.")');
  await phone.waitForSelector('#phone-sync-status:has-text("Away from the shop network. 1 action(s) waiting")');

  // Pressing save again while the first copy waits keeps one copy.
  await go(phone, 'new');
  await phone.$eval('#view-new .form-error', (box) => { box.textContent = ''; box.hidden = true; });
  await phone.click('#o-submit');
  await phone.waitForSelector('#view-new .form-error:has-text("1 waiting")');
  assert.equal(await phone.evaluate(() => JSON.parse(localStorage.getItem('zalefi.phone.outbox')).length), 1);

  await backOnShopNetwork();
  await go(phone, 'sync');
  await phone.click('#phone-sync-send');
  await phone.waitForSelector('#phone-sync-status:has-text("On the shop network. 0 action(s) waiting")');
  assert.equal((await ordersFor('Otieno Ouma')).length, 1);
  assert.equal(relay.queue.length, 0, 'nothing went through the relay');
  await phone.screenshot({ path: path.join(SHOTS, 'phone-cloud-sync.png'), fullPage: true });
});
