// The screens, their addresses and which one is in view. Each screen is a
// section #view-<name> in the page and registers here with what to do when
// it is shown and, for screens with a ticket list, how to read that list
// again. A screen's address (#/end-of-day) is the page's hash, so a reload
// and the browser's back button keep to it.

import { $, $$ } from './dom.js';
import { shopDoc } from './shop-state.js';

const screens = new Map();  // name -> { onShow(changed), loadList() }
const staleLists = new Set();  // screens whose lists need reading again
let current = 'dashboard';

// The address of each screen, in the words of the menu.
const ADDRESSES = {
  dashboard: 'dashboard', new: 'new-ticket', tickets: 'tickets', cards: 'measurements',
  services: 'services', reports: 'reports', cashup: 'end-of-day', settings: 'settings',
  staff: 'staff', alerts: 'alerts', integrations: 'integrations', customers: 'customers',
  business: 'business', devices: 'printers', support: 'support', sms: 'bulk-sms',
  sync: 'cloud-sync', about: 'about', backups: 'backups',
};
const VIEW_AT = new Map(Object.entries(ADDRESSES).map(([view, address]) => [address, view]));

export function addressOf(view) {
  return `#/${ADDRESSES[view] || view}`;
}

// The screen a hash names: its address (#/end-of-day) or, as links and
// bookmarks made before the addresses had words, its name (#cashup).
// No hash is the dashboard.
export function viewOfAddress(hash) {
  const text = String(hash || '').replace(/^#/, '');
  if (!text) return 'dashboard';
  if (text.startsWith('/')) return VIEW_AT.get(text.slice(1)) || text.slice(1);
  return text;
}

export function addScreen(name, { onShow = null, loadList = null } = {}) {
  screens.set(name, { onShow, loadList });
  if (loadList) staleLists.add(name);
}

export function currentView() { return current; }

function showView(name) {
  const view = screens.has(name) ? name : 'dashboard';
  const changed = view !== current;
  current = view;
  for (const v of screens.keys()) $(`#view-${v}`).hidden = v !== view;
  for (const a of $$('.tabs a')) {
    if (a.dataset.view === view) {
      a.setAttribute('aria-current', 'page');
      a.scrollIntoView({ block: 'nearest', inline: 'nearest' });
    }
    else a.removeAttribute('aria-current');
  }
  const { onShow } = screens.get(view);
  if (onShow) onShow(changed);
  if (changed) window.scrollTo(0, 0);
  loadVisibleList();
}

// Lists come from the ticket search; they are read again after a change in
// the shop, at once for the screen in view and on arrival for the others.
export function markListStale(name) {
  staleLists.add(name);
}

export function markListsStale() {
  for (const [name, screen] of screens) if (screen.loadList) staleLists.add(name);
  loadVisibleList();
}

function loadVisibleList() {
  if (!shopDoc() || !staleLists.has(current)) return;
  staleLists.delete(current);
  screens.get(current).loadList();
}

// Opens a screen by its address: a new entry in the browser's history.
export function goTo(view) {
  if (current === view && viewOfAddress(location.hash) === view) return;
  location.hash = addressOf(view);
}

export function route() {
  showView(viewOfAddress(location.hash));
}
