// A ticket's sheet, the dialog opened from any list: its facts, moving it
// to another stage, taking a payment, its payments, printing it, the
// "ready for pick-up" message, and the panels the shop services add.

import { $, el, fillSelect, toast } from './dom.js';
import { api } from './api-client.js';
import { daysSince } from './dates.js';
import { money, quantity, readNumber, splitPayment } from './numbers.js';
import { whatsAppNumber } from './phone.js';
import { knownOrder, refresh, shopDoc } from './shop-state.js';
import { MAX, STAGES, isOwed, isOverdue, nextStage, stageBadge, voidBadge } from './shop-terms.js';
import { fetchOrder } from './ticket-source.js';
import { clearErrors, labelled, methodSelect, readAmounts, showError } from './forms.js';
import { ticketLinks } from './ticket-print.js';
import { changeConfirmed, changeLimit, sendConfirming, showAmountReading } from './money-checks.js';
import { DEFAULT_READY_TEMPLATE, fillTemplate } from './message-template.js';
import { renderTickets, replaceOrder } from './tickets.js';

let openOrderId = 0;
const ticketPanels = [];  // build(order) of each panel the shop services add
const ticketNotes = [];   // build(order) of each note shown under the sheet's heading

// build(order) returns a panel for the ticket sheet, or null.
export function addTicketPanel(build) {
  ticketPanels.push(build);
}

// build(order) returns a note for the top of the ticket sheet, or null.
export function addTicketNote(build) {
  ticketNotes.push(build);
}

// Shows an order the server just changed, wherever it is shown.
export function applyOrder(order) {
  replaceOrder(order);
  if (openOrderId === order.id) renderTicketDetail(order);
  renderTickets();
  refresh();
}

// After a new state document: the open sheet shows the order's new copy.
export function refreshOpenTicket() {
  if (!openOrderId || !$('#ticket-dialog').open) return;
  const order = knownOrder(openOrderId);
  if (order) renderTicketDetail(order, { keepForms: true });
}

export function readyMessage(order) {
  const s = shopDoc().settings;
  return fillTemplate((s.whatsapp_tpl || '').trim() || DEFAULT_READY_TEMPLATE, order, s);
}

// Opens at once with the copy in hand, then shows the program's own copy,
// which another counter may have changed meanwhile.
export async function openTicket(id) {
  const known = knownOrder(id);
  openOrderId = id;
  if (known) showTicket(known);
  try {
    const fresh = await fetchOrder(id);
    if (openOrderId !== id) return;  // closed, or another ticket opened
    if (fresh) showTicket(fresh, { keepForms: Boolean(known) });
    else if (!known) toast('Garment ticket not found.', true);
  } catch (e) {
    if (!known) toast(e.message, true);
  }
}

function showTicket(order, options) {
  renderTicketDetail(order, options);
  const dialog = $('#ticket-dialog');
  if (!dialog.open) dialog.showModal();
}

function renderTicketDetail(order, { keepForms = false } = {}) {
  const root = $('#ticket-detail');
  if (keepForms && root.dataset.id === String(order.id) && root.contains(document.activeElement) &&
      document.activeElement.matches('input, textarea, select')) {
    return;  // do not disturb someone typing
  }
  const signature = JSON.stringify(order);
  if (keepForms && root.dataset.signature === signature) return;  // nothing changed: keep focus and typing
  root.dataset.id = String(order.id);
  root.dataset.signature = signature;
  const owed = isOwed(order);
  const fact = (label, value, cls, wrapCls) => el('div', { class: wrapCls || null }, el('dt', {}, label), el('dd', { class: cls || null }, value));

  // A voided ticket neither moves nor takes money: the program refuses both.
  const moveForm = order.voided ? null : buildMoveForm(order);
  const payForm = owed ? buildPayForm(order) : null;

  root.replaceChildren(...[
    el('div', { class: 'detail-head' },
      el('h2', { id: 'd-title' }, order.ticket_no),
      el('div', {}, stageBadge(order.status), ' ', voidBadge(order), order.voided ? ' ' : null, el('strong', {}, order.customer_name),
        order.customer_phone ? el('span', { class: 'hint' }, ` · ${order.customer_phone}`) : null)),
    ...ticketNotes.map((build) => build(order)),
    el('div', { class: 'stepper', role: 'group', 'aria-label': 'Stage' }, STAGES.map((s, i) => {
      const at = STAGES.indexOf(order.status);
      return el('button', {
        type: 'button', class: i < at ? 'done' : (i === at ? 'now' : ''), title: `Move to ${s}`, disabled: !moveForm,
        onclick: () => { moveForm.elements.status.value = s; syncMoveForm(moveForm, order); moveForm.elements.hanger_bin.focus(); },
      }, s);
    })),
    el('dl', { class: 'facts' },
      fact('Service', `${order.service_name} (${order.category})`),
      fact('Quantity', `${quantity(order.qty)} × ${money(order.unit_price)}`),
      fact('Total', money(order.total_amount), order.voided ? 'struck' : null),
      fact('Paid', `${money(order.paid_amount)}${order.paid_amount > 0 ? ` · ${order.payment_method}${order.mpesa_ref ? ` ${order.mpesa_ref}` : ''}` : ''}`),
      fact('Balance', money(order.balance_amount), order.voided ? 'struck' : (owed ? 'overdue' : null)),
      fact('Rack / bin', order.hanger_bin),
      fact('Due', order.due_date, isOverdue(order) ? 'overdue' : null),
      fact('Dropped off', `${order.created_at} (${daysSince(order.created_at)} d ago)`),
      fact('Last change', order.updated_at),
      order.garment_notes ? fact('Notes', order.garment_notes, null, 'notes') : null),
    moveForm ? el('section', { class: 'panel' }, el('h3', {}, 'Move to another stage'), moveForm) : null,
    payForm ? el('section', { class: 'panel' }, el('h3', {}, 'Take a payment'), payForm) : null,
    buildPaymentHistory(order),
    el('section', { class: 'panel' }, el('h3', {}, 'Ticket'), el('div', { class: 'print-row' }, ticketLinks(order.id, order.ticket_no))),
    order.voided ? null : buildWhatsAppPanel(order),
    ...ticketPanels.map((build) => build(order)),
  ].filter(Boolean));
}

// Every payment on the ticket, from the payment ledger (the ticket itself
// keeps only the paid amount and the latest method and reference).
function buildPaymentHistory(order) {
  const list = el('ul', { class: 'mini-list pay-history', 'aria-live': 'polite' });
  const panel = el('section', { class: 'panel' }, el('h3', {}, 'Payments'), list);
  if (!(order.paid_amount > 0)) {
    list.append(el('li', { class: 'hint' }, 'No payment taken yet.'));
    return panel;
  }
  api(`/api/payments?order_id=${order.id}`).then((answer) => {
    list.replaceChildren(...answer.payments.map((p) => el('li', { 'data-kind': p.kind },
      el('strong', {}, money(p.amount)), ` ${p.method}${p.reference ? ` ${p.reference}` : ''}`,
      el('span', { class: 'hint' }, ` · ${p.kind} · ${p.paid_at}${p.staff_user ? ` · ${p.staff_user}` : ''}`))));
  }).catch((e) => list.replaceChildren(el('li', { class: 'hint' }, `Payments could not be loaded: ${e.message}`)));
  return panel;
}

function buildMoveForm(order) {
  const stage = el('select', { name: 'status' });
  fillSelect(stage, STAGES, nextStage(order.status));
  const form = el('form', { class: 'form move-form', novalidate: true, autocomplete: 'off' },
    el('div', { class: 'form-error', role: 'alert', hidden: true }),
    el('div', { class: 'row-2' },
      labelled('New stage', stage, 'status'),
      labelled('Rack or bin', el('input', { name: 'hanger_bin', maxlength: MAX.rack, placeholder: `${order.hanger_bin} (unchanged)` }))),
    el('div', { class: 'settle', hidden: true },
      el('label', { class: 'check' }, el('input', { type: 'checkbox', name: 'settle_balance', checked: true }),
        `Customer pays the balance of ${money(order.balance_amount)} now`),
      el('p', { class: 'hint overdue release-note', hidden: true },
        `${money(order.balance_amount)} stays owing and in the unpaid balances; handing over is confirmed first.`),
      el('div', { class: 'row-2 settle-pay' },
        labelled('Payment method', methodSelect('payment_method', order.payment_method)),
        labelled('Reference', el('input', { name: 'mpesa_ref', maxlength: MAX.reference, placeholder: 'M-Pesa code or slip no.' })))),
    el('div', { class: 'form-actions' },
      el('button', { type: 'submit', class: 'btn btn-primary', icon: 'arrow', 'data-action': 'move' }, 'Move')));
  stage.addEventListener('change', () => syncMoveForm(form, order));
  form.elements.settle_balance.addEventListener('change', () => syncMoveForm(form, order));
  form.addEventListener('submit', (e) => submitMove(e, form, order));
  syncMoveForm(form, order);
  return form;
}

function syncMoveForm(form, order) {
  const target = form.elements.status.value;
  $('.settle', form).hidden = !(target === 'Collected' && isOwed(order));
  const settling = form.elements.settle_balance.checked;
  $('.release-note', form).hidden = settling;
  $('.settle-pay', form).hidden = !settling;
  $('[data-action="move"]', form).lastChild.textContent = `Move to ${target}`;
}

async function submitMove(event, form, order) {
  event.preventDefault();
  clearErrors(form);
  const target = form.elements.status.value;
  // Garments handed over and then brought back are rare; a slip of the stage
  // list is not.
  if (order.status === 'Collected' && target !== 'Collected' &&
      !confirm(`${order.ticket_no} has been collected. Move it back to ${target}?`)) return;
  const settleShown = !$('.settle', form).hidden;
  // Letting garments go with money owing is a decision, not a slip of the
  // tick box: it is asked, and the program records who made it.
  const releasing = settleShown && !form.elements.settle_balance.checked;
  if (releasing && !confirm(`${order.ticket_no} still owes ${money(order.balance_amount)}.
` +
      'Hand it over with the balance owing? It stays in the unpaid balances.')) return;
  const body = {
    order_id: order.id,
    status: form.elements.status.value,
    hanger_bin: form.elements.hanger_bin.value,
    settle_balance: settleShown && form.elements.settle_balance.checked,
    payment_method: settleShown ? form.elements.payment_method.value : '',
    mpesa_ref: settleShown ? form.elements.mpesa_ref.value : '',
    ...(releasing ? { confirm_balance_owed: true } : {}),
  };
  await runDetailAction(form, '/api/order-status', body,
    (o) => `${o.ticket_no} moved to ${o.status}${body.settle_balance ? ', balance settled' : ''}`);
}

function buildPayForm(order) {
  const amount = el('input', { name: 'amount', inputmode: 'decimal', autocomplete: 'off', maxlength: MAX.number, value: String(order.balance_amount) });
  const change = el('small', { class: 'hint change-due', 'aria-live': 'polite' });
  const reading = el('small', { class: 'hint amount-read', 'aria-live': 'polite' });
  const amountField = labelled('Amount', amount, 'amount');
  amountField.append(reading, change);
  showAmountReading(amount, reading);
  const form = el('form', { class: 'form pay-form', novalidate: true, autocomplete: 'off' },
    el('div', { class: 'form-error', role: 'alert', hidden: true }),
    el('div', { class: 'row-3' },
      amountField,
      labelled('Method', methodSelect('payment_method', order.payment_method)),
      labelled('Reference', el('input', { name: 'mpesa_ref', maxlength: MAX.reference, placeholder: 'M-Pesa code or slip no.' }))),
    el('div', { class: 'form-actions' },
      el('button', { type: 'button', class: 'btn btn-ghost', 'data-action': 'open-drawer' }, 'Open cash drawer'),
      el('button', { type: 'submit', class: 'btn btn-ok', icon: 'cash', 'data-action': 'pay' }, 'Record payment')));
  // The change is on screen before the payment is recorded.
  const showChange = () => {
    const n = readNumber(amount.value);
    const split = n.value > 0 ? splitPayment(n.value, order.balance_amount) : { change: 0 };
    change.textContent = split.change > 0 ? `Change due: ${money(split.change)}` : '';
  };
  amount.addEventListener('input', showChange);
  form.addEventListener('submit', async (e) => {
    e.preventDefault();
    clearErrors(form);
    const amounts = readAmounts(form, {
      amount: { notNumber: 'Enter the amount as a number.', negative: 'Payment amount must be greater than zero.', empty: 0 },
    });
    if (!amounts) return;
    const split = splitPayment(amounts.amount, order.balance_amount);
    if (!changeConfirmed(split.change)) {
      amount.focus();
      amount.select();
      return;
    }
    const changeText = split.change > 0 ? ` · give ${money(split.change)} change` : '';
    await runDetailAction(form, '/api/order-pay', {
      order_id: order.id,
      amount: amounts.amount > 0 ? split.paid : amounts.amount,
      payment_method: form.elements.payment_method.value,
      mpesa_ref: form.elements.mpesa_ref.value,
      ...(split.change > changeLimit() ? { confirm_change: true } : {}),
    }, (o) => (isOwed(o) ? `Payment taken; ${money(o.balance_amount)} still owed` : `${o.ticket_no} is fully paid${changeText}`), {
      'Payment amount must be greater than zero.': 'amount',
    });
  });
  return form;
}

async function runDetailAction(form, path, body, successText, errorFields = {}) {
  const button = $('button[type="submit"]', form);
  if (button.disabled) return;
  button.disabled = true;
  try {
    const answer = await sendConfirming(path, body);
    if (!answer) return;  // the cashier said no: nothing was recorded
    replaceOrder(answer.order);
    renderTicketDetail(answer.order);
    $('#ticket-detail [data-action="move"]').focus({ preventScroll: true });
    renderTickets();
    toast(successText(answer.order));
    refresh();
  } catch (e) {
    showError(form, e.message, errorFields[e.message]);
  } finally {
    button.disabled = false;
  }
}

function buildWhatsAppPanel(order) {
  const text = el('textarea', { class: 'wa-text', 'aria-label': 'Ready for pick-up message' }, readyMessage(order));
  const number = whatsAppNumber(order.customer_phone);
  const link = el('a', { class: 'btn btn-wa', target: '_blank', rel: 'noopener', icon: 'chat', 'data-action': 'whatsapp' }, 'Open in WhatsApp');
  const update = () => { link.href = `https://wa.me/${number}?text=${encodeURIComponent(text.value)}`; };
  text.addEventListener('input', update);
  update();
  const copy = el('button', {
    type: 'button', class: 'btn btn-ghost', icon: 'copy',
    onclick: async () => {
      try { await navigator.clipboard.writeText(text.value); toast('Message copied'); } catch { text.select(); }
    },
  }, 'Copy');
  return el('section', { class: 'panel' },
    el('h3', {}, order.status === 'Ready' ? 'Tell the customer it is ready' : '"Ready for pick-up" message'),
    text,
    number ? null : el('p', { class: 'hint' }, 'No phone number on this ticket: WhatsApp will ask whom to send it to.'),
    el('div', { class: 'form-actions' }, link, copy));
}

export function wireTicketSheet() {
  $('#ticket-dialog').addEventListener('close', () => {
    openOrderId = 0;
    const t = $('#toast');
    if (t.closest('dialog')) document.body.append(t);  // still readable after the window closes
  });
  $('#ticket-dialog').addEventListener('click', (e) => { if (e.target === e.currentTarget) e.currentTarget.close(); });
}
