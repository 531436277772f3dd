// The words of the outbox, shared by the ticket's messages panel and the
// message log: what each kind and state of a message is called, when it
// went or will go, and the retry and cancel buttons.

import { el, toast } from './dom.js';
import { api } from './api-client.js';

export const KIND_NAMES = { ready: 'Ready message', reminder: 'Reminder', storage: 'Storage-fee notice', manual: 'Sent by hand' };
export const STATE_NAMES = { queued: 'Queued', sending: 'Sending', sent: 'Sent', failed: 'Failed', cancelled: 'Cancelled' };
export const CHANNEL_NAMES = { sms: 'SMS', modem: 'SMS by GSM modem', whatsapp: 'WhatsApp', email: 'E-mail' };

// A message still on its way: worth reading again soon.
export function isPending(message) {
  return message.state === 'queued' || message.state === 'sending';
}

export function stateBadge(message) {
  const state = STATE_NAMES[message.state] ? message.state : 'queued';
  return el('span', { class: `msg-state msg-${state}` }, STATE_NAMES[state]);
}

// When the message went, or when it goes next, in words.
export function whenText(message) {
  const tries = Number(message.attempts) || 0;
  const triesText = tries === 1 ? '1 try' : `${tries} tries`;
  switch (message.state) {
    case 'sent': return `sent ${message.sent_at || ''}`.trim();
    // A message that could not be addressed (no phone number) was never tried.
    case 'failed': return tries ? `gave up after ${triesText}` : 'could not be sent';
    case 'cancelled': return `cancelled · queued ${message.created_at}`;
    case 'sending': return 'being sent now';
    default:
      if (tries > 0 && message.next_attempt_at) return `${triesText} so far · next try ${message.next_attempt_at}`;
      if (message.next_attempt_at && message.next_attempt_at > message.created_at) return `waits until ${message.next_attempt_at}`;
      return `queued ${message.created_at}`;
  }
}

export function channelText(message) {
  const channel = CHANNEL_NAMES[message.channel] || message.channel || '';
  return [channel, message.recipient ? `to ${message.recipient}` : ''].filter(Boolean).join(' ');
}

// Retry for a message that failed or was cancelled (it goes again now, its
// tries counted afresh), cancel for one not sent yet. done() runs after the
// program's answer.
export function messageActions(message, done) {
  const act = (path, label, success) => el('button', {
    type: 'button', class: 'btn btn-ghost btn-small', 'data-action': label.toLowerCase(),
    onclick: async (event) => {
      const button = event.currentTarget;
      if (button.disabled) return;
      button.disabled = true;
      try {
        await api(path, { id: message.id });
        toast(success);
      } catch (e) {
        toast(e.message, true);
      } finally {
        button.disabled = false;
        done();
      }
    },
  }, label);
  const retriable = message.state === 'failed' || message.state === 'cancelled';
  const cancellable = message.state === 'queued' || message.state === 'failed';
  return [
    retriable ? act('/api/messages/retry', 'Retry', 'The message goes again now.') : null,
    cancellable ? act('/api/messages/cancel', 'Cancel', 'Message cancelled.') : null,
  ].filter(Boolean);
}
