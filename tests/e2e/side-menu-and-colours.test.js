// The side menu on the counter's usual screens (every item in reach and
// opening its screen, Backups and About included) and the brand colour's
// contrast: text on a brand fill reaches 4.5:1 whatever colour the shop picks.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { launch } = require('./browser');
const { contrast, paintedColours } = require('./colours');

const BASE = process.env.ZALEFI_URL || 'http://127.0.0.1:19026/';
const SHOTS = path.join(__dirname, 'screenshots');
const SCREENS = [
  ['small-laptop', { width: 1280, height: 720 }],
  ['desktop', { width: 1366, height: 768 }],
  ['mobile', { width: 390, height: 844 }],
];

let browser;
let page;
let pageErrors;

async function saveBrandColour(colour) {
  const res = await fetch(new URL('/api/settings', BASE), {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ brand_color: colour }),
  });
  assert.equal(res.status, 200, `saving the brand colour ${colour}`);
}

before(async () => {
  fs.mkdirSync(SHOTS, { recursive: true });
  browser = await launch();
  ({ page, pageErrors } = browser);
});

after(async () => {
  if (browser) await browser.close();
});

test('every screen in the menu can be scrolled to and opened, on laptops and phones', async () => {
  for (const [name, viewport] of SCREENS) {
    await page.setViewportSize(viewport);
    await page.goto(BASE);
    await page.waitForSelector('#kpis .kpi');
    const views = await page.$$eval('.tabs a[data-view]', (links) => links.filter((a) => !a.hidden).map((a) => a.dataset.view));
    assert.ok(views.includes('backups') && views.includes('about'), `${name}: the menu lists Backups and About`);
    for (const view of views) {
      // Brought into view the way a user scrolls to it, then clicked where
      // it shows: whatever covers that point gets the click.
      const spot = await page.$eval(`.tabs a[data-view="${view}"]`, (link) => {
        link.scrollIntoView({ block: 'nearest', inline: 'nearest' });
        const r = link.getBoundingClientRect();
        const x = r.left + r.width / 2;
        const y = r.top + r.height / 2;
        // A pixel of slack for fractional layout.
        const inWindow = r.top >= -1 && r.left >= -1 && r.bottom <= innerHeight + 1 && r.right <= innerWidth + 1;
        const hit = document.elementFromPoint(x, y);
        return { x, y, inWindow, onLink: !!hit && link.contains(hit) };
      });
      assert.ok(spot.inWindow, `${name}: the "${view}" menu item can be scrolled into the window`);
      assert.ok(spot.onLink, `${name}: nothing covers the "${view}" menu item`);
      await page.mouse.click(spot.x, spot.y);
      await page.waitForSelector(`#view-${view}:not([hidden])`);
      await page.waitForSelector(`.tabs a[data-view="${view}"][aria-current="page"]`);
    }
    // The last item open, the menu scrolled to its end.
    await page.screenshot({ path: path.join(SHOTS, `${name}-side-menu-end.png`) });
  }
  assert.deepEqual(pageErrors, []);
});

test('text on the brand colour reaches 4.5:1 for the default and for colours a shop picks', async () => {
  await page.setViewportSize({ width: 1366, height: 768 });
  // The default first, then a mid blue and red that fail with white as they
  // are, a light yellow that takes dark ink, black and white.
  const colours = ['#0284c7', '#3b82f6', '#ff0000', '#facc15', '#000000', '#ffffff', '#16a34a'];
  await page.goto(`${BASE}#dashboard`);
  for (const colour of colours) {
    await saveBrandColour(colour);
    await page.reload();
    await page.waitForSelector('#kpis .kpi');
    await page.mouse.move(0, 0);  // no hover shade
    await page.waitForFunction((c) => getComputedStyle(document.documentElement).getPropertyValue('--brand').trim() === c, colour);
    // A link, a hint and the WhatsApp button are read from probes of their
    // own: the link on the cards' white, the hint on the page's grey.
    await page.evaluate(() => document.querySelector('main').append(
      Object.assign(document.createElement('a'), { id: 'brand-probe', href: '#dashboard', textContent: 'probe' }),
      Object.assign(document.createElement('p'), { id: 'hint-probe', className: 'hint', textContent: 'probe' }),
      Object.assign(document.createElement('button'), { id: 'wa-probe', className: 'btn btn-wa', textContent: 'probe' })));
    const painted = await paintedColours(page, [
      ['primary button', '.topbar .btn-new'],
      ['active menu item', '.tabs a[aria-current="page"]'],
      ['brand mark', '#brand-mark'],
      ['link', '#brand-probe', '#ffffff'],
      ['hint', '#hint-probe', '#f1f5f9'],
      ['WhatsApp button', '#wa-probe'],
    ]);
    await page.evaluate(() => { for (const id of ['brand-probe', 'hint-probe', 'wa-probe']) document.getElementById(id).remove(); });
    for (const [what, pair] of Object.entries(painted)) {
      assert.ok(pair, `brand ${colour}: the ${what} is on the screen`);
      const { ink, fill } = pair;
      const ratio = contrast(ink, fill);
      assert.ok(ratio >= 4.5, `brand ${colour}: ${what} ${ink} on ${fill} is ${ratio.toFixed(2)}:1`);
    }
    if (colour === '#0284c7' || colour === '#facc15') {
      for (const [name, viewport] of SCREENS.slice(1)) {
        await page.setViewportSize(viewport);
        await page.screenshot({ path: path.join(SHOTS, `${name}-brand-${colour.slice(1)}.png`) });
      }
      await page.setViewportSize({ width: 1366, height: 768 });
    }
  }
  await saveBrandColour('#0284c7');
  assert.deepEqual(pageErrors, []);
});
