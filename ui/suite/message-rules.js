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
const CHANNEL_WORDS = Object.fromEntries(CHANNELS);
const READY_MODES = [['auto', 'Once a messaging provider is set up'], ['on', 'Always'], ['off', 'Never']];
const FILL_INS = '{customer} {ticket} {service} {shop} {rack} {balance}';

let sample = null;  // the newest ticket, or null while the shop has none
let previews = [];  // show() of each template's preview (and the quiet hours' note), run on every change of the form

function field(label, control, name) {
  return el('label', { class: 'field' }, el('span', {}, label), control, el('small', { class: 'err', dataset: { for: name } }));
}

function check(name, checked, text) {
  return el('label', { class: 'check' }, el('input', { type: 'checkbox', name, checked: Boolean(checked) }), text);
}

function choice(name, options, current) {
  const select = el('select', { name }, options.map(([value, label]) => el('option', { value }, label)));
  select.value = options.some(([v]) => v === current) ? current : options[0][0];
  return select;
}

function numberBox(name, value, min, max) {
  return el('input', { name, type: 'number', inputmode: 'numeric', min, max, step: 1, value: String(value ?? '') });
}

// A template box with the message it makes beside it, kept in step as it is
// typed. A box left empty sends the default text, shown as its placeholder.
// days(): the {days} the preview shows.
function templateBox(name, label, value, fallback, { fillIns = FILL_INS, days = () => '' } = {}) {
  const box = el('textarea', { name, rows: 3, placeholder: fallback }, value || '');
  const preview = el('output', { class: 'msg-preview', dataset: { template: name } });
  const show = () => {
    preview.textContent = sample
      ? fillTemplate(box.value.trim() || fallback, sample, shopDoc().settings, days())
      : 'The preview shows once the shop has a ticket.';
  };
  previews.push(show);
  show();
  return el('div', { class: 'msg-template' },
    field(label, box, name),
    el('small', { class: 'hint' }, `Fill-ins: ${fillIns}`),
    el('div', { class: 'msg-preview-box' },
      el('span', { class: 'msg-preview-head' }, sample ? `As ${sample.customer_name} reads it (${sample.ticket_no})` : 'Preview'),
      preview));
}

// Whether ready messages go out with the rules as saved, in words.
function readyState(rules) {
  if (rules.ready_active) return `Ready messages go out by ${CHANNEL_WORDS[rules.channel] || rules.channel}.`;
  if (rules.ready_messages === 'off') return 'No ready messages are sent.';
  return `No ${CHANNEL_WORDS[rules.channel] || rules.channel} provider is set up (Integrations): ready messages wait for one.`;
}

// The same time twice means no quiet hours at all, which the form says.
function quietHours(rules) {
  const start = el('input', { name: 'quiet_start', type: 'time', value: rules.quiet_start || '20:00' });
  const end = el('input', { name: 'quiet_end', type: 'time', value: rules.quiet_end || '07:30' });
  const note = el('p', { class: 'hint msg-quiet-note' });
  const show = () => {
    note.textContent = start.value && start.value === end.value
      ? 'No quiet hours: automatic messages go at any time of day.'
      : 'Automatic messages wait until the quiet hours end; messages sent by hand go at once.';
  };
  previews.push(show);
  show();
  return el('fieldset', {},
    el('legend', {}, 'Quiet hours'),
    note,
    el('div', { class: 'row-2' }, field('From', start, 'quiet_start'), field('Until', end, 'quiet_end')));
}

// rules: the program's answer, with the default texts and the grace days beside the rules.
function render(rules) {
  const s = shopDoc().settings;
  const defaults = rules.default_templates || {};
  const grace = Number(rules.pickup_grace_days ?? s.pickup_grace_days) || 0;
  const form = $('#msg-rules');
  delete form.dataset.dirty;
  previews = [];
  const afterDays = numberBox('reminder_after_days', rules.reminder_after_days, 1, 365);
  form.replaceChildren(
    el('div', { class: 'form-error', role: 'alert', hidden: true }),
    el('fieldset', {},
      el('legend', {}, 'When a ticket is ready'),
      el('div', { class: 'row-2' },
        field('Tell the customer', choice('ready_messages', READY_MODES, rules.ready_messages), 'ready_messages'),
        field('Send by', choice('channel', CHANNELS, rules.channel), 'channel')),
      el('p', { class: `hint msg-ready-state${rules.ready_active ? '' : ' msg-note'}` }, readyState(rules)),
      templateBox('whatsapp_tpl', 'Ready message', rules.ready_template ?? s.whatsapp_tpl, defaults.ready || DEFAULT_READY_TEMPLATE)),
    el('fieldset', {},
      el('legend', {}, 'Reminders for uncollected garments'),
      check('reminders_enabled', rules.reminders_enabled, 'Remind customers whose garments are still waiting'),
      el('div', { class: 'row-3' },
        field('First after (days)', afterDays, 'reminder_after_days'),
        field('Then every (days)', numberBox('reminder_every_days', rules.reminder_every_days, 1, 365), 'reminder_every_days'),
        field('At most (reminders)', numberBox('reminder_max', rules.reminder_max, 1, 50), 'reminder_max')),
      templateBox('reminder_template', 'Reminder', rules.reminder_template, defaults.reminder || '',
        { fillIns: `${FILL_INS} {days}`, days: () => afterDays.value })),
    el('fieldset', {},
      el('legend', {}, 'Storage fees'),
      check('storage_notice_enabled', rules.storage_notice_enabled,
        `Tell the customer when the ${grace} free days are over and a storage fee may apply`),
      templateBox('storage_template', 'Storage-fee notice', rules.storage_template, defaults.storage || '',
        { fillIns: `${FILL_INS} {days}`, days: () => String(grace) })),
    quietHours(rules),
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
    ready_messages: e.ready_messages.value, channel: e.channel.value,
    reminders_enabled: e.reminders_enabled.checked, ...numbers, reminder_template: e.reminder_template.value,
    storage_notice_enabled: e.storage_notice_enabled.checked, storage_template: e.storage_template.value,
    quiet_start: e.quiet_start.value, quiet_end: e.quiet_end.value,
  };
  const button = $('button[type=submit]', form);
  button.disabled = true;
  try {
    if (e.whatsapp_tpl.value !== shopDoc().settings.whatsapp_tpl) {
      await api('/api/settings', { whatsapp_tpl: e.whatsapp_tpl.value });
    }
    const answer = await api('/api/messages/settings', rules);
    await refresh();
    render(answer.settings);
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
  form.addEventListener('input', () => {
    form.dataset.dirty = '1';
    for (const s of $$('.saved', form)) s.textContent = '';
    for (const show of previews) show();
  });
  // A page opened on this screen has no shop document yet at first.
  onShopChanged(() => { if (!form.closest('.view').hidden && !form.childElementCount) loadMessageRules(); });
}
