// The new ticket screen: the intake form, the ticket just made, and today's
// intake.

import { $, $$, el, fillSelect, toast } from './dom.js';
import { api } from './api-client.js';
import { localDate, today } from './dates.js';
import { readDueDate, spelledDate } from './due-dates.js';
import { money, quantity, readNumber, roundMoney, splitPayment } from './numbers.js';
import { shopDoc, refresh } from './shop-state.js';
import { CATEGORIES, METHODS, UNIT_QTY_LABEL, voidBadge } from './shop-terms.js';
import { fetchOrders } from './ticket-source.js';
import { clearErrors, keepFocusedFieldInView, readAmounts, showError } from './forms.js';
import { showInFrame, ticketLinks } from './ticket-print.js';
import { addScreen, goTo, markListStale, route } from './navigation.js';
import { openTicket } from './ticket-sheet.js';
import { replaceOrder } from './tickets.js';
import { changeConfirmed, showAmountReading } from './money-checks.js';
import { createItemsEditor } from './intake-items.js';

let recent = [];          // the newest tickets, for today's intake
let dueTouched = false;   // the due date was typed, not suggested
// Where the next ticket goes instead of POST /api/order (a re-issue), or null:
// { path, carried: money already paid that the new ticket takes over,
//   body(body): what is sent, done(answer): the answer told as /api/order tells it }.
let submitTarget = null;
let garments = null;      // the garment lines (intake-items.js)

const orderForm = () => $('#order-form');

function activeServices() {
  return shopDoc().services.filter((s) => s.active);
}

export function renderOrderFormChoices() {
  const select = $('#o-service');
  const current = select.value;
  const groups = CATEGORIES.map((cat) => {
    const items = activeServices().filter((s) => s.category === cat);
    if (!items.length) return null;
    return el('optgroup', { label: cat }, items.map((s) =>
      el('option', { value: String(s.id) }, `${s.name} — ${money(s.unit_price)} / ${s.unit}`)));
  }).filter(Boolean);
  const others = activeServices().filter((s) => !CATEGORIES.includes(s.category));
  select.replaceChildren(
    el('option', { value: '' }, shopDoc().services.length ? 'Choose a service…' : 'No services yet: describe one below'),
    ...groups,
    ...others.map((s) => el('option', { value: String(s.id) }, `${s.name} — ${money(s.unit_price)}`)),
    el('option', { value: 'custom' }, 'Custom service (describe it)…'),
  );
  if (Array.from(select.options).some((o) => o.value === current)) select.value = current;
  else if (!activeServices().length) select.value = 'custom';
  if (!$('#o-category').options.length) fillSelect($('#o-category'), CATEGORIES);
  if (!$('#o-method').options.length) fillSelect($('#o-method'), METHODS);
  const names = new Set();
  for (const o of shopDoc().orders) if (names.size < 200) names.add(o.customer_name);
  $('#customer-names').replaceChildren(...Array.from(names).map((n) => el('option', { value: n })));
  garments.refreshCatalogue();
  onServiceChosen({ keepPrice: true });
  renderRecentIntake();
}

const RECENT_COUNT = 8;

async function loadRecentIntake() {
  try {
    recent = (await fetchOrders({ limit: RECENT_COUNT })).orders;
  } catch {
    markListStale('new');
    return;
  }
  renderRecentIntake();
}

function renderRecentIntake() {
  const todays = recent.filter((o) => (o.created_at || '').startsWith(today()));
  $('#recent-list').replaceChildren(...(todays.length ? todays.map((o) => el('li', {},
    el('button', { type: 'button', onclick: () => openTicket(o.id) }, `${o.ticket_no} · ${o.customer_name}`),
    voidBadge(o),
    el('span', { class: 'hint' }, `${quantity(o.qty)} × ${o.service_name} · ${money(o.total_amount)}`),
  )) : [el('li', { class: 'empty' }, 'No tickets taken in today yet.')]));
}

// A service chosen in the single line before the first garment is added
// becomes the first garment, with the quantity and price typed for it.
function takeSingleLine() {
  const service = chosenService();
  if (!service) return null;
  const qty = readNumber($('#o-qty').value);
  const price = readNumber($('#o-price').value);
  $('#o-service').value = '';
  $('#o-qty').value = '1';
  $('#o-price').value = '';
  return { service, qty: qty.value ?? 1, price: price.invalid ? undefined : price.value };
}

// With garment lines the single service line makes way for them.
function onGarmentsChanged() {
  const lines = garments.hasLines();
  $('#o-single').hidden = lines;
  $('#o-items-sum').hidden = !lines;
  $('#o-items-count').textContent = lines ? `${garments.count()} line${garments.count() === 1 ? '' : 's'}` : '';
  if (!dueTouched) suggestDueDate();
  updateTotal();
}

function chosenService() {
  const id = Number($('#o-service').value);
  return id ? shopDoc().services.find((s) => s.id === id) : null;
}

export function onServiceChosen({ keepPrice = false } = {}) {
  const value = $('#o-service').value;
  const service = chosenService();
  $('#custom-service').hidden = value !== 'custom';
  $('#o-qty-label').textContent = UNIT_QTY_LABEL[service ? service.unit : 'Piece'] || 'Quantity';
  if (service && !keepPrice) $('#o-price').value = String(service.unit_price);
  if (!dueTouched) suggestDueDate();
  updateTotal();
}

function suggestDueDate() {
  const service = garments.hasLines() ? garments.slowestService() : chosenService();
  const hours = service && service.turnaround_hrs > 0 ? service.turnaround_hrs : (shopDoc().settings.default_turnaround_hrs || 24);
  const due = localDate(new Date(Date.now() + hours * 3600000));
  $('#o-due').value = due;
  $('#o-due-hint').textContent = `${spelledDate(due)}: suggested from the ${hours} h turnaround${service ? ` of ${service.name}` : ''}.`;
}

// The due date is typed (2026-12-24, 24/12, tomorrow, sat); the day it reads
// as is spelled out beside it before anything is recorded.
function showTypedDueDate() {
  dueTouched = true;
  const typed = $('#o-due').value;
  const due = readDueDate(typed);
  $('#o-due-hint').textContent = due ? spelledDate(due) : (typed.trim() ? 'Not a date yet: try 24/12, tomorrow or sat.' : 'Left empty: the service\'s turnaround sets it.');
}

// Once the box is left, a date it reads as is written the program's way.
function settleTypedDueDate() {
  const due = readDueDate($('#o-due').value);
  if (due) $('#o-due').value = due;
}

// A returning customer picked from the suggestions brings the phone of their last ticket.
async function fillKnownPhone() {
  const phone = $('#o-phone');
  const typed = $('#o-customer').value.trim();
  if (phone.value.trim() || !typed) return;
  const name = typed.toLowerCase();
  const sameName = (o) => o.customer_name.toLowerCase() === name && o.customer_phone;
  let last = shopDoc().orders.find(sameName);
  if (!last) {
    try { last = (await fetchOrders({ q: typed, limit: 20 })).orders.find(sameName); } catch { /* no suggestion then */ }
  }
  if (last && !phone.value.trim() && $('#o-customer').value.trim() === typed) {
    phone.value = last.customer_phone;
    // Someone already in the box types the number anew: it replaces the
    // suggestion instead of joining it.
    if (document.activeElement === phone) phone.select();
  }
}

// The order's total as typed so far, or null while a field is not a number.
function typedTotal() {
  if (garments.hasLines()) return garments.total();
  const qty = readNumber($('#o-qty').value);
  const price = readNumber($('#o-price').value);
  if (qty.invalid || price.invalid) return null;
  return roundMoney((qty.value ?? 0) * (price.value ?? 0));
}

function updateTotal() {
  const total = typedTotal();
  $('#o-total').value = total === null ? '—' : money(total);
  $('#o-items-total').value = total === null ? '—' : money(total);
  const paid = readNumber($('#o-paid').value);
  const hint = $('#o-balance');
  hint.classList.remove('change-due');
  hint.textContent = '';
  if (total === null || !(total > 0) || paid.invalid) return;
  const carried = submitTarget ? submitTarget.carried : 0;
  const split = splitPayment(Math.max(0, paid.value ?? 0), Math.max(0, total - carried));
  if (split.change > 0) {
    hint.textContent = `Change due: ${money(split.change)}`;
    hint.classList.add('change-due');
  } else {
    hint.textContent = `Balance on collection: ${money(split.left)}`;
  }
}

function orderErrorField(message) {
  const custom = $('#o-service').value === 'custom';
  const fields = {
    'Customer name is required.': 'customer_name',
    'Quantity / weight must be greater than zero.': 'qty',
    'Please choose a service or enter a custom service description.': custom ? 'service_name' : 'service_id',
    'Order total must be greater than zero.': 'unit_price',
  };
  return fields[message];
}

async function submitOrder(event) {
  event.preventDefault();
  const form = orderForm();
  const button = $('#o-submit');
  if (button.disabled) return;
  clearErrors(form);
  const lines = garments.hasLines() ? garments.read() : [];
  if (!lines) return;
  const amounts = readAmounts(form, {
    ...(lines.length ? {} : {
      qty: { notNumber: 'Enter the quantity as a number.', negative: 'Quantity / weight must be greater than zero.', empty: 0 },
      unit_price: { notNumber: 'Enter the price as a number.', negative: 'Unit price cannot be negative.', empty: 0 },
    }),
    paid_amount: { notNumber: 'Enter the deposit as a number.', negative: 'The deposit cannot be negative.', empty: 0 },
  });
  if (!amounts) return;
  const dueTyped = form.elements.due_date.value.trim();
  const due = readDueDate(dueTyped);
  if (dueTyped && !due) {
    showError(form, 'Enter the due date as a date, for example 24/12, 2026-12-24, tomorrow or sat.', 'due_date');
    return;
  }
  const custom = $('#o-service').value === 'custom';
  const service = chosenService();
  // Only what the ticket costs is recorded as paid; the rest goes back as change.
  const total = typedTotal();
  const owing = total - (submitTarget ? submitTarget.carried : 0);
  const split = owing > 0 ? splitPayment(amounts.paid_amount, owing) : { paid: amounts.paid_amount, change: 0 };
  if (!changeConfirmed(split.change)) {
    form.elements.paid_amount.focus();
    form.elements.paid_amount.select();
    return;
  }
  const body = {
    customer_name: form.elements.customer_name.value,
    customer_phone: form.elements.customer_phone.value,
    service_id: service ? service.id : 0,
    service_name: custom ? form.elements.service_name.value : '',
    category: custom ? form.elements.category.value : (service ? service.category : 'Laundry'),
    qty: amounts.qty,
    unit_price: amounts.unit_price,
    paid_amount: split.paid,
    payment_method: form.elements.payment_method.value,
    mpesa_ref: form.elements.mpesa_ref.value,
    garment_notes: form.elements.garment_notes.value,
    hanger_bin: form.elements.hanger_bin.value,
    due_date: due || '',
    ...serviceMembers(lines),
  };
  button.disabled = true;
  const target = submitTarget;
  try {
    const answer = target ? target.done(await api(target.path, target.body(body))) : await api('/api/order', body);
    replaceOrder(answer.order);
    showOrderResult(answer);
    resetOrderForm();
    toast(split.change > 0 ? `Ticket ${answer.ticket_no} created · give ${money(split.change)} change` : `Ticket ${answer.ticket_no} created`);
    refresh();
  } catch (e) {
    // A refused garment line is named in the message, above the form.
    showError(form, e.message, lines.length ? undefined : orderErrorField(e.message));
  } finally {
    button.disabled = false;
  }
}

// Another screen starts a ticket from one it already has (a re-issue): the
// form is filled from that ticket, and the ticket goes to target instead of
// being taken as a new one (see submitTarget; null goes back to that).
export function startTicketFrom(order, target) {
  submitTarget = target;
  const f = orderForm().elements;
  clearErrors(orderForm());
  const service = activeServices().find((s) => s.id === order.service_id);
  f.service_id.value = service ? String(service.id) : 'custom';
  f.service_name.value = service ? '' : order.service_name;
  f.category.value = order.category;
  f.qty.value = String(order.qty);
  f.unit_price.value = String(order.unit_price);
  f.paid_amount.value = '';
  for (const name of ['customer_name', 'customer_phone', 'hanger_bin', 'garment_notes', 'due_date']) f[name].value = order[name] || '';
  if (order.payment_method) f.payment_method.value = order.payment_method;
  dueTouched = Boolean(order.due_date);
  onServiceChosen({ keepPrice: true });
  if (order.items?.length) garments.fill(order.items);
  showTypedDueDate();
  startNextTicket();
}

export function endTicketFrom() {
  submitTarget = null;
  updateTotal();
}

// What the ticket is for: garment lines as items, except that one plain line
// stays a one-line ticket, as taken before items existed.
function serviceMembers(lines) {
  if (!lines.length) return {};
  if (garments.isPlainSingleLine(lines)) {
    const [line] = lines;
    return { service_id: line.serviceId, service_name: '', category: line.category, qty: line.qty, unit_price: line.unitPrice };
  }
  return { items: lines };
}

// The form is shown and the name box takes the keys at once, before the
// address change is told to the page: what is typed right after N lands in
// the name instead of on the page.
export function startNextTicket() {
  $('#order-result').hidden = true;
  $('#recent-intake').hidden = false;
  goTo('new');
  route();
  $('#o-customer').focus();
}

function resetOrderForm() {
  const form = orderForm();
  const method = form.elements.payment_method.value;
  form.reset();
  form.elements.payment_method.value = method;
  dueTouched = false;
  clearErrors(form);
  garments.clear();
  onServiceChosen();
}

function showOrderResult(answer) {
  $('#order-result').hidden = false;
  $('#recent-intake').hidden = true;
  $('#r-ticket-no').textContent = answer.ticket_no;
  $('#r-print').replaceChildren(...ticketLinks(answer.id, answer.ticket_no),
    el('button', { type: 'button', class: 'btn btn-ghost btn-sm', icon: 'ticket', onclick: () => openTicket(answer.id) }, 'Open in tickets'));
  showInFrame($('#r-frame'), answer.receipt_fragment || '');
  $('#r-text').textContent = answer.receipt_escpos || '';
  if (window.matchMedia('(max-width: 999px)').matches) $('#order-result').scrollIntoView({ behavior: 'smooth' });
  $('#r-print a').focus({ preventScroll: true });
}

// What staff type into the intake form, apart from what the screen fills in
// itself (a service's price, the suggested due date, the quantity 1).
function somethingTyped(form) {
  const f = form.elements;
  const typedBoxes = ['customer_name', 'customer_phone', 'service_name', 'paid_amount', 'mpesa_ref', 'hanger_bin', 'garment_notes'];
  const service = chosenService();
  const priceTyped = f.unit_price.value.trim() !== (service ? String(service.unit_price) : '');
  return typedBoxes.some((name) => f[name].value.trim()) || priceTyped || f.qty.value.trim() !== '1' || dueTouched ||
    garments.somethingTyped();
}

// Clear throws away a ticket being typed only once staff say so.
function askBeforeClearing(form) {
  $('button[type=reset]', form).addEventListener('click', (e) => {
    if (somethingTyped(form) && !confirm('Clear this ticket? Everything typed into the form will be lost.')) e.preventDefault();
  });
}

export function wireNewTicket() {
  $('#view-new').innerHTML = MARKUP;
  garments = createItemsEditor($('#o-garments'), { onChange: onGarmentsChanged, takeSingleLine });
  addScreen('new', {
    onShow: (changed) => { if (changed) setTimeout(() => $('#o-customer').focus(), 0); },
    loadList: loadRecentIntake,
  });
  const form = orderForm();
  form.addEventListener('submit', submitOrder);
  form.addEventListener('reset', () => setTimeout(() => { dueTouched = false; clearErrors(form); garments.clear(); onServiceChosen(); }, 0));
  $('#o-service').addEventListener('change', () => onServiceChosen());
  $('#o-customer').addEventListener('change', fillKnownPhone);
  for (const id of ['#o-qty', '#o-price', '#o-paid']) $(id).addEventListener('input', updateTotal);
  const showPaidReading = showAmountReading($('#o-paid'), $('#o-paid-read'));
  form.addEventListener('reset', () => setTimeout(showPaidReading, 0));
  $('#o-due').addEventListener('input', showTypedDueDate);
  $('#o-due').addEventListener('change', settleTypedDueDate);
  keepFocusedFieldInView(form);
  askBeforeClearing(form);
  $('#o-notes').addEventListener('keydown', (e) => {
    if (e.key === 'Enter' && (e.ctrlKey || e.metaKey)) { e.preventDefault(); form.requestSubmit(); }
  });
  // Enter on a select submits too, as it does on every text box of the form.
  for (const s of $$('select', form)) {
    s.addEventListener('keydown', (e) => { if (e.key === 'Enter') { e.preventDefault(); form.requestSubmit(); } });
  }
  $('#r-new').addEventListener('click', startNextTicket);
  // A name is rarely all a ticket needs: Enter there goes on to the phone.
  $('#o-customer').addEventListener('keydown', (e) => {
    if (e.key !== 'Enter' || e.isComposing) return;
    e.preventDefault();
    // As Tab does: a phone already there (a returning customer's) is
    // selected, so the number typed next replaces it.
    $('#o-phone').focus();
    $('#o-phone').select();
  });
  // Esc leaves a box of the intake form, so that N can start the next ticket.
  form.addEventListener('keydown', (e) => {
    if (e.key === 'Escape' && e.target.matches('input, textarea, select')) {
      e.target.blur();
      $('#o-submit').focus({ preventScroll: true });
    }
  });
}

// The screen's own markup: constant, never built from data.
const MARKUP = `
  <div class="view-head">
    <h1 id="h-new">New garment ticket</h1>
  </div>
  <div class="new-layout">
    <form id="order-form" class="card form" novalidate autocomplete="off">
      <div id="order-form-error" class="form-error" role="alert" hidden></div>
      <fieldset>
        <legend>Customer</legend>
        <div class="row-2">
          <label class="field">
            <span>Customer name <em class="req">required</em></span>
            <input name="customer_name" id="o-customer" required list="customer-names" enterkeyhint="next" maxlength="80">
            <small class="err" data-for="customer_name"></small>
          </label>
          <label class="field">
            <span>Phone</span>
            <input name="customer_phone" id="o-phone" type="tel" inputmode="tel" placeholder="07xx xxx xxx" maxlength="24">
            <small class="err" data-for="customer_phone"></small>
          </label>
        </div>
        <datalist id="customer-names"></datalist>
      </fieldset>
      <fieldset>
        <legend>Service</legend>
        <div id="o-garments" class="garments"></div>
        <div id="o-single">
        <label class="field">
          <span>Service</span>
          <select name="service_id" id="o-service"></select>
          <small class="err" data-for="service_id"></small>
        </label>
        <div class="row-2" id="custom-service" hidden>
          <label class="field">
            <span>Custom service description</span>
            <input name="service_name" id="o-service-name" placeholder="e.g. Wedding gown steam" maxlength="80">
            <small class="err" data-for="service_name"></small>
          </label>
          <label class="field">
            <span>Category</span>
            <select name="category" id="o-category"></select>
          </label>
        </div>
        <div class="row-3">
          <label class="field">
            <span id="o-qty-label">Quantity</span>
            <input name="qty" id="o-qty" inputmode="decimal" maxlength="16" value="1">
            <small class="err" data-for="qty"></small>
          </label>
          <label class="field">
            <span>Unit price</span>
            <input name="unit_price" id="o-price" inputmode="decimal" maxlength="16" value="">
            <small class="err" data-for="unit_price"></small>
          </label>
          <div class="field total-box" aria-live="polite">
            <span>Total</span>
            <output id="o-total" for="o-qty o-price">0.00</output>
          </div>
        </div>
        </div>
      </fieldset>
      <fieldset>
        <legend>Payment</legend>
        <div class="row-3">
          <label class="field">
            <span>Deposit paid now</span>
            <input name="paid_amount" id="o-paid" inputmode="decimal" maxlength="16" placeholder="0" aria-describedby="o-paid-read o-balance">
            <small class="err" data-for="paid_amount"></small>
            <small class="hint" id="o-paid-read" aria-live="polite"></small>
            <small class="hint" id="o-balance" aria-live="polite"></small>
          </label>
          <label class="field">
            <span>Payment method</span>
            <select name="payment_method" id="o-method"></select>
          </label>
          <label class="field">
            <span>Reference</span>
            <input name="mpesa_ref" id="o-ref" placeholder="M-Pesa code or slip no." autocapitalize="characters" maxlength="40">
          </label>
        </div>
        <button type="button" class="btn btn-ghost" id="o-drawer" data-action="open-drawer">Open cash drawer</button>
      </fieldset>
      <fieldset>
        <legend>Handling</legend>
        <div class="row-2">
          <label class="field">
            <span>Rack or bin</span>
            <input name="hanger_bin" id="o-rack" placeholder="Intake Bin" maxlength="40">
          </label>
          <label class="field">
            <span>Due date</span>
            <input name="due_date" id="o-due" placeholder="24/12, tomorrow, sat" maxlength="40" aria-describedby="o-due-hint">
            <small class="err" data-for="due_date"></small>
            <small class="hint" id="o-due-hint" aria-live="polite"></small>
          </label>
        </div>
        <label class="field">
          <span>Garment description and care notes</span>
          <textarea name="garment_notes" id="o-notes" rows="2" placeholder="2 shirts, 1 navy suit; no starch" maxlength="1000"></textarea>
        </label>
      </fieldset>
      <div class="form-actions">
        <div class="items-sum" id="o-items-sum" aria-live="polite" hidden>
          <span>Total <small id="o-items-count" class="hint"></small></span>
          <output id="o-items-total">0.00</output>
        </div>
        <button type="submit" class="btn btn-primary btn-lg" id="o-submit" data-icon="check">Create ticket</button>
        <button type="reset" class="btn btn-ghost">Clear</button>
        <small class="hint">Enter creates the ticket (from the name it moves on) · then N starts the next</small>
      </div>
    </form>
    <aside id="recent-intake" class="card">
      <h2>Today's intake</h2>
      <ul id="recent-list" class="mini-list"></ul>
    </aside>
    <aside id="order-result" class="card result" hidden aria-live="polite">
      <div class="result-head">
        <div>
          <span class="eyebrow">Ticket created</span>
          <h2 id="r-ticket-no"></h2>
        </div>
        <button type="button" class="btn btn-ghost" id="r-new" data-icon="plus">Next customer</button>
      </div>
      <div class="print-row" id="r-print"></div>
      <iframe id="r-frame" class="ticket-frame" title="Garment ticket" sandbox="allow-same-origin"></iframe>
      <details>
        <summary>Plain text for thermal printers</summary>
        <pre id="r-text" class="ticket-text"></pre>
      </details>
    </aside>
  </div>
`;
