// The screens and which one is in view. Each screen is a section
// #view-<name> in the page and registers here with what to do when it is
// shown and, for screens with a ticket list, how to read that list again.

import { $, $$ } from './dom.js';
import { shopDoc } from './shop-state.js';

const screens = new Map();  // name -> { onShow(changed), loadList() }
const staleLists = new Set();  // screens whose lists need reading again
let current = 'dashboard';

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

export function route() {
  showView((location.hash || '#dashboard').slice(1));
}
