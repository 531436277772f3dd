// The shop's state document (settings, services, figures, recent orders) as
// the program last sent it, and every order the screens have seen.

import { $ } from './dom.js';
import { ApiError, reach } from './api-client.js';

let doc = null;       // the last state document
let stateTag = '';    // its ETag, sent back to learn whether it changed
const orders = new Map();  // every order seen, by id
const changeListeners = [];

export function shopDoc() { return doc; }

// Every order the screen has seen, by id, so that a ticket opens at once;
// whatever the program answers later replaces it.
export function rememberOrders(list) {
  for (const o of list || []) orders.set(o.id, o);
}

export function knownOrder(id) { return orders.get(id); }

// Called with the document each time a new one arrives.
export function onShopChanged(listener) {
  changeListeners.push(listener);
}

// The state document is asked for with the tag of the copy in hand: the
// program answers 304 without a body while nothing has changed, which keeps
// the 30-second poll of every counter and phone cheap.
async function loadState() {
  const headers = stateTag && doc ? { 'If-None-Match': stateTag } : {};
  const res = await reach('/api/state', { headers, cache: 'no-store' });
  if (res.status === 304 && doc) return false;
  let data = null;
  try { data = await res.json(); } catch { data = null; }
  if (!res.ok || !data || data.ok === false) {
    throw new ApiError((data && data.error) || `The server answered ${res.status}.`, res.status);
  }
  doc = data;
  stateTag = res.headers.get('ETag') || '';
  return true;
}

// Reads the document again; answers false when it could not be read.
export async function refresh() {
  let changed;
  try {
    changed = await loadState();
    $('#load-error').hidden = true;
  } catch (e) {
    const banner = $('#load-error');
    banner.textContent = `Could not load the shop's data: ${e.message}`;
    banner.hidden = false;
    return false;
  }
  if (changed) {
    rememberOrders(doc.orders);
    for (const listener of changeListeners) listener(doc);
  }
  return true;
}
