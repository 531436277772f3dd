// The shop-services screens in a real browser: integrations settings that
// never show a saved secret, the about panel with the phone address and its
// QR code, and the alert centre.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { launch } = require('./browser');

const BASE = process.env.ZALEFI_URL || 'http://127.0.0.1:19026/';
const SHOTS = path.join(__dirname, 'screenshots');

let browser;
let page;
let pageErrors;

before(async () => {
  fs.mkdirSync(SHOTS, { recursive: true });
  browser = await launch();
  ({ page, pageErrors } = browser);
  await page.goto(BASE);
});

after(async () => {
  if (browser) await browser.close();
});

async function go(view) {
  await page.evaluate((v) => { location.hash = v; }, `#${view}`);
  await page.waitForSelector(`#view-${view}:not([hidden])`);
}

async function info() {
  return page.evaluate(async () => (await fetch('/api/zalefi/info')).json());
}

async function saveIntegrations() {
  const saved = page.waitForResponse((r) => r.url().endsWith('/api/zalefi/integrations'));
  await page.click('#integrations-form button[type=submit]');
  assert.equal((await saved).status(), 200);
  await page.waitForSelector('#integrations-form .saved:text("Saved")');
}

const PAYSTACK_SECRET = 'sk_live_e2e_secret_123456';
const TWILIO_TOKEN = 'twilio-token-987654';

test('saved secrets come back only as masks, survive a save that leaves them empty, and can be removed', async () => {
  await go('integrations');
  await page.waitForSelector('#integrations-form [name=paystackSecretKey]');
  await page.fill('#integrations-form [name=paystackSecretKey]', PAYSTACK_SECRET);
  await page.selectOption('#integrations-form [name=smsProvider]', 'twilio');
  await page.fill('#integrations-form [name="sms.accountSid"]', 'AC123');
  await page.fill('#integrations-form [name="sms.authToken"]', TWILIO_TOKEN);
  await page.fill('#integrations-form [name="sms.fromNumber"]', '+15550001');
  await page.selectOption('#integrations-form [name=defaultSmsChannel]', 'modem');
  await page.fill('#integrations-form [name=modemPort]', '/dev/ttyUSB0');
  await saveIntegrations();

  assert.equal(await page.inputValue('#integrations-form [name=paystackSecretKey]'), '');
  assert.equal(await page.textContent('.secret-state[data-for=paystackSecretKey]'), 'Saved: sk_li...3456');
  assert.equal(await page.inputValue('#integrations-form [name="sms.authToken"]'), '');
  assert.equal(await page.textContent('.secret-state[data-for="sms.authToken"]'), 'Saved: twili...7654');
  const html = await page.content();
  assert.ok(!html.includes(PAYSTACK_SECRET) && !html.includes(TWILIO_TOKEN), 'no secret in the page');
  await page.screenshot({ path: path.join(SHOTS, 'desktop-integrations.png'), fullPage: true });

  // Saving again with the secret boxes left empty keeps both secrets.
  await page.fill('#integrations-form [name="sms.fromNumber"]', '+15550002');
  await saveIntegrations();
  let view = (await info()).integrations;
  assert.equal(view.paystackSecretConfigured, true);
  assert.equal(view.paystackSecretMask, 'sk_li...3456');
  assert.deepEqual(view.smsProviderConfig, { accountSid: 'AC123', authToken: 'twili...7654', fromNumber: '+15550002' });
  assert.equal(view.defaultSmsChannel, 'modem');
  assert.equal(view.modemPort, '/dev/ttyUSB0');
  const text = JSON.stringify(await info());
  assert.ok(!text.includes(PAYSTACK_SECRET) && !text.includes(TWILIO_TOKEN), 'no secret in the info document');

  await page.check('#integrations-form [name=clearPaystackSecret]');
  await saveIntegrations();
  // "Saved" still shows from the save before: wait for the form drawn from this answer.
  await page.waitForSelector('.secret-state[data-for=paystackSecretKey]:text-is("Nothing saved")');
  view = (await info()).integrations;
  assert.equal(view.paystackSecretConfigured, false);
  assert.equal(view.smsProviderConfig.authToken, 'twili...7654', 'the other secret is untouched');
});

test('the about panel shows the phone address as a link and a QR code, the machine id and the update state', async () => {
  // No vendor service answers in the tests: the check at start-up ends offline.
  let doc = await info();
  for (let i = 0; i < 75 && doc.update.status !== 'offline'; i += 1) {
    await new Promise((resolve) => { setTimeout(resolve, 200); });
    doc = await info();
  }
  assert.equal(doc.update.status, 'offline');
  await go('about');
  await page.waitForSelector('#about-lan-link');
  assert.equal(await page.getAttribute('#about-lan-link', 'href'), doc.lanPhoneURL);
  assert.match(doc.lanPhoneURL, /^http:\/\/[0-9.]+:\d+\/$/);
  assert.equal(await page.textContent('#about-machine-id'), doc.machineId);
  assert.match(doc.machineId, /^ZLM-[0-9A-F]{12}$/);
  // The shop has no vendor service of its own: the panel says so rather than "offline".
  assert.equal(doc.vendorService.configured, false);
  assert.equal(await page.textContent('#about-update'),
    'Update checks are not available: no Zalefi vendor service is configured for this shop');
  const qr = await page.$eval('#about-qr svg.qr', (s) => ({
    label: s.getAttribute('aria-label'),
    cells: (s.querySelector('path').getAttribute('d').match(/M/g) || []).length,
    box: s.getAttribute('viewBox'),
  }));
  assert.equal(qr.label, `QR code for ${doc.lanPhoneURL}`);
  assert.ok(qr.cells > 100, 'the code has its modules drawn');
  // Version 2 or larger at this length: 25 modules or more plus the quiet zone.
  assert.ok(Number(qr.box.split(' ')[2]) >= 33, qr.box);
  await page.screenshot({ path: path.join(SHOTS, 'desktop-about.png'), fullPage: true });
});

test('the alert centre lists the logged notifications newest first', async () => {
  for (const title of ['First alert', 'Second alert']) {
    const answer = await page.evaluate(async (t) => (await fetch('/api/zalefi/notify', {
      method: 'POST', body: JSON.stringify({ title: t, body: `${t} body`, kind: 'backup' }),
    })).json(), title);
    assert.equal(answer.ok, true);
  }
  await go('alerts');
  await page.waitForSelector('#alerts-list .alert-entry');
  const titles = await page.$$eval('#alerts-list .alert-entry strong', (n) => n.map((x) => x.textContent));
  assert.deepEqual(titles.slice(0, 2), ['Second alert', 'First alert']);
});

test('the suite screens fit a phone without sideways scrolling', async () => {
  await page.setViewportSize({ width: 360, height: 780 });
  for (const [view, ready] of [['alerts', '#alerts-list .alert-entry'], ['integrations', '#integrations-form fieldset'], ['about', '#about-qr svg']]) {
    await go(view);
    await page.waitForSelector(ready);
    const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
    assert.ok(overflow <= 0, `${view} is ${overflow}px too wide`);
    await page.screenshot({ path: path.join(SHOTS, `phone-${view}.png`), fullPage: true });
  }
  await page.setViewportSize({ width: 1380, height: 860 });
  assert.equal(pageErrors.length, 0, pageErrors.join('\n'));
});
