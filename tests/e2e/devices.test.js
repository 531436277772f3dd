// Customers, printers, support and the update banner in a real browser. This
// file runs a copy of the program of its own from a temporary folder, with
// fake lp and lpstat first on PATH and a fake vendor service on the loopback
// (support tickets, an update manifest signed with a key made for the run),
// so that the last test can let the program install the update and restart.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const { launch } = require('./browser');
const { newHome, startProgram } = require('./program');

const BINARY = process.env.ZALEFI_BINARY;
const SHOTS = path.join(__dirname, 'screenshots');
const NOTES = 'Faster receipts and a clearer ticket list.';

let home;
let program;
let vendor;
let base;
let browser;
let page;
let pageErrors;
const vendorTickets = [];
let vendorAcceptsTickets = true;

const file = (...parts) => path.join(home, ...parts);

function writeTool(name, text) {
  fs.writeFileSync(file('bin', name), `#!/bin/sh\n${text}\n`, { mode: 0o755 });
}

// lpstat lists two queues, the first disabled; lp keeps its arguments and a
// copy of the file it was handed.
function fakeCups() {
  fs.mkdirSync(file('bin'));
  writeTool('lpstat', `case "$1" in
-v) printf 'device for Front_Desk: usb://EPSON/TM-T20\\ndevice for Counter_TM20: socket://192.0.2.7:9100\\n' ;;
-d) printf 'system default destination: Front_Desk\\n' ;;
-p) printf 'printer Front_Desk disabled since Tue 15 Dec 2026\\n\\tPaused\\nprinter Counter_TM20 is idle.  enabled since Tue 15 Dec 2026\\n' ;;
esac`);
  writeTool('lp', `printf '%s\\n' "$@" > '${file('lp-args.txt')}'
for last in "$@"; do :; done
cp "$last" '${file('lp-file.bin')}'`);
  writeTool('notify-send', 'exit 0');
}

function lpCall() {
  const args = fs.readFileSync(file('lp-args.txt'), 'utf8').trimEnd().split('\n');
  return { args, bytes: fs.readFileSync(file('lp-file.bin')) };
}

// The vendor service: tickets are taken (or it is down), and the
// manifest offers 1.3.0, a stand-in executable that only leaves a mark.
function startVendor() {
  const { publicKey, privateKey } = crypto.generateKeyPairSync('rsa', { modulusLength: 2048 });
  const standIn = `#!/bin/sh\nprintf 'started %s\\n' "$*" > '${file('stand-in-started')}'\n`;
  const digest = crypto.createHash('sha256').update(standIn).digest('hex');
  const signature = crypto.sign('sha256', Buffer.from(`ZALEFI-BINARY-V1|${digest}`), privateKey).toString('hex');
  vendor = http.createServer((req, res) => {
    let body = '';
    req.on('data', (chunk) => { body += chunk; });
    req.on('end', () => {
      const url = new URL(req.url, 'http://vendor');
      let answer;
      if (url.pathname === '/api/suite/support-ticket') {
        const ticket = JSON.parse(body);
        // Re-sends of the background cycle (they carry "ticketRef") find the
        // vendor down, so that a waiting ticket stays waiting during the test.
        if (!vendorAcceptsTickets || 'ticketRef' in ticket) {
          res.writeHead(503);
          res.end();
          return;
        }
        vendorTickets.push(ticket);
        answer = { ok: true, ticket_ref: 'TCK-E2E-0042' };
      } else if (url.pathname.endsWith('/update-manifest')) {
        const { port } = vendor.address();
        answer = {
          latest_version: '1.3.0', release_notes: NOTES,
          binary_update_url: `http://127.0.0.1:${port}/files/pos.bin`, binary_sha256: digest, binary_sig: signature,
        };
      } else if (url.pathname === '/files/pos.bin') {
        res.end(standIn);
        return;
      }
      res.writeHead(answer ? 200 : 404, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify(answer || { ok: false }));
    });
  });
  return new Promise((resolve) => {
    vendor.listen(0, '127.0.0.1', () => resolve(publicKey.export({ type: 'spki', format: 'pem' })));
  });
}

// The copy of the program, so that installing the update replaces the copy.
async function startCopyOfProgram(signingKey) {
  fs.copyFileSync(BINARY, file('zalefi-laundry-pos'));
  fs.chmodSync(file('zalefi-laundry-pos'), 0o755);
  fs.writeFileSync(file('deployment.json'), JSON.stringify({
    vendorBaseUrl: `http://127.0.0.1:${vendor.address().port}`,
    updateSigningKey: signingKey,
    serialPorts: ['/nonexistent/ttyUSB9'],
  }));
  return startProgram(home, {
    binary: file('zalefi-laundry-pos'),
    env: { PATH: `${file('bin')}:${process.env.PATH}`, XDG_CONFIG_HOME: file('config'),
      ZALEFI_API_BASE: undefined, ZALEFI_DB_PATH: undefined },
  });
}

async function waitFor(check, what, ms = 30000) {
  const deadline = Date.now() + ms;
  while (Date.now() < deadline) {
    if (await check()) return;
    await new Promise((resolve) => { setTimeout(resolve, 200); });
  }
  assert.fail(`timed out waiting for ${what}`);
}

async function info() {
  return (await fetch(new URL('/api/zalefi/info', base))).json();
}

async function go(view) {
  await page.evaluate((v) => { location.hash = v; }, `#${view}`);
  await page.waitForSelector(`#view-${view}:not([hidden])`);
}

async function toastSays(text) {
  await page.waitForSelector(`#toast:not([hidden]):has-text(${JSON.stringify(text)})`);
}

before(async () => {
  assert.ok(BINARY, 'ZALEFI_BINARY names the program (tests/e2e/run.sh sets it)');
  fs.mkdirSync(SHOTS, { recursive: true });
  home = newHome('devices');
  fakeCups();
  program = await startCopyOfProgram(await startVendor());
  base = program.url;
  // The check at start-up downloads and verifies the update before any page opens.
  await waitFor(async () => (await info()).update.readyToRestart === true, 'the update to be ready');

  browser = await launch();
  ({ page, pageErrors } = browser);
  page.on('dialog', (d) => d.accept());
  await page.goto(base);
});

after(async () => {
  if (browser) await browser.close();
  if (vendor) vendor.close();
  if (program) await program.stop('SIGKILL');
});

test('a registry customer is saved, found by phone written any way, recalled at intake and deleted', async () => {
  await go('customers');
  const form = '#customer-form';
  await page.fill(`${form} [name=name]`, 'Achieng Otieno');
  await page.fill(`${form} [name=phone]`, '0712 345 678');
  await page.fill(`${form} [name=kraPin]`, 'a123456789z');
  await page.click(`${form} button[type=submit]`);
  await toastSays('Customer saved for instant recall!');
  await page.waitForSelector('#customer-list .customer-row:has-text("PIN A123456789Z")');
  await page.screenshot({ path: path.join(SHOTS, 'desktop-customers.png'), fullPage: true });

  for (const [query, shown] of [['+254 712 345', 1], ['712345678', 1], ['0712-34', 1], ['254712', 1],
    ['achieng', 1], ['0799', 0], ['07', 0]]) {
    await page.fill('#customer-search', query);
    assert.equal(await page.locator('#customer-list .customer-row').count(), shown, query);
  }
  await page.fill('#customer-search', '');

  // Typing a known phone at intake brings the name.
  await go('new');
  await page.fill('#o-phone', '+254712345678');
  await page.dispatchEvent('#o-phone', 'change');
  assert.equal(await page.inputValue('#o-customer'), 'Achieng Otieno');
  await page.fill('#o-customer', '');
  await page.fill('#o-phone', '');

  // "Use at intake" fills both.
  await go('customers');
  await page.click('#customer-list .customer-row:has-text("Achieng Otieno") button:has-text("Use at intake")');
  await page.waitForSelector('#view-new:not([hidden])');
  assert.equal(await page.inputValue('#o-customer'), 'Achieng Otieno');
  assert.equal(await page.inputValue('#o-phone'), '0712 345 678');
  await page.fill('#o-customer', '');
  await page.fill('#o-phone', '');

  await go('customers');
  await page.click('#customer-list .customer-row:has-text("Achieng Otieno") button:has-text("Delete")');
  await toastSays('Achieng Otieno removed');
  await page.waitForSelector('#customer-empty:not([hidden])');
  const stored = await (await fetch(new URL('/api/zalefi/customers', base))).json();
  assert.deepEqual(stored.customers, []);
});

test('the shop printer is chosen from the scan, prints a test page, and the payment screen opens the drawer on it', async () => {
  await go('devices');
  await page.waitForSelector('#printer-list .device-row:has-text("Counter_TM20")');
  const rows = await page.$$eval('#printer-list .device-row', (n) => n.map((r) => r.textContent.replace(/\s+/g, ' ').trim()));
  assert.deepEqual(rows, [
    'Front_Desk (system default)Offlineusb://EPSON/TM-T20',
    'Counter_TM20Readysocket://192.0.2.7:9100',
  ]);
  // A port that cannot be opened never answered an AT command: no modem there.
  assert.doesNotMatch(await page.textContent('#modem-list'), /ttyUSB9/);

  await page.check('#printer-list input[value=Counter_TM20]');
  await toastSays("Counter_TM20 is the shop's printer");
  assert.equal((await info()).integrations.defaultPrinter, 'Counter_TM20');

  await page.click('#devices-test-print');
  await toastSays('Sent print job cleanly to Counter_TM20.');
  let job = lpCall();
  const { appName } = await info();
  assert.deepEqual(job.args.slice(0, 4), ['-d', 'Counter_TM20', '-t', `${appName} — Hardware Printer Test`]);
  assert.match(job.bytes.toString('utf8'), /Printer {5}: Counter_TM20\r\n/);
  assert.equal(fs.readdirSync(file('updates')).filter((f) => f.startsWith('print_')).length, 0, 'print file deleted');
  await page.screenshot({ path: path.join(SHOTS, 'desktop-printers.png'), fullPage: true });

  await go('new');
  const opened = page.waitForResponse((r) => r.url().endsWith('/api/zalefi/hardware/cash-drawer'));
  await page.click('#o-drawer');
  assert.equal((await opened).status(), 200);
  job = lpCall();
  assert.deepEqual(job.args.slice(0, 4), ['-d', 'Counter_TM20', '-o', 'raw']);
  assert.deepEqual([...job.bytes], [27, 112, 0, 25, 250, 0]);
});

test('support requests are listed with whether they reached the vendor', async () => {
  await go('support');
  const form = '#support-form';
  await page.fill(`${form} [name=name]`, 'Wanjiru');
  await page.click(`${form} button[type=submit]`);
  await page.waitForSelector('#support-error:not([hidden]):has-text("Please enter your name and describe how we can help.")');
  assert.equal(vendorTickets.length, 0, 'a refused request is not sent');

  vendorAcceptsTickets = false;
  await page.fill(`${form} [name=phone]`, '0712 000 111');
  await page.fill(`${form} [name=message]`, 'The receipt printer cuts too early.');
  await page.click(`${form} button[type=submit]`);
  await page.waitForSelector('#support-list .ticket-row:has-text("Waiting to send")');
  assert.match(await page.textContent('#support-list .ticket-row'), /TCK-LOCAL-\d{6}/);

  vendorAcceptsTickets = true;
  await page.fill(`${form} [name=name]`, 'Wanjiru');
  await page.fill(`${form} [name=email]`, 'wanjiru@example.com');
  await page.fill(`${form} [name=subject]`, 'Add M-Pesa till numbers');
  await page.fill(`${form} [name=message]`, 'Please add till numbers to the receipt.');
  await page.click(`${form} button[type=submit]`);
  await page.waitForSelector('#support-list .ticket-row:has-text("Add M-Pesa till numbers"):has-text("Sent")');
  const rows = await page.$$eval('#support-list .ticket-row .sent-state', (n) => n.map((s) => s.textContent));
  assert.deepEqual(rows, ['Sent', 'Waiting to send'], 'newest first');
  assert.match(await page.textContent('#support-list .ticket-row'), /TCK-E2E-0042/);
  assert.equal(vendorTickets.at(-1).subject, 'Add M-Pesa till numbers');
  await page.screenshot({ path: path.join(SHOTS, 'desktop-support.png'), fullPage: true });
});

test('the update banner shows the release notes, and "Restart to update" installs the new executable', async () => {
  await page.reload();
  await page.waitForSelector('#update-banner:not([hidden]):has-text("Version 1.3.0 is ready to install.")');
  await page.click('#update-banner summary');
  assert.equal(await page.textContent('#update-banner .release-notes'), NOTES);
  await page.screenshot({ path: path.join(SHOTS, 'desktop-update-banner.png') });
  assert.equal(pageErrors.length, 0, pageErrors.join('\n'));

  await page.click('#update-banner button:has-text("Restart to update")');
  await page.waitForSelector('#update-banner:has-text("Restarting to install the update")');
  assert.equal(await program.exited, 0);
  await waitFor(() => fs.existsSync(file('stand-in-started')), 'the new executable to start', 20000);
  assert.equal(fs.readFileSync(file('stand-in-started'), 'utf8'), 'started --headless\n');
  assert.ok(fs.existsSync(file('zalefi-laundry-pos.bak')), 'the old executable is kept');
});
