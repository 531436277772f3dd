// The scan station: a target is chosen (a working stage or a rack), then
// garment after garment is scanned. Each scan moves that garment (a ticket
// number moves the whole ticket), shows its ticket and how many of the
// ticket's garments have reached the target, and says plainly, in colour,
// words and sound, when a tag is unknown or its ticket already collected.
// The scan box keeps the keys: a keyboard-wedge scanner types the code and
// Enter, and a phone is used with one thumb.

import { $, el } from './dom.js';
import { api } from './api-client.js';
import { money } from './numbers.js';
import { refresh } from './shop-state.js';
import { stageBadge } from './shop-terms.js';
import { addScreen, currentView } from './navigation.js';
import { replaceOrder } from './tickets.js';
import { arrivedAt, findByCode } from './garment-codes.js';

const TARGETS = ['Washing', 'Ironing', 'Tailoring', 'Ready'];
const RACK = 'rack';
const TARGET_KEY = 'zalefi.scanTarget';
const LOG_LENGTH = 30;
const REFRESH_PAUSE_MS = 1500;

let target = '';           // a stage of TARGETS, RACK, or '' before a choice
let scans = Promise.resolve();  // scans are handled one after another, in the order scanned
let refreshTimer = 0;
let sound = null;          // the AudioContext, made at the first scan

const scanBox = () => $('#scan-code');

function chooseTarget(value, { focus = true } = {}) {
  target = TARGETS.includes(value) || value === RACK ? value : '';
  try { localStorage.setItem(TARGET_KEY, target); } catch { /* kept for this visit only */ }
  for (const chip of document.querySelectorAll('#scan-targets .chip')) {
    chip.setAttribute('aria-pressed', String(chip.dataset.target === target));
  }
  $('#scan-rack-row').hidden = target !== RACK;
  $('#scan-code').placeholder = target ? `Scan to move to ${targetName()}` : 'Choose where garments go first';
  if (!focus) return;
  if (target === RACK && !$('#scan-rack').value.trim()) $('#scan-rack').focus();
  else scanBox().focus();
}

function targetName() {
  if (target === RACK) return $('#scan-rack').value.trim() ? `rack ${$('#scan-rack').value.trim()}` : 'a rack';
  return target;
}

// A short tone: one high for a move, two low for a refusal. Sound is a
// help, never the only signal; a browser that allows none stays silent.
function beep(good) {
  try {
    sound = sound || new (window.AudioContext || window.webkitAudioContext)();
    const start = sound.currentTime;
    const tones = good ? [[880, 0, 0.09]] : [[196, 0, 0.14], [196, 0.2, 0.14]];
    for (const [hz, at, length] of tones) {
      const tone = sound.createOscillator();
      const volume = sound.createGain();
      tone.type = good ? 'sine' : 'square';
      tone.frequency.value = hz;
      volume.gain.value = 0.08;
      tone.connect(volume).connect(sound.destination);
      tone.start(start + at);
      tone.stop(start + at + length);
    }
  } catch { /* no sound here: the colour and the words tell */ }
}

// signal: 'moved', 'unknown', 'collected' or 'refused'.
function showResult(code, signal, verdict, details) {
  const good = signal === 'moved';
  const box = $('#scan-result');
  box.className = `scan-result ${good ? 'good' : 'bad'}`;
  box.dataset.signal = signal;
  box.replaceChildren(
    el('p', { class: 'verdict' }, el('span', { class: 'verdict-mark', 'aria-hidden': 'true' }, good ? '✓' : '✕'), verdict),
    ...details);
  const log = $('#scan-log');
  log.prepend(el('li', { class: good ? '' : 'bad', 'data-signal': signal },
    el('span', { class: 'code' }, code), el('span', {}, verdict)));
  while (log.children.length > LOG_LENGTH) log.lastChild.remove();
  beep(good);
}

function ticketLine(order, item) {
  return [
    el('p', {}, el('strong', {}, order.ticket_no), ` · ${order.customer_name} `, stageBadge(order.status)),
    item ? el('p', { class: 'hint' }, `${item.tag_code}: ${item.service_name}${item.description ? ` · ${item.description}` : ''}`) : null,
  ].filter(Boolean);
}

function arrivedLine(order, stage) {
  const { arrived, all } = arrivedAt(order, stage);
  return el('p', { class: 'arrived', 'data-arrived': `${arrived}/${all}` },
    `${arrived} of ${all} garment${all === 1 ? '' : 's'} at ${stage}${arrived === all ? ': the whole ticket' : ''}`);
}

async function move(found) {
  const { order, item } = found;
  if (target === RACK) {
    const rack = $('#scan-rack').value.trim();
    return api('/api/order-status', { order_id: order.id, status: order.status, hanger_bin: rack });
  }
  if (item) return api('/api/item-stage', { tag: item.tag_code, status: target });
  return api('/api/order-status', { order_id: order.id, status: target, hanger_bin: '' });
}

async function handleScan(code) {
  if (!target) {
    showResult(code, 'refused', 'Choose where the garments go first', [el('p', {}, 'Tap a stage or Rack below, then scan again.')]);
    return;
  }
  if (target === RACK && !$('#scan-rack').value.trim()) {
    showResult(code, 'refused', 'Type the rack first', [el('p', {}, 'Name the rack or bin the garments go to, then scan again.')]);
    $('#scan-rack').focus();
    return;
  }
  let found;
  try {
    found = await findByCode(code);
  } catch (e) {
    showResult(code, 'refused', 'Not checked', [el('p', {}, e.message)]);
    return;
  }
  if (!found) {
    showResult(code, 'unknown', 'Unknown tag', [el('p', {}, `No garment or ticket has the code ${code}. Put this garment aside and check its tag.`)]);
    return;
  }
  if (found.order.status === 'Collected') {
    showResult(code, 'collected', 'Already collected',
      [...ticketLine(found.order, found.item), el('p', {}, `This ticket was handed over (${found.order.updated_at}). Put the garment aside and tell the manager.`)]);
    return;
  }
  let answer;
  try {
    answer = await move(found);
  } catch (e) {
    if (e.status === 404) showResult(code, 'unknown', 'Unknown tag', [el('p', {}, e.message)]);
    else showResult(code, 'refused', 'Not moved', [...ticketLine(found.order, found.item), el('p', {}, e.message)]);
    return;
  }
  const order = answer.order;
  replaceOrder(order);
  const item = found.item && (order.items || []).find((i) => i.tag_code === found.item.tag_code);
  if (target === RACK) {
    showResult(code, 'moved', `On rack ${order.hanger_bin}`, ticketLine(order, item));
  } else {
    showResult(code, 'moved', item ? `Garment at ${target}` : `Ticket at ${target}`, [
      ...ticketLine(order, item),
      arrivedLine(order, target),
      answer.ticket_moved ? el('p', {}, `The ticket moved to ${order.status}.`) : null,
      order.status === 'Ready' && order.balance_amount > 0.004 ? el('p', { class: 'hint' }, `Owes ${money(order.balance_amount)} on collection.`) : null,
    ].filter(Boolean));
  }
  // The figures and lists follow once the scanning pauses.
  clearTimeout(refreshTimer);
  refreshTimer = setTimeout(refresh, REFRESH_PAUSE_MS);
}

function takeScan() {
  const box = scanBox();
  const code = box.value.trim();
  box.value = '';
  box.focus();
  if (!code) return;
  scans = scans.then(() => handleScan(code)).catch(() => {}).then(() => {
    if (currentView() === 'scan' && !document.activeElement.matches('#scan-rack')) scanBox().focus({ preventScroll: true });
  });
}

// Keys typed while the scan box lost the focus (a tap on the page, a chip)
// still reach it: a scanner types the next code at once, and the shell's
// own keys (N starts a ticket) must not see it.
function keepKeysInScanBox(e) {
  if (currentView() !== 'scan' || e.ctrlKey || e.metaKey || e.altKey) return;
  if (e.key.length !== 1 || e.target.closest('input, textarea, select, [contenteditable], dialog')) return;
  e.stopPropagation();
  scanBox().focus();
}

function wireScanStation() {
  $('#view-scan').innerHTML = MARKUP;
  $('#scan-targets').replaceChildren(...[...TARGETS, RACK].map((value) => el('button', {
    type: 'button', class: 'chip', 'data-target': value, 'aria-pressed': 'false',
    onclick: () => chooseTarget(value),
  }, value === RACK ? 'Rack' : value)));
  addScreen('scan', { onShow: () => setTimeout(() => scanBox().focus(), 0) });
  scanBox().addEventListener('keydown', (e) => {
    if (e.key !== 'Enter' || e.isComposing) return;
    e.preventDefault();
    takeScan();
  });
  $('#scan-rack').addEventListener('input', () => chooseTarget(RACK, { focus: false }));
  $('#scan-rack').addEventListener('keydown', (e) => {
    if (e.key === 'Enter') { e.preventDefault(); scanBox().focus(); }
  });
  window.addEventListener('keydown', keepKeysInScanBox, true);
  let saved = '';
  try { saved = localStorage.getItem(TARGET_KEY) || ''; } catch { /* none */ }
  chooseTarget(saved, { focus: false });
}

// The screen's own markup: constant, never built from data.
const MARKUP = `
  <div class="view-head">
    <h1 id="h-scan">Scan station</h1>
  </div>
  <div class="scan-station">
    <label class="field scan-input">
      <span>Scan a garment tag or a ticket number</span>
      <input id="scan-code" autocomplete="off" autocapitalize="characters" spellcheck="false" enterkeyhint="go" maxlength="60">
    </label>
    <fieldset class="scan-where">
      <legend class="hint">Move what is scanned to</legend>
      <div id="scan-targets" class="scan-targets" role="group" aria-label="Move to"></div>
      <div id="scan-rack-row" class="scan-rack" hidden>
        <label class="field"><span>Rack or bin</span><input id="scan-rack" maxlength="40" placeholder="e.g. B4" autocomplete="off"></label>
      </div>
    </fieldset>
    <div id="scan-result" class="scan-result" role="status" aria-live="assertive">
      <p>Choose where the garments go, then scan tag after tag.</p>
    </div>
    <h2>Scanned here</h2>
    <ol id="scan-log" class="scan-log" aria-label="Scanned here"></ol>
  </div>
`;

wireScanStation();
