// The ticket sheet's "Messages to the customer" panel: every message about
// the ticket from the outbox with its state (sent, waiting, failed with the
// provider's answer), retry and cancel, why no message was queued when none
// was, and the customer's choice to get no automatic messages. While a
// message is on its way the panel reads the outbox again by itself.

import { el, toast } from './dom.js';
import { api } from './api-client.js';
import { addTicketPanel } from './ticket-sheet.js';
import { KIND_NAMES, channelText, isPending, messageActions, stateBadge, whenText } from './message-terms.js';

const WATCH_MS = 2000;  // how often a panel with a message on its way looks again

function messageItem(message, reload) {
  return el('li', { class: 'msg-item', dataset: { id: message.id, state: message.state, kind: message.kind } },
    el('div', { class: 'msg-line' },
      stateBadge(message),
      el('strong', {}, KIND_NAMES[message.kind] || message.kind),
      el('span', { class: 'hint' }, channelText(message)),
      el('span', { class: 'hint msg-when' }, whenText(message))),
    el('p', { class: 'msg-text' }, message.text),
    message.last_error && message.state !== 'sent'
      ? el('p', { class: 'msg-error' }, message.last_error) : null,
    el('div', { class: 'row-actions' }, messageActions(message, reload)));
}

function optOutBox(order, optedOut, reload) {
  const box = el('input', { type: 'checkbox', name: 'opted_out', checked: optedOut });
  box.addEventListener('change', async () => {
    box.disabled = true;
    try {
      await api('/api/messages/opt-out', { phone: order.customer_phone, opted_out: box.checked });
      toast(box.checked ? `${order.customer_name} gets no automatic messages` : `${order.customer_name} gets automatic messages again`);
    } catch (e) {
      box.checked = !box.checked;
      toast(e.message, true);
    } finally {
      box.disabled = false;
      reload();
    }
  });
  return el('label', { class: 'check msg-opt-out' }, box, 'No automatic messages for this customer');
}

function messagesPanel(order) {
  const list = el('ul', { class: 'msg-list', 'aria-live': 'polite' }, el('li', { class: 'hint' }, 'Reading the messages…'));
  const note = el('p', { class: 'hint msg-note', hidden: true });
  const optOut = el('div', { class: 'msg-opt-out-row' });
  const panel = el('section', { class: 'panel ticket-messages' }, el('h3', {}, 'Messages to the customer'), note, list, optOut);
  let timer = 0;

  async function load() {
    clearTimeout(timer);
    if (!panel.isConnected && list.dataset.read) return;  // the sheet was closed or drawn again
    let answer;
    try {
      answer = await api(`/api/messages?order_id=${encodeURIComponent(order.id)}`);
    } catch (e) {
      list.replaceChildren(el('li', { class: 'hint' }, `The messages could not be read: ${e.message}`));
      return;
    }
    list.dataset.read = '1';
    const messages = Array.isArray(answer.messages) ? answer.messages : [];
    list.replaceChildren(...(messages.length
      ? messages.map((m) => messageItem(m, load))
      : [el('li', { class: 'hint msg-none' }, 'No message about this ticket yet.')]));
    note.textContent = answer.opted_out ? 'This customer asked for no automatic messages: only messages sent by hand reach them.' : '';
    note.hidden = !note.textContent;
    optOut.replaceChildren(order.customer_phone ? optOutBox(order, answer.opted_out === true, load) : '');
    if (messages.some(isPending)) timer = setTimeout(() => { if (panel.isConnected) load(); }, WATCH_MS);
  }

  // A message sent by hand from the sheet shows here at once.
  const onSent = (event) => {
    if (!panel.isConnected) window.removeEventListener('zalefi:message-sent', onSent);
    else if (event.detail && event.detail.orderId === order.id) load();
  };
  window.addEventListener('zalefi:message-sent', onSent);
  load();
  return panel;
}

addTicketPanel(messagesPanel);
