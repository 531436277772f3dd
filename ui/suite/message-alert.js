// The dashboard's alert for messages the outbox gave up on: how many, and a
// link to the message log, which opens on them. Looked at whenever the
// dashboard reads its lists and every few minutes while it is in view.

import { $, el } from './dom.js';
import { api } from './api-client.js';
import { addressOf, currentView, viewOfAddress } from './navigation.js';

const CHECK_EVERY_MS = 60000;

export async function checkFailedMessages() {
  const box = $('#message-warning');
  if (!box) return;
  let count = 0;
  try {
    count = Number((await api('/api/messages?state=failed&limit=1')).failed_count) || 0;
  } catch {
    return;  // no right to read the outbox, or the program is away: the alert stays as it was
  }
  box.hidden = count === 0;
  if (box.hidden) { box.replaceChildren(); return; }
  box.replaceChildren(
    el('div', {},
      el('strong', {}, count === 1 ? '1 message to a customer failed. ' : `${count} messages to customers failed. `),
      count === 1 ? 'The customer was not told: retry it or tell them another way.'
        : 'Those customers were not told: retry the messages or tell them another way.'),
    el('a', { class: 'btn btn-ghost', href: addressOf('messages'), id: 'message-warning-open' }, 'Open the message log'));
}

// Looked at by the address: this listener may run before the screen changes.
window.addEventListener('hashchange', () => { if (viewOfAddress(location.hash) === 'dashboard') checkFailedMessages(); });
setInterval(() => {
  if (document.visibilityState === 'visible' && currentView() === 'dashboard') checkFailedMessages();
}, CHECK_EVERY_MS);
