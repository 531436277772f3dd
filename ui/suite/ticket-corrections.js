// Corrections on the ticket sheet: details put right (each change kept with
// its reason), the ticket voided with what was paid refunded, or voided and
// taken again as a new ticket that the money moves to; and the ticket's
// history, oldest first. A ticket's money is never edited: a wrong ticket is
// voided, and the program keeps who did what, when and why.

import { $, el, toast } from './dom.js';
import { api } from './api-client.js';
import { readDueDate } from './due-dates.js';
import { money, readNumber, roundMoney } from './numbers.js';
import { MAX, isVoided } from './shop-terms.js';
import { clearErrors, labelled, methodSelect, readAmounts, showError } from './forms.js';
import { addTicketNote, addTicketPanel, applyOrder, openTicket } from './ticket-sheet.js';
import { endTicketFrom, startTicketFrom } from './new-ticket.js';
import { fetchOrders } from './ticket-source.js';
import { replaceOrder } from './tickets.js';

const MAX_REASON = 200;
const REASON_MISSING = 'Give the reason for the correction.';

// The details a correction may change, with their labels and longest texts.
const DETAILS = [
  ['customer_name', 'Customer name', MAX.name],
  ['customer_phone', 'Phone', MAX.phone],
  ['due_date', 'Due date', 40],
  ['hanger_bin', 'Rack or bin', MAX.rack],
  ['garment_notes', 'Garment notes', MAX.notes],
];

// The program's own refusal of a missing reason belongs under the reason too.
const REASON_REFUSALS = [REASON_MISSING, 'A reason is required (1 to 200 characters).'];

// ---------- who may do what ----------

// The screen only hides what the signed-in role may not do; the program
// refuses it whatever the screen shows, and its refusal is shown then.
function staffAccess() {
  const staff = window.ZalefiStaff;
  return staff && staff.currentAccess ? staff.currentAccess() : null;
}

function mayAmend() {
  const access = staffAccess();
  return !access || access.flags.canCreate === true || access.flags.canEdit === true;
}

function mayVoid() {
  const access = staffAccess();
  return !access || access.flags.canVoidTickets === true;
}

// ---------- the notes under the sheet's heading ----------

// Opens a ticket known by its number (corrections name the other ticket so).
async function openTicketNo(ticketNo) {
  try {
    const found = (await fetchOrders({ q: ticketNo, limit: 20 })).orders.find((o) => o.ticket_no === ticketNo);
    if (found) openTicket(found.id);
    else toast(`Ticket ${ticketNo} was not found.`, true);
  } catch (e) {
    toast(e.message, true);
  }
}

function ticketLink(ticketNo, action) {
  return el('button', { type: 'button', class: 'link-button', 'data-action': action, onclick: () => openTicketNo(ticketNo) }, ticketNo);
}

function voidNote(order) {
  const v = order.voided;
  const refunded = Number(v.refund_amount) > 0;
  return el('div', { class: 'void-note', role: 'note' },
    el('p', {}, el('strong', {}, 'Void'), ` since ${v.at}${v.by ? ` · by ${v.by}` : ''}: ${v.reason}`),
    el('p', {},
      refunded ? `Refunded ${money(v.refund_amount)}${v.refund_method ? ` (${v.refund_method})` : ''}. ` : null,
      v.reissued_as ? ['Re-issued as ', ticketLink(v.reissued_as, 'open-reissue'), '.'] : null,
      !refunded && !v.reissued_as ? 'It no longer counts in the takings, balances or reports.' : null));
}

function correctionNotes(order) {
  const notes = [];
  if (isVoided(order)) notes.push(voidNote(order));
  if (order.reissue_of) {
    notes.push(el('p', { class: 'reissue-note', role: 'note' }, 'Re-issue of ', ticketLink(order.reissue_of, 'open-original')));
  }
  return notes.length ? el('div', { class: 'correction-notes' }, notes) : null;
}

// ---------- the corrections panel ----------

function reasonField(placeholder) {
  return labelled('Reason', el('input', {
    name: 'reason', maxlength: MAX_REASON, required: true, placeholder, autocomplete: 'off',
  }), 'reason');
}

// The reason, or null with its error shown.
function readReason(form) {
  const reason = form.elements.reason.value.trim();
  if (!reason) {
    showError(form, REASON_MISSING, 'reason');
    return null;
  }
  return reason;
}

function formActions(submitText, submitClass, action, onCancel) {
  return el('div', { class: 'form-actions' },
    el('button', { type: 'submit', class: `btn ${submitClass}`, 'data-action': action }, submitText),
    el('button', { type: 'button', class: 'btn btn-ghost', onclick: onCancel }, 'Cancel'));
}

// Sends a correction; the program's refusal is shown on the form and
// nothing else changes.
async function sendCorrection(form, path, body) {
  const button = $('button[type="submit"]', form);
  if (button.disabled) return null;
  button.disabled = true;
  try {
    return await api(path, body);
  } catch (e) {
    showError(form, e.message, REASON_REFUSALS.includes(e.message) ? 'reason' : undefined);
    return null;
  } finally {
    button.disabled = false;
  }
}

function buildAmendForm(order, close) {
  const fields = DETAILS.map(([name, label, max]) => {
    const control = name === 'garment_notes'
      ? el('textarea', { name, rows: 2, maxlength: max }, order[name] || '')
      : el('input', { name, maxlength: max, value: order[name] || '', autocomplete: 'off' });
    return labelled(label, control, name);
  });
  const form = el('form', { class: 'form amend-form', novalidate: true, autocomplete: 'off' },
    el('div', { class: 'form-error', role: 'alert', hidden: true }),
    el('div', { class: 'row-2' }, fields[0], fields[1]),
    el('div', { class: 'row-2' }, fields[2], fields[3]),
    fields[4],
    reasonField('e.g. phone number typed wrong'),
    formActions('Save correction', 'btn-primary', 'save-amend', close));
  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    clearErrors(form);
    const body = { id: order.id };
    for (const [name] of DETAILS) {
      const typed = form.elements[name].value.trim();
      if (typed !== String(order[name] || '').trim()) body[name] = typed;
    }
    if ('due_date' in body) {
      const due = readDueDate(body.due_date);
      if (!due) {
        showError(form, 'Enter the due date as a date, for example 24/12, 2026-12-24, tomorrow or sat.', 'due_date');
        return;
      }
      if (due === order.due_date) delete body.due_date;
      else body.due_date = due;
    }
    if (Object.keys(body).length === 1) {
      showError(form, 'Nothing was changed: change a detail first.');
      return;
    }
    const reason = readReason(form);
    if (!reason) return;
    const answer = await sendCorrection(form, '/api/order-amend', { ...body, reason });
    if (!answer) return;
    applyOrder(answer.order);
    const changed = (answer.changes || []).map((c) => (DETAILS.find(([n]) => n === c.field) || [c.field, c.field])[1].toLowerCase());
    toast(`${answer.order.ticket_no} corrected${changed.length ? `: ${changed.join(', ')}` : ''}`);
  });
  return form;
}

// The void dialog names the ticket and the refund in plain words before
// anything is recorded: the money goes back out of the drawer.
function confirmVoid(order, reason, refund) {
  let dialog = $('#void-confirm');
  if (!dialog) {
    dialog = el('dialog', { id: 'void-confirm', class: 'sheet confirm-sheet', 'aria-labelledby': 'void-confirm-title' });
    document.body.append(dialog);
  }
  const refundText = refund
    ? el('p', { class: 'confirm-refund' }, `Give the customer ${money(refund.amount)} back (${refund.method}).`,
      el('span', { class: 'hint' }, ' It is recorded as a refund today and comes off the day\'s takings.'))
    : el('p', { class: 'confirm-refund' }, 'Nothing was paid on this ticket: no refund.');
  dialog.replaceChildren(el('form', { method: 'dialog', class: 'form' },
    el('h2', { id: 'void-confirm-title' }, `Void ${order.ticket_no}?`),
    el('p', {}, `${order.customer_name} · ${money(order.total_amount)}. The ticket stays on record marked void and leaves the takings, balances and reports. This cannot be undone.`),
    refundText,
    el('p', { class: 'hint' }, `Reason: ${reason}`),
    el('div', { class: 'form-actions' },
      el('button', { type: 'submit', class: 'btn btn-bad', value: 'void', 'data-action': 'confirm-void' },
        refund ? `Void and refund ${money(refund.amount)}` : 'Void the ticket'),
      el('button', { type: 'submit', class: 'btn btn-ghost', value: 'keep', autofocus: true }, 'Keep the ticket'))));
  dialog.returnValue = '';
  dialog.showModal();
  return new Promise((resolve) => {
    dialog.addEventListener('close', () => resolve(dialog.returnValue === 'void'), { once: true });
  });
}

function buildVoidForm(order, close) {
  const paid = roundMoney(order.paid_amount);
  const refundFields = paid > 0
    ? el('fieldset', {},
      el('legend', {}, 'Refund'),
      el('p', { class: 'hint' }, `${money(paid)} was paid on this ticket; up to that much goes back to the customer.`),
      el('div', { class: 'row-2' },
        labelled('Amount refunded', el('input', { name: 'refund_amount', inputmode: 'decimal', maxlength: MAX.number, value: String(paid) }), 'refund_amount'),
        labelled('Refund method', methodSelect('refund_method', order.payment_method))))
    : el('p', { class: 'hint' }, 'Nothing was paid on this ticket: there is nothing to refund.');
  const form = el('form', { class: 'form void-form', novalidate: true, autocomplete: 'off' },
    el('div', { class: 'form-error', role: 'alert', hidden: true }),
    reasonField('e.g. ticket taken twice'),
    refundFields,
    formActions('Void ticket…', 'btn-bad', 'void', close));
  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    clearErrors(form);
    const reason = readReason(form);
    if (!reason) return;
    let refund = null;
    if (paid > 0) {
      const amounts = readAmounts(form, {
        refund_amount: { notNumber: 'Enter the refund as a number.', negative: 'The refund cannot be negative.', empty: 0 },
      });
      if (!amounts) return;
      if (amounts.refund_amount > paid + 0.004) {
        showError(form, `The refund cannot be more than the ${money(paid)} paid.`, 'refund_amount');
        return;
      }
      refund = { method: form.elements.refund_method.value, amount: roundMoney(amounts.refund_amount) };
    }
    if (!(await confirmVoid(order, reason, refund))) return;
    const answer = await sendCorrection(form, '/api/order-void', { id: order.id, reason, ...(refund ? { refund } : {}) });
    if (!answer) return;
    applyOrder(answer.order);
    toast(`${answer.order.ticket_no} voided${refund ? ` · give back ${money(refund.amount)}` : ''}`);
  });
  return form;
}

function buildReissueForm(order, close) {
  const paid = roundMoney(order.paid_amount);
  const form = el('form', { class: 'form reissue-form', novalidate: true, autocomplete: 'off' },
    el('div', { class: 'form-error', role: 'alert', hidden: true }),
    reasonField('e.g. suit rung up as a shirt'),
    el('p', { class: 'hint' }, `The new-ticket form opens filled from ${order.ticket_no}. Taking the new ticket voids this one`,
      paid > 0 ? `; the ${money(paid)} paid moves to the new ticket.` : '.'),
    formActions('Open the new ticket', 'btn-primary', 'start-reissue', close));
  form.addEventListener('submit', (event) => {
    event.preventDefault();
    clearErrors(form);
    const reason = readReason(form);
    if (!reason) return;
    $('#ticket-dialog').close();
    startReissue(order, reason);
  });
  return form;
}

function buildCorrectionsPanel(order) {
  if (isVoided(order)) return null;  // a voided ticket is corrected no further
  const actions = [
    mayAmend() ? ['amend', 'Correct details', buildAmendForm] : null,
    mayVoid() ? ['void', 'Void ticket', buildVoidForm] : null,
    mayVoid() ? ['reissue', 'Re-issue', buildReissueForm] : null,
  ].filter(Boolean);
  if (!actions.length) return null;
  const slot = el('div', { class: 'correction-slot' });
  const buttons = actions.map(([action, label, build]) => el('button', {
    type: 'button', class: 'btn btn-ghost btn-sm', 'data-correction': action, 'aria-expanded': 'false',
    onclick: (event) => {
      const button = event.currentTarget;
      const opening = button.getAttribute('aria-expanded') !== 'true';
      for (const b of buttons) b.setAttribute('aria-expanded', 'false');
      const close = () => { slot.replaceChildren(); button.setAttribute('aria-expanded', 'false'); button.focus(); };
      if (!opening) { slot.replaceChildren(); return; }
      button.setAttribute('aria-expanded', 'true');
      const form = build(order, close);
      slot.replaceChildren(form);
      $('input, textarea, select', form).focus();
    },
  }, label));
  return el('section', { class: 'panel corrections-panel' },
    el('h3', {}, 'Corrections'),
    el('p', { class: 'hint' }, 'Money on a ticket is never edited: a wrong ticket is voided and, where needed, re-issued. Every change is kept in the history below.'),
    el('div', { class: 'correction-actions' }, buttons),
    slot);
}

// ---------- the history ----------

function buildHistoryPanel(order) {
  const list = el('ol', { class: 'mini-list history-list', 'aria-live': 'polite' }, el('li', { class: 'hint' }, 'Loading…'));
  api(`/api/order-history?id=${encodeURIComponent(order.id)}`).then((answer) => {
    const events = answer.events || [];
    list.replaceChildren(...(events.length ? events.map((e) => el('li', { 'data-kind': e.kind },
      el('span', { class: 'history-what' }, e.text || e.kind, e.reason ? el('small', { class: 'history-reason' }, `Reason: ${e.reason}`) : null),
      el('span', { class: 'hint' }, `${e.at}${e.by ? ` · ${e.by}` : ''}`)))
      : [el('li', { class: 'hint' }, 'Nothing recorded yet.')]));
  }).catch((e) => list.replaceChildren(el('li', { class: 'hint' }, `The history could not be loaded: ${e.message}`)));
  return el('section', { class: 'panel history-panel' }, el('h3', {}, 'History'), list);
}

// ---------- re-issue through the new-ticket form ----------

// The form's own total as typed (qty × unit price), or null.
function typedTotal(form) {
  const qty = readNumber(form.elements.qty.value);
  const price = readNumber(form.elements.unit_price.value);
  if (qty.invalid || price.invalid) return null;
  return roundMoney((qty.value ?? 0) * (price.value ?? 0));
}

let endReissue = null;  // ends the re-issue under way in the new-ticket form

function startReissue(order, reason) {
  if (endReissue) endReissue();  // one re-issue at a time
  const form = $('#order-form');
  const carried = roundMoney(order.paid_amount);
  const method = methodSelect('refund_method', order.payment_method);
  const refundText = el('p', {});
  const refundLine = el('div', { class: 'reissue-refund', hidden: true }, refundText, labelled('Refund method', method));
  const refundDue = () => {
    const total = typedTotal(form);
    return total === null ? 0 : Math.max(0, roundMoney(carried - total));
  };
  const showRefund = () => {
    const due = refundDue();
    refundLine.hidden = !(due > 0);
    refundText.textContent = `The new ticket costs less than was paid: ${money(due)} goes back to the customer.`;
  };
  // The submit button says what it does while the form re-issues.
  const submitLabel = $('#o-submit').lastChild;
  const createText = submitLabel.textContent;
  submitLabel.textContent = `Re-issue ${order.ticket_no}`;
  const finish = () => {
    form.removeEventListener('input', showRefund);
    banner.remove();
    submitLabel.textContent = createText;
    endTicketFrom();
    endReissue = null;
  };
  endReissue = finish;
  const banner = el('div', { class: 'reissue-banner', id: 'reissue-banner', role: 'status' },
    el('p', {}, el('strong', {}, `Re-issuing ${order.ticket_no}`), ` · ${reason}`),
    el('p', { class: 'hint' }, `Creating this ticket voids ${order.ticket_no}`,
      carried > 0 ? `; the ${money(carried)} paid on it moves to this ticket, so "Deposit paid now" is only money taken now.` : '.'),
    refundLine,
    el('button', {
      type: 'button', class: 'btn btn-ghost btn-sm', 'data-action': 'cancel-reissue',
      onclick: () => { finish(); form.reset(); toast(`Re-issue stopped: ${order.ticket_no} is unchanged.`); },
    }, 'Stop the re-issue'));
  form.prepend(banner);
  form.addEventListener('input', showRefund);
  startTicketFrom(order, {
    path: '/api/order-reissue',
    carried,
    body: (body) => {
      const due = refundDue();
      return { ...body, id: order.id, reason, ...(due > 0 ? { refund: { method: method.value, amount: due } } : {}) };
    },
    done: (answer) => {
      finish();
      if (answer.voided) replaceOrder(answer.voided);
      return { ...answer, id: answer.order.id, ticket_no: answer.order.ticket_no };
    },
  });
  showRefund();
}

export function wireTicketCorrections() {
  if (!$('link[href="/suite/corrections.css"]')) {
    document.head.append(el('link', { rel: 'stylesheet', href: '/suite/corrections.css' }));
  }
  addTicketNote(correctionNotes);
  addTicketPanel(buildCorrectionsPanel);
  addTicketPanel(buildHistoryPanel);
}
