// Every browser test drives Debian's chromium the same way, so the launch and
// the first page are set up here once: a fresh profile, the same switches, a
// default timeout, uncaught page errors collected for the tests to check, and
// a close() that also removes the profile. Not a test file itself (run.sh and
// node --test only pick up *.test.js).
'use strict';

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { chromium } = require('playwright-core');

const CHROMIUM = {
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync'],
};

const DESKTOP = { width: 1380, height: 860 };

// Opens chromium on a fresh profile and returns its first page.
// contextOptions go to the browser context as they are (acceptDownloads, ...).
async function launch({ viewport = DESKTOP, timeout = 15000, contextOptions = {} } = {}) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'zalefi-e2e-profile-'));
  let context;
  try {
    context = await chromium.launchPersistentContext(profile, { ...CHROMIUM, viewport, ...contextOptions });
  } catch (e) {
    fs.rmSync(profile, { recursive: true, force: true });
    throw e;
  }
  context.setDefaultTimeout(timeout);
  const page = context.pages()[0] || await context.newPage();
  const pageErrors = [];
  page.on('pageerror', (e) => pageErrors.push(String(e)));
  return {
    context,
    page,
    pageErrors,
    async close() {
      await context.close();
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}

// The same chromium without a profile, for a test that opens several
// contexts of its own in one browser.
function launchBrowser() {
  return chromium.launch(CHROMIUM);
}

module.exports = { DESKTOP, launch, launchBrowser };
