// The tickets screen: the search box, the stage chips and the list, read a
// page at a time from the ticket search.

import { $, el, toast } from './dom.js';
import { grouped, money, quantity } from './numbers.js';
import { shopDoc, rememberOrders } from './shop-state.js';
import { STAGES, isOwed, isOverdue, stageBadge, voidBadge } from './shop-terms.js';
import { MAX_PAGE, PAGE, listSource } from './ticket-source.js';
import { addScreen, markListStale } from './navigation.js';
import { openTicket } from './ticket-sheet.js';
import { findByCode } from './garment-codes.js';

const SEARCH_PAUSE_MS = 250;
const FILTER_LABELS = { open: 'Not collected', owing: 'Owing', overdue: 'Overdue' };

let listInView = null;  // the ticket list in view (loadTickets)
let stageFilter = '';

// The next visit of the tickets screen shows this filter (the dashboard's
// link to every ready ticket).
export function presetStageFilter(value) {
  stageFilter = value;
  markListStale('tickets');
}

// An order the program just changed replaces its copy in the list.
export function replaceOrder(order) {
  rememberOrders([order]);
  const i = listInView ? listInView.orders.findIndex((o) => o.id === order.id) : -1;
  if (i >= 0) listInView.orders[i] = order;
}

function setStageFilter(value) {
  stageFilter = value;
  loadTickets();
}

function renderStageChips() {
  const counts = Object.fromEntries(shopDoc().status_breakdown.map((s) => [s.status, s.count]));
  const chip = (value, label, n) => el('button', {
    type: 'button', class: 'chip', 'aria-pressed': String(stageFilter === value), 'data-filter': value,
    onclick: () => setStageFilter(value),
  }, label, n !== undefined ? el('span', { class: 'n' }, n) : null);
  $('#t-stages').replaceChildren(
    chip('', 'All', shopDoc().kpis.total_orders),
    chip('open', 'Not collected', shopDoc().kpis.in_progress_count + shopDoc().kpis.ready_pickup_count),
    ...STAGES.map((s) => chip(s, s, counts[s] || 0)),
    chip('owing', 'Owing'),
    chip('overdue', 'Overdue'),
  );
}

export function renderTickets() {
  renderStageChips();
  renderTicketList();
}

// Reads the list afresh for the search box and chip; after a change in the
// shop it keeps as many tickets in view as were shown.
async function loadTickets({ keepLength = false } = {}) {
  const query = $('#t-search').value.trim();
  const filter = stageFilter;
  const key = JSON.stringify([query, filter]);
  const shown = keepLength && listInView && listInView.key === key ? listInView.orders.length : 0;
  const list = {
    key, query, filter, source: listSource(query, filter),
    orders: [], cursor: 0, more: false, total: null, loading: true, error: '',
  };
  listInView = list;
  renderStageChips();
  renderTicketList();
  try {
    const page = await list.source(0, Math.min(MAX_PAGE, Math.max(PAGE, shown)));
    Object.assign(list, { orders: page.orders, cursor: page.cursor, more: page.more, total: page.total });
  } catch (e) {
    list.error = e.message;
    if (listInView === list) markListStale('tickets');
  }
  settleMore(list);
  list.loading = false;
  if (listInView === list) renderTicketList();
}

// The first answer's total counts every older ticket there is; those taken
// since are above the list and do not count.
function settleMore(list) {
  if (list.total !== null && list.orders.length >= list.total) list.more = false;
}

// The next page continues below the last ticket shown, so tickets taken in
// meanwhile neither repeat nor push others out of the list.
async function loadMoreTickets() {
  const list = listInView;
  if (!list || list.loading || !list.more) return;
  list.loading = true;
  renderTicketList();
  try {
    const page = await list.source(list.cursor, PAGE);
    const seen = new Set(list.orders.map((o) => o.id));
    list.orders.push(...page.orders.filter((o) => !seen.has(o.id)));
    list.cursor = page.cursor;
    list.more = page.more;
    settleMore(list);
  } catch (e) {
    list.error = e.message;
  }
  list.loading = false;
  if (listInView === list) renderTicketList();
}

function filterLabel(filter) {
  return FILTER_LABELS[filter] || filter;
}

function emptyListMessage(list) {
  if (list.error) return el('div', { class: 'empty card bad-text' }, `Could not search the tickets: ${list.error}`);
  if (!list.query && !list.filter) {
    return el('div', { class: 'empty card' }, shopDoc().kpis.total_orders ? 'No ticket matches.' : 'No tickets yet. Take the first one under "New ticket".');
  }
  if (!list.filter) return el('div', { class: 'empty card' }, `No ticket matches "${list.query}".`);
  const label = filterLabel(list.filter);
  const what = list.query ? `No "${label}" ticket matches "${list.query}".` : `No "${label}" tickets.`;
  return el('div', { class: 'empty card filter-on', role: 'status' },
    el('p', {}, what, ' ', el('strong', {}, `The "${label}" filter is on.`)),
    el('button', { type: 'button', class: 'btn btn-ghost btn-sm', 'data-action': 'clear-filter', onclick: () => setStageFilter('') }, 'Search all tickets'));
}

function listCountText(list) {
  if (list.loading && !list.orders.length) return 'Searching…';
  const n = list.orders.length;
  if (list.total !== null) return `${grouped(n, 0)} of ${grouped(list.total, 0)} ticket${list.total === 1 ? '' : 's'}`;
  return `${grouped(n, 0)} ${filterLabel(list.filter).toLowerCase()} ticket${n === 1 ? '' : 's'} found${list.more ? ' so far' : ''}`;
}

function renderTicketList() {
  const list = listInView;
  if (!list) return;  // read when the tickets are first shown
  const items = list.orders.map(ticketCard);
  if (!items.length && !list.loading) items.push(emptyListMessage(list));
  else if (list.error) items.push(el('div', { class: 'empty card bad-text' }, `Could not search further: ${list.error}`));
  if (list.more) {
    items.push(el('button', {
      type: 'button', class: 'btn btn-ghost load-more', 'data-action': 'more', disabled: list.loading,
      onclick: loadMoreTickets,
    }, list.total === null ? 'Look further back' : 'Show older tickets'));
  }
  $('#t-list').replaceChildren(...items);
  $('#t-count').textContent = listCountText(list);
}

// What became of a voided ticket's money, in a few words.
function voidOutcome(v) {
  if (v.reissued_as) return `Re-issued as ${v.reissued_as}`;
  if (Number(v.refund_amount) > 0) return `Refunded ${money(v.refund_amount)}`;
  return 'Nothing paid';
}

function ticketCard(o) {
  const overdue = isOverdue(o);
  return el('button', { type: 'button', class: 'tcard', onclick: () => openTicket(o.id), 'data-ticket': o.ticket_no },
    el('div', {}, el('span', { class: 'tno' }, o.ticket_no), ' ', stageBadge(o.status), o.voided ? ' ' : null, voidBadge(o)),
    el('div', { class: 'money' }, o.voided ? el('s', { title: 'Void: not counted' }, money(o.total_amount)) : money(o.total_amount)),
    el('div', { class: 'who' }, o.customer_name, o.customer_phone ? el('span', { class: 'hint' }, ` · ${o.customer_phone}`) : null),
    el('div', {}, o.voided ? el('span', { class: 'hint' }, voidOutcome(o.voided))
      : (isOwed(o) ? el('span', { class: 'owe' }, `owes ${money(o.balance_amount)}`) : el('span', { class: 'paid' }, 'Paid'))),
    el('div', { class: 'meta' },
      el('span', {}, `${quantity(o.qty)} × ${o.service_name}`),
      el('span', {}, `Rack: ${o.hanger_bin}`),
      el('span', { class: overdue ? 'overdue' : '' }, `Due ${o.due_date}${overdue ? ' (late)' : ''}`)),
  );
}

// A scanner types a tag or ticket number and Enter: its ticket opens at once.
async function openScannedTicket() {
  const box = $('#t-scan');
  const code = box.value.trim();
  if (!code) return;
  let found = null;
  try {
    found = await findByCode(code);
  } catch (e) {
    toast(e.message, true);
    return;
  }
  if (!found) {
    toast(`No ticket or garment tag ${code}.`, true);
    box.select();
    return;
  }
  box.value = '';
  openTicket(found.order.id);
}

export function wireTickets() {
  $('#view-tickets').innerHTML = MARKUP;
  addScreen('tickets', {
    onShow: (changed) => { if (changed) setTimeout(() => $('#t-search').focus(), 0); },
    loadList: () => loadTickets({ keepLength: true }),
  });
  // The program searches; the box waits for a pause in typing before asking.
  let searchTimer = 0;
  $('#t-search').addEventListener('input', () => {
    clearTimeout(searchTimer);
    searchTimer = setTimeout(() => loadTickets(), SEARCH_PAUSE_MS);
  });
  $('#t-scan').addEventListener('keydown', (e) => {
    if (e.key !== 'Enter' || e.isComposing) return;
    e.preventDefault();
    openScannedTicket();
  });
  $('#t-search').addEventListener('keydown', async (e) => {
    if (e.key !== 'Enter') return;
    e.preventDefault();
    clearTimeout(searchTimer);
    const key = JSON.stringify([$('#t-search').value.trim(), stageFilter]);
    if (!listInView || listInView.key !== key || listInView.loading) await loadTickets();
    const first = $('#t-list .tcard');
    if (first) first.click();
  });
}

// The screen's own markup: constant, never built from data.
const MARKUP = `
  <div class="view-head">
    <h1 id="h-tickets">Tickets</h1>
  </div>
  <div class="toolbar">
    <label class="search">
      <span class="sr">Search tickets</span>
      <input type="search" id="t-search" placeholder="Ticket number, customer, phone, rack or reference" autocomplete="off" maxlength="100">
    </label>
    <label class="scan-box">
      <span class="sr">Scan a garment tag or ticket number</span>
      <input id="t-scan" placeholder="Scan a tag or ticket no." autocomplete="off" autocapitalize="characters" spellcheck="false" enterkeyhint="go" maxlength="60">
    </label>
  </div>
  <div class="chips" id="t-stages" role="group" aria-label="Filter by stage"></div>
  <p id="t-count" class="hint list-count" role="status" aria-live="polite"></p>
  <div id="t-list" class="ticket-list"></div>
`;
