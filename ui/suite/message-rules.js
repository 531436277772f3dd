// The rules of the automatic messages (the ready message, reminders for
// garments left uncollected, the storage-fee notice, quiet hours), each
// template shown as the customer would read it, filled from the shop's
// newest ticket while it is typed.

import { $, $$, el, toast } from './dom.js';
import { api } from './api-client.js';
import { onShopChanged, refresh, shopDoc } from './shop-state.js';
import { fetchOrders } from './ticket-source.js';
import { clearErrors, showError } from './forms.js';
import { DEFAULT_READY_TEMPLATE, fillTemplate } from './message-template.js';

const CHANNELS = [['sms', 'SMS'], ['whatsapp', 'WhatsApp'], ['email', 'E-mail']];
const PLACEHOLDERS = '{customer} {ticket} {service} {shop} {rack} {balance}';

let sample = null;  // the newest ticket, or null while the shop has none

function field(label, control, name) {
  return el('label', { class: 'field' }, el('span', {}, label), control, el('small', { class: 'err', dataset: { for: name } }));
}

function check(name, checked, text) {
  return el('label', { class: 'check' }, el('input', { type: 'checkbox', name, checked: Boolean(checked) }), text);
}

function numberBox(name, value, min, max) {
  return el('input', { name, type: 'number', inputmode: 'numeric', min, max, step: 1, value: String(value ?? '') });
}

// A template box with the message it makes underneath, kept in step as it is typed.
function templateBox(name, label, value) {
  const box = el('textarea', { name, rows: 3 }, value || '');
  const preview = el('output', { class: 'msg-preview', for: name, dataset: { template: name } });
  const show = () => {
    preview.textContent = sample ? fillTemplate(box.value, sample, shopDoc().settings) : 'The preview shows once the shop has a ticket.';
  };
  box.addEventListener('input', show);
  show();
  return el('div', { class: 'msg-template' },
    field(label, box, name),
    el('small', { class: 'hint' }, `Fill-ins: ${PLACEHOLDERS}`),
    el('div', { class: 'msg-preview-box' },
      el('span', { class: 'msg-preview-head' }, sample ? `As ${sample.customer_name} reads it (${sample.ticket_no})` : 'Preview'),
      preview));
}

function render(rules) {
  const s = shopDoc().settings;
  const channel = el('select', { name: 'ready_channel' }, CHANNELS.map(([value, label]) => el('option', { value }, label)));
  channel.value = CHANNELS.some(([v]) => v === rules.ready_channel) ? rules.ready_channel : 'sms';
  const form = $('#msg-rules');
  delete form.dataset.dirty;
  form.replaceChildren(
    el('div', { class: 'form-error', role: 'alert', hidden: true }),
    el('fieldset', {},
      el('legend', {}, 'When a ticket is ready'),
      check('ready_enabled', rules.ready_enabled, 'Tell the customer when the ticket reaches Ready'),
      field('Send by', channel, 'ready_channel'),
      templateBox('whatsapp_tpl', 'Ready message', (s.whatsapp_tpl || '').trim() || DEFAULT_READY_TEMPLATE)),
    el('fieldset', {},
      el('legend', {}, 'Reminders for uncollected garments'),
      check('reminder_enabled', rules.reminder_enabled, 'Remind customers whose ticket is still waiting'),
      el('div', { class: 'row-3' },
        field('First after (days)', numberBox('reminder_after_days', rules.reminder_after_days, 1, 365), 'reminder_after_days'),
        field('Then every (days)', numberBox('reminder_every_days', rules.reminder_every_days, 1, 365), 'reminder_every_days'),
        field('At most (reminders)', numberBox('reminder_max', rules.reminder_max, 1, 50), 'reminder_max')),
      templateBox('reminder_template', 'Reminder', rules.reminder_template)),
    el('fieldset', {},
      el('legend', {}, 'Storage fees'),
      check('storage_enabled', rules.storage_enabled,
        `Tell the customer when the ${Number(s.pickup_grace_days) || 0} grace days are over and storage fees begin`)),
    el('fieldset', {},
      el('legend', {}, 'Quiet hours'),
      el('p', { class: 'hint' }, 'Automatic messages wait until the quiet hours end; messages sent by hand go at once.'),
      el('div', { class: 'row-2' },
        field('From', el('input', { name: 'quiet_start', type: 'time', value: rules.quiet_start || '20:00' }), 'quiet_start'),
        field('Until', el('input', { name: 'quiet_end', type: 'time', value: rules.quiet_end || '07:30' }), 'quiet_end'))),
    el('div', { class: 'form-actions' },
      el('button', { type: 'submit', class: 'btn btn-primary', icon: 'check' }, 'Save message rules'),
      el('span', { class: 'saved', role: 'status', 'aria-live': 'polite' })));
}

function wholeNumber(form, name, label) {
  const value = Number(form.elements[name].value);
  if (Number.isInteger(value) && value >= 1) return value;
  showError(form, `Enter ${label} as a whole number from 1.`, name);
  return null;
}

async function save(event) {
  event.preventDefault();
  const form = event.currentTarget;
  clearErrors(form);
  const numbers = {};
  for (const [name, label] of [['reminder_after_days', 'the days before the first reminder'],
    ['reminder_every_days', 'the days between reminders'], ['reminder_max', 'the number of reminders']]) {
    numbers[name] = wholeNumber(form, name, label);
  }
  if (Object.values(numbers).includes(null)) return;
  const e = form.elements;
  const rules = {
    ready_enabled: e.ready_enabled.checked, ready_channel: e.ready_channel.value,
    reminder_enabled: e.reminder_enabled.checked, ...numbers, reminder_template: e.reminder_template.value,
    storage_enabled: e.storage_enabled.checked, quiet_start: e.quiet_start.value, quiet_end: e.quiet_end.value,
  };
  const button = $('button[type=submit]', form);
  button.disabled = true;
  try {
    if (e.whatsapp_tpl.value !== shopDoc().settings.whatsapp_tpl) {
      await api('/api/settings', { whatsapp_tpl: e.whatsapp_tpl.value });
    }
    const answer = await api('/api/messages/settings', rules);
    await refresh();
    render(answer.settings || rules);
    $('.saved', form).textContent = 'Saved';
    toast('Message rules saved');
  } catch (err) {
    showError(form, err.message);
  } finally {
    button.disabled = false;
  }
}

// Reads the rules and the newest ticket again, unless the form holds changes.
export async function loadMessageRules() {
  const form = $('#msg-rules');
  if (form.dataset.dirty || !shopDoc()) return;
  try {
    const [answer, newest] = await Promise.all([api('/api/messages/settings'), fetchOrders({ limit: 1 })]);
    sample = newest.orders[0] || null;
    if (!form.dataset.dirty) render(answer.settings || {});
  } catch (e) {
    form.replaceChildren(el('p', { class: 'form-error' }, `Could not read the message rules: ${e.message}`));
  }
}

// The form is drawn by the message log's screen, which wires it once drawn.
export function wireMessageRules() {
  const form = $('#msg-rules');
  form.addEventListener('submit', save);
  form.addEventListener('input', () => { form.dataset.dirty = '1'; for (const s of $$('.saved', form)) s.textContent = ''; });
  // A page opened on this screen has no shop document yet at first.
  onShopChanged(() => { if (!form.closest('.view').hidden && !form.childElementCount) loadMessageRules(); });
}
