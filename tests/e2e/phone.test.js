// The browser's copy of the phone rule, as the program serves it, held to the
// same cases as the server's (tests/data/phone_numbers.json).
'use strict';

const { test, before } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');

const cases = JSON.parse(fs.readFileSync(path.join(__dirname, '..', 'data', 'phone_numbers.json'), 'utf8'));
let phones;

before(async () => {
  const served = await fetch(new URL('/suite/phone.js', process.env.ZALEFI_URL));
  assert.equal(served.status, 200);
  assert.match(served.headers.get('content-type'), /javascript/);
  phones = await import(`data:text/javascript,${encodeURIComponent(await served.text())}`);
});

test('numbers are dialled in international form or refused, as on the server', () => {
  for (const [group, list] of Object.entries(cases.dialled)) {
    for (const [typed, dialled] of list) assert.equal(phones.internationalNumber(typed), dialled, `${group}: ${typed}`);
  }
});

test('WhatsApp links get the dialled digits without the plus, or nothing', () => {
  for (const [group, list] of Object.entries(cases.dialled)) {
    for (const [typed, dialled] of list) assert.equal(phones.whatsAppNumber(typed), dialled.slice(1), `${group}: ${typed}`);
  }
});

test('one number written seven ways has one key, and a part of it is found in each', () => {
  const { key, written } = cases.oneNumberSevenWays;
  for (const typed of written) {
    assert.equal(phones.phoneKey(typed), key, typed);
    for (const stored of written) {
      assert.ok(phones.samePhone(stored, typed), `${stored} / ${typed}`);
      assert.ok(phones.phoneMatches(stored, '0722 345'), stored);
    }
  }
  assert.ok(!phones.phoneMatches('0722 345 678', 'Otieno 0722'), 'a name is not a number');
  assert.ok(!phones.phoneMatches('0722 345 678', '07'), 'too short to mean a number');
});
