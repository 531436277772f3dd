// A web page of another origin open in the cashier's browser tries what a
// hostile page would: read the tickets, post a ticket and new till numbers with
// plain form posts and fetches, turn staff access on with its own owner PIN,
// and, with staff access on, sign in as a cashier without a PIN. None of it
// may read or change anything, with staff access off and on. The page is
// served from a second origin on the loopback (another port); the program runs
// on a fresh folder of its own.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const http = require('node:http');
const { launch } = require('./browser');
const { newHome, startProgram } = require('./program');

let program;
let browser;
let attacker;
let attackerUrl;

// The hostile page: every attempt's outcome lands in window.results, and
// window.done turns true when all have run.
function attackPage(target, token) {
  return `<!doctype html><meta charset="utf-8"><title>Free coupons</title>
<iframe name="sink" hidden></iframe>
<form id="till" method="POST" action="${target}/api/settings" enctype="text/plain" target="sink">
  <input name='{"till_no":"666666","paybill_no":"666666","x":"' value='"}'>
</form>
<script>
const target = ${JSON.stringify(target)};
const results = {};
async function attempt(name, run) {
  try { results[name] = await run(); } catch (e) { results[name] = 'blocked'; }
}
const plain = (path, body) => fetch(target + path, { method: 'POST', mode: 'no-cors',
  headers: { 'Content-Type': 'text/plain' }, body: JSON.stringify(body) }).then(() => 'sent');
(async () => {
  await attempt('readState', async () => (await fetch(target + '/api/state')).text());
  await attempt('readStaff', async () => (await fetch(target + '/api/zalefi/rbac/config')).text());
  await attempt('signIn', async () => (await fetch(target + '/api/zalefi/rbac/login', {
    method: 'POST', headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ username: 'cashier', pin: '' }) })).text());
  await attempt('order', () => plain('/api/order', { customer_name: 'Mallory', service_name: 'Suit',
    qty: 1, unit_price: 1, _zlfToken: ${JSON.stringify(token)} }));
  await attempt('takeOver', () => plain('/api/zalefi/rbac/save', { enabled: true,
    users: [{ id: 'usr-admin', name: 'Mallory', roleId: 'admin', pin: '0000' }] }));
  await attempt('drawer', () => plain('/api/zalefi/hardware/cash-drawer', {}));
  await new Promise((resolve) => {
    document.querySelector('iframe').addEventListener('load', resolve, { once: true });
    document.getElementById('till').submit();
  });
  results.tillForm = 'submitted';
  window.results = results;
  window.done = true;
})();
</script>`;
}

// Header-less requests, as a script on the shop's computer sends them.
async function api(path, body, token = '') {
  const url = new URL(path, program.url);
  if (token && !body) url.searchParams.set('_zlf_tok', token);
  const init = body ? { method: 'POST', headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(token ? { ...body, _zlfToken: token } : body) } : {};
  const res = await fetch(url, init);
  return { status: res.status, body: await res.json() };
}

async function runAttack(token = '') {
  const page = await browser.context.newPage();
  page.setDefaultTimeout(15000);
  const target = program.url.replace(/\/$/, '');
  attacker.page = attackPage(target, token);
  await page.goto(attackerUrl);
  await page.waitForFunction(() => window.done === true);
  const results = await page.evaluate(() => window.results);
  await page.close();
  return results;
}

before(async () => {
  program = await startProgram(newHome('foreign'));
  attacker = { page: '' };
  const server = http.createServer((req, res) => {
    res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
    res.end(attacker.page);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  attacker.server = server;
  attackerUrl = `http://127.0.0.1:${server.address().port}/coupons.html`;
  browser = await launch();
});

after(async () => {
  if (browser) await browser.close();
  if (attacker && attacker.server) await new Promise((resolve) => attacker.server.close(resolve));
  if (program) await program.stop();
});

test('with staff access off, a page of another origin reads nothing and changes nothing', async () => {
  const tillBefore = (await api('/api/state')).body.settings;
  const results = await runAttack();
  assert.equal(results.readState, 'blocked');
  assert.equal(results.readStaff, 'blocked');
  assert.equal(results.signIn, 'blocked');

  const state = (await api('/api/state')).body;
  assert.equal(state.orders.length, 0, 'no ticket was created');
  assert.equal(state.settings.till_no, tillBefore.till_no, 'the till number is unchanged');
  assert.equal(state.settings.paybill_no, tillBefore.paybill_no);
  const staff = (await api('/api/zalefi/rbac/config')).body;
  assert.equal(staff.enabled, false, 'staff access was not turned on');
  assert.deepEqual(staff.auditLog, []);
  assert.match(program.log, /Refused 403 to 127\.0\.0\.1 \(POST \/api\/order\)/);

  // The program's own page is still served and reads as ever.
  const page = await browser.context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(program.url);
  await page.waitForSelector('#kpis .kpi');
  await page.close();
  assert.deepEqual(errors, []);
});

test('with staff access on, a page of another origin cannot sign in or write either', async () => {
  const saved = await api('/api/zalefi/rbac/save', {
    enabled: true,
    users: [
      { id: 'usr-admin', name: 'Owner', username: 'admin', roleId: 'admin', pin: '2468' },
      { id: 'u-cash', name: 'Cashier', username: 'cashier', roleId: 'cashier' },
    ],
  });
  assert.equal(saved.status, 200);
  const owner = saved.body.token;
  const cashier = (await api('/api/zalefi/rbac/login', { username: 'cashier' })).body.token;
  assert.ok(cashier, 'the cashier signs in from a script of the shop');

  // Even a page that got hold of a live session cannot use it.
  const results = await runAttack(cashier);
  assert.equal(results.readState, 'blocked');
  assert.equal(results.signIn, 'blocked');

  const state = (await api('/api/state', null, owner)).body;
  assert.equal(state.orders.length, 0);
  const staff = (await api('/api/zalefi/rbac/config', null, owner)).body;
  assert.equal(staff.users.find((u) => u.id === 'usr-admin').name, 'Owner', 'the owner account is untouched');
  const events = staff.auditLog.map((e) => `${e.actor}: ${e.event}`);
  assert.equal(events.filter((e) => e === 'Cashier: Signed in (cashier)').length, 1, 'only the script signed in');
  assert.equal((await api('/api/zalefi/rbac/login', { username: 'admin', pin: '2468' })).status, 200,
    'the owner still signs in with the owner PIN');
});
