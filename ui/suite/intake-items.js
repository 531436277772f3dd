// The garments of a ticket being taken in: the shop's services as buttons,
// found by typing, and one line per garment with its quantity, price,
// extras, description and condition notes, and the running total. The
// intake form around it (new-ticket.js) asks it for the lines to send.

import { $, $$, el, toast } from './dom.js';
import { money, quantity, readNumber, roundMoney } from './numbers.js';
import { shopDoc } from './shop-state.js';
import { CATEGORIES, UNIT_QTY_LABEL } from './shop-terms.js';

// The extras the counter adds most often, with a first amount; the amount
// typed last for each is kept on this workstation and offered next time.
export const COMMON_EXTRAS = [
  { name: 'Starch', amount: 50 },
  { name: 'Rush', amount: 200 },
  { name: 'Stain treatment', amount: 150 },
];
const EXTRA_AMOUNTS_KEY = 'zalefi.extraAmounts';
export const ITEM_TEXT_MAX = { description: 80, notes: 300 };
export const MAX_ITEMS = 100;

// ---- money of the lines, as the program counts it ---------------------------

const cents = (amount) => Math.round(roundMoney(amount) * 100);

// A line costs its quantity times its price, rounded to the cent, plus its
// extras; sums are taken in whole cents so that no float drift shows.
export function lineTotal({ qty, unitPrice, extras = [] }) {
  return (cents(qty * unitPrice) + extras.reduce((n, e) => n + cents(e.amount), 0)) / 100;
}

export function itemsTotal(items) {
  return items.reduce((n, item) => n + cents(lineTotal(item)), 0) / 100;
}

// ---- finding a service by what is typed ---------------------------------------

// "3 shirt" or "3x shirt" asks for three at once.
export function readFindText(text) {
  const m = /^\s*(\d+(?:[.,]\d+)?)\s*[x×*]?\s+(\S.*)$/i.exec(text);
  if (!m) return { qty: null, words: text.trim() };
  return { qty: Number(m[1].replace(',', '.')), words: m[2].trim() };
}

// Services whose name or category holds every typed word; names starting
// with the first word come first.
export function matchServices(services, words) {
  const terms = words.toLowerCase().split(/\s+/).filter(Boolean);
  if (!terms.length) return services;
  const found = services.filter((s) => {
    const text = `${s.name} ${s.category}`.toLowerCase();
    return terms.every((t) => text.includes(t));
  });
  const starts = (s) => (s.name.toLowerCase().startsWith(terms[0]) ? 0 : 1);
  return found.map((s, i) => [s, i]).sort((a, b) => starts(a[0]) - starts(b[0]) || a[1] - b[1]).map(([s]) => s);
}

function rememberedAmounts() {
  try { return JSON.parse(localStorage.getItem(EXTRA_AMOUNTS_KEY) || '{}') || {}; } catch { return {}; }
}

function rememberAmount(name, amount) {
  try {
    const all = rememberedAmounts();
    all[name] = amount;
    localStorage.setItem(EXTRA_AMOUNTS_KEY, JSON.stringify(all));
  } catch { /* a private window: the first amount is offered again */ }
}

function offeredAmount(name) {
  const kept = rememberedAmounts()[name];
  if (typeof kept === 'number' && kept >= 0) return kept;
  const known = COMMON_EXTRAS.find((e) => e.name === name);
  return known ? known.amount : 0;
}

// The intake form's buttons stick to the bottom of the window: what grows
// under them (a line just added, the garment box below it) is scrolled up.
function keepClearOfStickyBar(node) {
  const bar = node.closest('form') && $('.form-actions', node.closest('form'));
  if (!bar) return;
  if (node.getBoundingClientRect().bottom > bar.getBoundingClientRect().top - 8) node.scrollIntoView({ block: 'center' });
  else node.scrollIntoView({ block: 'nearest' });
}

function activeServices() {
  const all = shopDoc() ? shopDoc().services.filter((s) => s.active) : [];
  const rank = (s) => { const i = CATEGORIES.indexOf(s.category); return i < 0 ? CATEGORIES.length : i; };
  return all.map((s, i) => [s, i]).sort((a, b) => rank(a[0]) - rank(b[0]) || a[1] - b[1]).map(([s]) => s);
}

// ---- the editor -----------------------------------------------------------------

// root: the element the editor draws into. onChange() is called after any
// change of the lines (added, removed, an amount typed). takeSingleLine()
// hands over the service already chosen in the form's single service line
// ({ service, qty, price } or null), which becomes the first garment.
export function createItemsEditor(root, { onChange = () => {}, takeSingleLine = () => null } = {}) {
  const lines = [];      // { key, service, node, extras: Map(name -> amount input) }
  let nextKey = 1;
  let highlighted = 0;   // index into the matches shown
  let matches = [];

  root.replaceChildren(
    el('ol', { class: 'item-lines', id: 'o-items', 'aria-label': 'Garments on this ticket' }),
    el('div', { class: 'find-row' },
      el('label', { class: 'field find-service' },
        el('span', {}, 'Add a garment'),
        el('input', {
          id: 'o-find', type: 'search', role: 'combobox', 'aria-controls': 'o-catalogue', 'aria-expanded': 'true',
          'aria-autocomplete': 'list', autocomplete: 'off', enterkeyhint: 'enter', maxlength: 80,
          placeholder: 'Type a service: shirt, 3 trouser…', 'aria-describedby': 'o-find-hint',
        }),
        el('small', { class: 'hint', id: 'o-find-hint' },
          'Enter adds it · ↑ ↓ choose · box empty: + − change the last line, Del removes it, Enter creates the ticket'))),
    el('div', { class: 'catalogue', id: 'o-catalogue', role: 'listbox', 'aria-label': 'Services' }),
  );
  const list = $('#o-items', root);
  const find = $('#o-find', root);
  const catalogue = $('#o-catalogue', root);

  function drawCatalogue() {
    const { words } = readFindText(find.value);
    const services = activeServices();
    matches = matchServices(services, words);
    highlighted = Math.min(highlighted, Math.max(0, matches.length - 1));
    const buttons = matches.map((s, i) => el('button', {
      type: 'button', class: 'svc-btn', role: 'option', tabindex: '-1', id: `o-svc-${s.id}`,
      'aria-selected': String(i === highlighted && Boolean(words)), 'data-service': s.id,
      // A mouse goes on with the keyboard; a finger on a phone does not
      // want the keyboard to pop up after each garment.
      onclick: () => { addLine(s); if (window.matchMedia('(pointer: fine)').matches) find.focus(); },
    }, el('span', { class: 'svc-name' }, s.name), el('span', { class: 'svc-price' }, `${money(s.unit_price)} / ${s.unit}`)));
    if (!services.length) buttons.push(el('p', { class: 'hint' }, 'No services yet: add them under Services, or describe one in the single line below.'));
    else if (!matches.length) buttons.push(el('p', { class: 'hint', role: 'status' }, `No service matches "${words}".`));
    catalogue.replaceChildren(...buttons);
    const chosen = words && matches[highlighted];
    if (chosen) find.setAttribute('aria-activedescendant', `o-svc-${chosen.id}`);
    else find.removeAttribute('aria-activedescendant');
    // The chosen button is scrolled into the catalogue's own box, never the
    // page (a redraw after the poll must not move the page).
    const shown = chosen && document.activeElement === find && $(`#o-svc-${chosen.id}`, catalogue);
    if (shown) {
      const top = shown.offsetTop;  // the catalogue is the offset parent
      if (top < catalogue.scrollTop) catalogue.scrollTop = top;
      else if (top + shown.offsetHeight > catalogue.scrollTop + catalogue.clientHeight) catalogue.scrollTop = top + shown.offsetHeight - catalogue.clientHeight;
    }
  }

  function changed() {
    root.classList.toggle('has-items', lines.length > 0);
    lines.forEach((line, i) => {
      $('.item-no', line.node).textContent = String(i + 1);
      $('.item-total', line.node).textContent = lineTotalText(line);
    });
    onChange();
  }

  function lineTotalText(line) {
    const item = readLine(line);
    return item.error ? '—' : money(lineTotal(item));
  }

  function stepQty(line, by) {
    const input = $('input[name="item_qty"]', line.node);
    const n = readNumber(input.value);
    const next = Math.max(1, Math.round(((n.value ?? 0) + by) * 100) / 100);
    input.value = quantity(next).replace(/,/g, '');
    clearLineError(line);
    changed();
  }

  function extraChip(line, extra) {
    const amount = el('input', {
      name: 'extra_amount', inputmode: 'decimal', maxlength: 16, class: 'extra-amount', hidden: true,
      'aria-label': `${extra.name} amount`, 'data-extra': extra.name,
    });
    const chip = el('button', {
      type: 'button', class: 'chip extra-chip', 'aria-pressed': 'false', 'data-extra': extra.name,
      onclick: () => {
        const on = chip.getAttribute('aria-pressed') !== 'true';
        chip.setAttribute('aria-pressed', String(on));
        amount.hidden = !on;
        if (on) { amount.value = String(offeredAmount(extra.name)); amount.focus(); amount.select(); }
        changed();
      },
    }, extra.name);
    amount.addEventListener('input', () => { clearLineError(line); changed(); });
    amount.addEventListener('change', () => {
      const n = readNumber(amount.value);
      if (n.value >= 0) rememberAmount(extra.name, n.value);
    });
    line.extras.set(extra.name, { chip, amount });
    return el('span', { class: 'extra' }, chip, amount);
  }

  function buildLine(service, qty, unitPrice = service.unit_price) {
    const line = { key: nextKey++, service, extras: new Map(), node: null };
    const qtyInput = el('input', {
      name: 'item_qty', inputmode: 'decimal', maxlength: 16, value: quantity(qty).replace(/,/g, ''),
      'aria-label': `${UNIT_QTY_LABEL[service.unit] || 'Quantity'} of ${service.name}`,
    });
    const price = el('input', {
      name: 'item_price', inputmode: 'decimal', maxlength: 16, value: String(unitPrice),
      'aria-label': `Unit price of ${service.name}`,
    });
    const details = el('div', { class: 'item-details row-2', hidden: true },
      el('label', { class: 'field' }, el('span', {}, 'Description'),
        el('input', { name: 'item_description', maxlength: ITEM_TEXT_MAX.description, placeholder: 'Colour, brand, fabric' })),
      el('label', { class: 'field' }, el('span', {}, 'Condition notes'),
        el('input', { name: 'item_notes', maxlength: ITEM_TEXT_MAX.notes, placeholder: 'Stains, damage, missing buttons' })));
    const detailsButton = el('button', {
      type: 'button', class: 'btn btn-ghost btn-sm', 'aria-expanded': 'false', 'data-action': 'details',
      onclick: () => {
        const open = details.hidden;
        details.hidden = !open;
        detailsButton.setAttribute('aria-expanded', String(open));
        if (open) $('input', details).focus();
      },
    }, 'Description & notes');
    line.node = el('li', { class: 'item-line', 'data-line': line.key },
      el('div', { class: 'item-head' },
        el('span', { class: 'item-no', 'aria-hidden': 'true' }),
        el('strong', { class: 'item-name' }, service.name),
        el('span', { class: 'hint' }, service.category),
        el('output', { class: 'item-total', 'aria-live': 'off' })),
      el('div', { class: 'item-controls' },
        el('span', { class: 'qty-price' },
          el('button', { type: 'button', class: 'btn btn-ghost icon-only step', tabindex: '-1', 'aria-label': 'One fewer', onclick: () => stepQty(line, -1) }, '−'),
          qtyInput,
          el('button', { type: 'button', class: 'btn btn-ghost icon-only step', tabindex: '-1', 'aria-label': 'One more', onclick: () => stepQty(line, 1) }, '+'),
          el('span', { class: 'unit' }, service.unit === 'Kg' ? 'kg ×' : '×'),
          price),
        el('span', { class: 'extras', role: 'group', 'aria-label': 'Extras' }, COMMON_EXTRAS.map((x) => extraChip(line, x))),
        el('span', { class: 'item-more' },
          detailsButton,
          el('button', {
            type: 'button', class: 'btn btn-ghost btn-sm', icon: 'close', 'data-action': 'remove',
            'aria-label': `Remove ${service.name}`, onclick: () => removeLine(line, { focusNext: true }),
          }, 'Remove'))),
      details,
      el('small', { class: 'err item-err', role: 'alert' }));
    qtyInput.addEventListener('keydown', (e) => {
      if (e.key === 'ArrowUp' || e.key === 'ArrowDown') { e.preventDefault(); stepQty(line, e.key === 'ArrowUp' ? 1 : -1); }
    });
    for (const input of [qtyInput, price]) input.addEventListener('input', () => { clearLineError(line); changed(); });
    // Esc in a line goes back to the box that adds the next garment.
    line.node.addEventListener('keydown', (e) => {
      if (e.key !== 'Escape') return;
      e.preventDefault();
      e.stopPropagation();
      find.focus();
    });
    return line;
  }

  function addLine(service, qty = 1) {
    if (lines.length >= MAX_ITEMS) {
      toast(`A ticket takes at most ${MAX_ITEMS} garments: start a second ticket for the rest.`, true);
      return;
    }
    const chosen = lines.length ? null : takeSingleLine();
    if (chosen) {
      const first = buildLine(chosen.service, chosen.qty > 0 ? chosen.qty : 1, chosen.price ?? chosen.service.unit_price);
      lines.push(first);
      list.append(first.node);
    }
    const line = buildLine(service, qty > 0 ? qty : 1);
    lines.push(line);
    list.append(line.node);
    changed();
    requestAnimationFrame(() => keepClearOfStickyBar(document.activeElement === find ? find : line.node));
  }

  function removeLine(line, { focusNext = false } = {}) {
    const i = lines.indexOf(line);
    if (i < 0) return;
    lines.splice(i, 1);
    line.node.remove();
    changed();
    if (focusNext) (lines[i] ? $('input[name="item_qty"]', lines[i].node) : find).focus();
  }

  function clearLineError(line) {
    const err = $('.item-err', line.node);
    err.textContent = '';
    line.node.classList.remove('invalid');
    for (const input of $$('[aria-invalid]', line.node)) input.removeAttribute('aria-invalid');
  }

  // The line as numbers, or { error, input } naming what is wrong.
  function readLine(line) {
    const q = readNumber($('input[name="item_qty"]', line.node).value);
    const p = readNumber($('input[name="item_price"]', line.node).value);
    if (q.invalid || !(q.value > 0)) return { error: 'Enter the quantity as a number above zero.', input: $('input[name="item_qty"]', line.node) };
    if (p.invalid || (p.value ?? 0) < 0) return { error: 'Enter the price as a number.', input: $('input[name="item_price"]', line.node) };
    const extras = [];
    for (const [name, { chip, amount }] of line.extras) {
      if (chip.getAttribute('aria-pressed') !== 'true') continue;
      const a = readNumber(amount.value);
      if (a.invalid || (a.value ?? 0) < 0) return { error: `Enter the ${name.toLowerCase()} amount as a number.`, input: amount };
      extras.push({ name, amount: roundMoney(a.value ?? 0) });
    }
    return {
      serviceId: line.service.id,
      serviceName: line.service.name,
      category: line.service.category,
      qty: q.value,
      unitPrice: roundMoney(p.value ?? 0),
      extras,
      description: $('input[name="item_description"]', line.node).value.trim(),
      notes: $('input[name="item_notes"]', line.node).value.trim(),
    };
  }

  function showLineError(line, message, input) {
    $('.item-err', line.node).textContent = message;
    line.node.classList.add('invalid');
    if (input) { input.setAttribute('aria-invalid', 'true'); input.focus(); input.select?.(); }
  }

  function addFromFindBox() {
    const { qty } = readFindText(find.value);
    const service = matches[highlighted];
    if (!service) return;
    addLine(service, qty || 1);
    find.value = '';
    highlighted = 0;
    drawCatalogue();
  }

  find.addEventListener('input', () => { highlighted = 0; drawCatalogue(); });
  find.addEventListener('keydown', (e) => {
    if (e.isComposing || e.ctrlKey || e.metaKey || e.altKey) return;
    const typed = find.value.trim() !== '';
    const last = lines[lines.length - 1];
    if (typed) {
      if (e.key === 'Enter') { e.preventDefault(); addFromFindBox(); }
      else if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
        e.preventDefault();
        if (matches.length) highlighted = (highlighted + (e.key === 'ArrowDown' ? 1 : matches.length - 1)) % matches.length;
        drawCatalogue();
      }
      return;
    }
    // An empty box: Enter goes on to create the ticket, as in every box of the form.
    if (!last) return;
    if (e.key === '+' || e.key === '-' || e.key === '−') { e.preventDefault(); stepQty(last, e.key === '+' ? 1 : -1); }
    else if (e.key === 'Delete') { e.preventDefault(); removeLine(last); }
    else if (e.key === 'ArrowUp') { e.preventDefault(); $('input[name="item_qty"]', last.node).focus(); }
  });

  drawCatalogue();

  return {
    findBox: find,
    hasLines: () => lines.length > 0,
    count: () => lines.length,
    // Redrawn when the shop's services change.
    refreshCatalogue: drawCatalogue,
    // The total of the lines, or null while one of them holds no number.
    total() {
      const items = lines.map(readLine);
      return items.some((i) => i.error) ? null : itemsTotal(items);
    },
    // The lines to send, or null after marking the first line that is wrong.
    read() {
      const items = [];
      for (const line of lines) {
        const item = readLine(line);
        if (item.error) { showLineError(line, item.error, item.input); return null; }
        items.push(item);
      }
      return items;
    },
    // One garment with nothing but its service, quantity and price: the
    // ticket can stay a one-line ticket.
    isPlainSingleLine(items) {
      return items.length === 1 && !items[0].extras.length && !items[0].description && !items[0].notes;
    },
    // The service of the line that takes longest, for the due date.
    slowestService() {
      let slowest = null;
      for (const { service } of lines) if (!slowest || service.turnaround_hrs > slowest.turnaround_hrs) slowest = service;
      return slowest;
    },
    somethingTyped: () => lines.length > 0 || find.value.trim() !== '',
    clear() {
      for (const line of [...lines]) line.node.remove();
      lines.length = 0;
      find.value = '';
      highlighted = 0;
      drawCatalogue();
      changed();
    },
    // The garments of a ticket taken again (a re-issue), each line as it was.
    fill(items) {
      this.clear();
      for (const item of items) {
        const service = activeServices().find((s) => s.id === item.service_id) || {
          id: item.service_id, name: item.service_name, category: item.category, unit: '', unit_price: item.unit_price, turnaround_hrs: 0,
        };
        const line = buildLine(service, item.qty, item.unit_price);
        for (const extra of item.extras || []) {
          const shown = line.extras.get(extra.name);
          if (!shown) continue;
          shown.chip.setAttribute('aria-pressed', 'true');
          shown.amount.hidden = false;
          shown.amount.value = String(extra.amount);
        }
        $('input[name="item_description"]', line.node).value = item.description || '';
        $('input[name="item_notes"]', line.node).value = item.notes || '';
        if (item.description || item.notes) $('.item-details', line.node).hidden = false;
        lines.push(line);
        list.append(line.node);
      }
      changed();
    },
  };
}
