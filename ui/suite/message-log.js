// The message log: every message of the outbox, newest first, failed ones
// first of all (the screen opens on them while there are any), with retry
// and cancel, read on page by page; and below it the rules of the automatic
// messages (ui/suite/message-rules.js).

import { $, el, icon } from './dom.js';
import { api } from './api-client.js';
import { addScreen, currentView } from './navigation.js';
import { openTicket } from './ticket-sheet.js';
import { KIND_NAMES, STATE_NAMES, channelText, isPending, messageActions, stateBadge, whenText } from './message-terms.js';
import { loadMessageRules, wireMessageRules } from './message-rules.js';

const PAGE = 30;
const WATCH_MS = 2000;  // how often the log looks again while a message on it is on its way
const FILTERS = [['failed', 'Failed'], ['', 'All'], ['queued', 'Queued'], ['sent', 'Sent'], ['cancelled', 'Cancelled']];

let filter = null;  // the state shown; null until the next reading chooses
let shown = [];     // the messages on screen, newest first
let reading = 0;    // the number of the latest reading: older answers are dropped
let watchTimer = 0;

function logRow(message) {
  const ticket = message.order_id
    ? el('button', { type: 'button', class: 'link-button msg-ticket', onclick: () => openTicket(message.order_id) }, message.ticket_no || `#${message.order_id}`)
    : null;
  return el('li', { class: 'card msg-row', dataset: { id: message.id, state: message.state } },
    el('div', { class: 'msg-line' },
      stateBadge(message),
      ticket,
      el('strong', {}, KIND_NAMES[message.kind] || message.kind),
      el('span', { class: 'hint' }, channelText(message)),
      el('span', { class: 'hint msg-when' }, whenText(message))),
    el('p', { class: 'msg-text' }, message.text),
    message.last_error && message.state !== 'sent' ? el('p', { class: 'msg-error' }, message.last_error) : null,
    el('div', { class: 'row-actions' }, messageActions(message, () => readLog())));
}

function renderFilters(failedCount) {
  $('#msg-filters').replaceChildren(...FILTERS.map(([state, label]) => el('button', {
    type: 'button', class: 'chip', 'aria-pressed': String(state === filter), dataset: { state },
    onclick: () => { filter = state; readLog(); },
  }, label, state === 'failed' ? el('span', { class: 'n' }, ` ${failedCount}`) : null)));
}

function renderLog(more) {
  const empty = filter ? `No ${STATE_NAMES[filter].toLowerCase()} messages.` : 'No message has been sent or queued yet.';
  $('#msg-log').replaceChildren(...(shown.length ? shown.map(logRow) : [el('li', { class: 'empty' }, empty)]));
  $('#msg-more').hidden = !more;
}

async function readPage(beforeId) {
  const params = new URLSearchParams({ limit: String(PAGE) });
  if (filter) params.set('state', filter);
  if (beforeId) params.set('before_id', String(beforeId));
  return api(`/api/messages?${params}`);
}

// Reads the first page again (after a change of filter, a retry or cancel).
async function readLog() {
  const mine = ++reading;
  const error = $('#msg-log-error');
  try {
    const choosing = filter === null;
    if (choosing) filter = 'failed';
    let answer = await readPage(0);
    if (choosing && !(Number(answer.failed_count) > 0)) {
      filter = '';
      answer = await readPage(0);
    }
    if (mine !== reading) return;
    shown = answer.messages || [];
    error.hidden = true;
    renderFilters(Number(answer.failed_count) || 0);
    renderLog(shown.length === PAGE);
    watchPending();
  } catch (e) {
    if (mine !== reading) return;
    error.textContent = `Could not read the messages: ${e.message}`;
    error.hidden = false;
  }
}

// While the first page shows a message on its way, it is read again soon
// (a retried message goes out within seconds). Older pages stay as read.
function watchPending() {
  clearTimeout(watchTimer);
  if (shown.length > PAGE || !shown.some(isPending)) return;
  watchTimer = setTimeout(() => { if (currentView() === 'messages' && document.visibilityState === 'visible') readLog(); }, WATCH_MS);
}

async function readOlder() {
  const button = $('#msg-more');
  const last = shown[shown.length - 1];
  if (!last || button.disabled) return;
  button.disabled = true;
  const mine = reading;
  try {
    const answer = await readPage(last.id);
    if (mine !== reading) return;
    const older = answer.messages || [];
    shown = shown.concat(older);
    renderLog(older.length === PAGE);
  } catch (e) {
    $('#msg-log-error').textContent = `Could not read the messages: ${e.message}`;
    $('#msg-log-error').hidden = false;
  } finally {
    button.disabled = false;
  }
}

// Come to afresh, the log opens on the failed messages again while there are any.
function show(changed) {
  if (changed) filter = null;
  readLog();
  loadMessageRules();
}

// The screen's own markup: constant, never built from data.
const MARKUP = `
  <div class="view-head">
    <h1 id="h-messages">Customer messages</h1>
    <button type="button" class="btn btn-ghost" id="msg-refresh" data-icon="refresh">Refresh</button>
  </div>
  <div id="msg-log-error" class="banner banner-error" role="alert" hidden></div>
  <section class="msg-log-part" aria-labelledby="h-msg-log">
    <h2 id="h-msg-log">Message log</h2>
    <div id="msg-filters" class="chips small" role="group" aria-label="Show"></div>
    <ul id="msg-log" class="msg-log" aria-live="polite"></ul>
    <button type="button" class="btn btn-ghost load-more" id="msg-more" hidden>Older messages</button>
  </section>
  <section class="card msg-rules-part" aria-labelledby="h-msg-rules">
    <h2 id="h-msg-rules">Automatic messages</h2>
    <form id="msg-rules" class="form msg-rules" novalidate autocomplete="off"></form>
  </section>
`;

function wireMessageLog() {
  const view = $('#view-messages');
  if (!view) return;
  view.innerHTML = MARKUP;
  for (const node of view.querySelectorAll('[data-icon]')) node.prepend(icon(node.dataset.icon));
  wireMessageRules();
  $('#msg-refresh').addEventListener('click', () => show(false));
  $('#msg-more').addEventListener('click', readOlder);
  addScreen('messages', { onShow: show });
}

wireMessageLog();
