// Messages to customers: "Send ready message" on a ticket (SMS through the
// shop's provider or its GSM modem, e-mail, WhatsApp), filled from the shop's
// message template, and the bulk-SMS screen with the SMS log.
'use strict';

(() => {
  const shell = window.ZalefiShell;
  if (!shell) return;
  const { api, el, toast } = shell;

  const CHANNELS = [
    { value: 'sms', label: 'SMS' },
    { value: 'modem', label: 'SMS by GSM modem' },
    { value: 'email', label: 'E-mail' },
    { value: 'whatsapp', label: 'WhatsApp' },
  ];

  function say(node, text, bad = false) {
    node.textContent = text;
    node.classList.toggle('bad', bad);
    node.hidden = !text;
  }

  // Sends through the route the channel belongs to; the answer's own words.
  // The ticket's id puts the message on the ticket's record.
  async function send(channel, recipient, message, subject, orderId) {
    if (channel === 'modem') {
      return api('/api/zalefi/sms/send', { channel: 'modem', recipient, message, order_id: orderId });
    }
    return api('/api/zalefi/messaging/send', { channel, recipient, message, subject, order_id: orderId });
  }

  function readyPanel(order) {
    if (order.voided) return null;  // a voided ticket is ready for nobody
    const channel = el('select', { name: 'channel' },
      CHANNELS.map((c) => el('option', { value: c.value }, c.label)));
    const recipient = el('input', { name: 'recipient', value: order.customer_phone || '', autocomplete: 'off' });
    const text = el('textarea', { name: 'message', rows: 3 }, shell.readyMessage(order));
    const answer = el('p', { class: 'send-answer', role: 'status', hidden: true });
    const button = el('button', { type: 'submit', class: 'btn btn-primary', icon: 'chat' }, 'Send ready message');
    channel.addEventListener('change', () => {
      recipient.value = channel.value === 'email' ? '' : (order.customer_phone || '');
      recipient.placeholder = channel.value === 'email' ? 'customer@example.com' : 'Phone number';
    });
    const form = el('form', { class: 'form ready-message', novalidate: true },
      el('div', { class: 'row-2' },
        el('label', { class: 'field' }, el('span', {}, 'Send by'), channel),
        el('label', { class: 'field' }, el('span', {}, 'To'), recipient)),
      el('label', { class: 'field' }, el('span', {}, 'Message'), text),
      answer,
      el('div', { class: 'form-actions' }, button));
    form.addEventListener('submit', async (event) => {
      event.preventDefault();
      if (button.disabled) return;
      button.disabled = true;
      say(answer, 'Sending…');
      try {
        const result = await send(channel.value, recipient.value.trim(), text.value.trim(),
          `${order.ticket_no} is ready for pick-up`, order.id);
        if (result.directWa) {
          // wa.me wants the number in international form, as the ticket's own
          // WhatsApp link has it (a local 07… number would reach nobody).
          const number = shell.whatsAppNumber(recipient.value);
          window.open(`https://wa.me/${number}?text=${encodeURIComponent(text.value)}`, '_blank', 'noopener');
        }
        say(answer, result.message || 'Sent.');
      } catch (e) {
        say(answer, e.message, true);
      } finally {
        button.disabled = false;
        // Sent or not, the message is on the ticket's record now.
        window.dispatchEvent(new CustomEvent('zalefi:message-sent', { detail: { orderId: order.id } }));
      }
    });
    return el('section', { class: 'panel' }, el('h3', {}, 'Send ready message'), form);
  }

  // ---------- bulk SMS ----------

  function recipientsText(raw) {
    return raw.split(/[\n,;]+/).map((r) => r.trim()).filter(Boolean).join(',');
  }

  function logRow(entry) {
    return el('tr', {},
      el('td', {}, String(entry.createdAt || '')),
      el('td', {}, String(entry.channel || '')),
      el('td', { class: 'num' }, String(entry.recipients ?? '')),
      el('td', {}, String(entry.status || '')),
      el('td', {}, String(entry.summary || '')));
  }

  async function loadLog() {
    const body = document.getElementById('sms-log-rows');
    const error = document.getElementById('sms-error');
    try {
      const info = await api('/api/zalefi/info');
      const entries = Array.isArray(info.smsLogs) ? info.smsLogs.filter((e) => e && typeof e === 'object') : [];
      body.replaceChildren(...entries.map(logRow));
      document.getElementById('sms-log-empty').hidden = entries.length > 0;
      body.closest('table').hidden = entries.length === 0;
      error.hidden = true;
    } catch (e) {
      say(error, `Could not load the SMS log: ${e.message}`, true);
    }
  }

  async function sendBulk(event) {
    event.preventDefault();
    const form = event.target;
    const button = form.querySelector('button[type=submit]');
    const answer = document.getElementById('sms-answer');
    if (button.disabled) return;
    button.disabled = true;
    say(answer, 'Sending…');
    const body = {
      recipient: recipientsText(form.elements.recipients.value),
      message: form.elements.message.value.trim(),
    };
    if (form.elements.channel.value) body.channel = form.elements.channel.value;
    if (form.elements.modemPort.value.trim()) body.modemPort = form.elements.modemPort.value.trim();
    try {
      const result = await api('/api/zalefi/sms/send', body);
      say(answer, result.message || 'Sent.', result.ok === false);
      toast(result.message || 'Sent.');
    } catch (e) {
      say(answer, e.message, true);
    } finally {
      button.disabled = false;
      loadLog();
    }
  }

  function countCharacters() {
    const form = document.getElementById('sms-form');
    const length = form.elements.message.value.length;
    document.getElementById('sms-count').textContent =
      `${length} characters · ${Math.max(1, Math.ceil(length / 160))} SMS per recipient`;
  }

  shell.useStyles('/suite/suite.css');
  shell.addTicketPanel(readyPanel);
  const form = document.getElementById('sms-form');
  if (form) {
    form.addEventListener('submit', sendBulk);
    form.elements.message.addEventListener('input', countCharacters);
    document.getElementById('sms-refresh').addEventListener('click', loadLog);
    countCharacters();
    shell.registerView('sms', loadLog);
  }
})();
