// Zalefi Wash front end: the entry point. Plain browser modules, no build
// step; the front end talks only to the program that served it (shops are
// often offline). Each counter screen is a module of its own below suite/;
// this file starts them, draws them again when the shop's state changes, and
// lends the shop-service screens (classic scripts in suite/) what they use
// through window.ZalefiShell.

import { $, $$, decorateIcons, el, icon, svg, toast } from './suite/dom.js';
import { addRequestHook, api, onConnection, send } from './suite/api-client.js';
import { money } from './suite/numbers.js';
import { whatsAppNumber } from './suite/phone.js';
import { onShopChanged, refresh, shopDoc } from './suite/shop-state.js';
import { addScreen, addressOf, currentView, goTo, markListsStale, route, viewOfAddress } from './suite/navigation.js';
import { applyBrand } from './suite/brand.js';
import { fitFrame } from './suite/ticket-print.js';
import { printOnReceiptPrinter, slipText } from './suite/receipt-printer.js';
import { renderDashboard, wireDashboard } from './suite/dashboard.js';
import { onServiceChosen, renderOrderFormChoices, startNextTicket, wireNewTicket } from './suite/new-ticket.js';
import { renderTickets, wireTickets } from './suite/tickets.js';
import { addTicketPanel, applyOrder, readyMessage, refreshOpenTicket, wireTicketSheet } from './suite/ticket-sheet.js';
import { renderCards, wireMeasurements } from './suite/measurements.js';
import { renderServices, wireServices } from './suite/services.js';
import { fillSettingsForm, settingsDirty, wireSettings } from './suite/settings.js';
import { wireReports } from './suite/reports.js';
import { wireTicketCorrections } from './suite/ticket-corrections.js';
import { clearInvalid } from './suite/forms.js';

const REFRESH_MS = 30000;

// What the shop-service screens use. registerView(name, onShow) adds the
// section #view-<name> to the navigation; addRequestHook(hook) puts a hook
// on every request (see suite/api-client.js); viewOfAddress(location.hash)
// names the screen an address opens.
window.ZalefiShell = {
  api, el, svg, icon, toast,
  registerView(name, onShow) { addScreen(name, { onShow }); },
  addTicketPanel, applyOrder,
  money, readyMessage, whatsAppNumber,
  addRequestHook, send,
  currentView, addressOf, viewOfAddress,
  // The cash-up slip of a day (YYYY-MM-DD) on the shop's receipt printer.
  printSlipOnReceiptPrinter: (date) => printOnReceiptPrinter(`Cash-up ${date}`, slipText(date)),
  useStyles(href) {
    if (!$(`link[href="${href}"]`)) document.head.append(el('link', { rel: 'stylesheet', href }));
  },
};

function renderAll() {
  applyBrand();
  renderDashboard();
  renderOrderFormChoices();
  renderTickets();
  renderCards();
  renderServices();
  if (currentView() === 'settings' && !settingsDirty()) fillSettingsForm();
  const ready = shopDoc().status_breakdown.find((s) => s.status === 'Ready');
  const badge = $('#ready-badge');
  badge.textContent = ready ? String(ready.count) : '';
  badge.hidden = !ready || ready.count === 0;
  badge.title = 'Ready for pick-up';
  refreshOpenTicket();
  markListsStale();
}

function wireShell() {
  decorateIcons();
  onConnection((up) => { $('#conn').textContent = up ? '' : 'Offline'; });
  onShopChanged(renderAll);
  window.addEventListener('hashchange', () => {
    const dialog = $('#ticket-dialog');
    if (dialog.open) dialog.close();
    route();
  });
  $('#refresh-btn').addEventListener('click', async () => { if (await refresh()) toast('Up to date'); });
  // A field's error goes as soon as it is changed, in every form of the screen.
  document.addEventListener('input', (e) => {
    if (e.target.matches('.form input, .form select, .form textarea')) clearInvalid(e.target);
  });

  // Keyboard: "/" finds a ticket, N starts the next one (outside text boxes).
  document.addEventListener('keydown', (e) => {
    if (e.ctrlKey || e.metaKey || e.altKey || e.target.closest('input, textarea, select, [contenteditable]')) return;
    if ($('#ticket-dialog').open) return;
    if (e.key === '/') { e.preventDefault(); goTo('tickets'); setTimeout(() => $('#t-search').focus(), 0); }
    if (e.key === 'n' || e.key === 'N') { e.preventDefault(); startNextTicket(); }
  });

  let resizeTimer = 0;
  window.addEventListener('resize', () => {
    clearTimeout(resizeTimer);
    resizeTimer = setTimeout(() => {
      if (shopDoc()) renderDashboard();
      for (const frame of $$('#r-frame, #rep-frame')) fitFrame(frame);
    }, 150);
  });

  setInterval(() => {
    if (document.visibilityState === 'visible' && !$('#ticket-dialog').open) refresh();
  }, REFRESH_MS);
}

// The counter screens draw and wire themselves at once; the first screen is
// chosen once the shop-service scripts after this one have registered
// theirs, so that a page opened (or reloaded) on one of them stays there.
wireDashboard();
wireNewTicket();
wireTickets();
wireTicketSheet();
wireTicketCorrections();
wireMeasurements();
wireServices();
wireSettings();
wireReports();
wireShell();

async function start() {
  route();
  await refresh();
  if (currentView() === 'new') onServiceChosen();
}

if (document.readyState === 'complete') start();
else document.addEventListener('DOMContentLoaded', start);
