// Customer payments on a ticket: an M-Pesa prompt to the customer's phone or
// a checkout link (Paystack, PayPal) shown as a link and a QR code. The
// screen polls the verify route and applies a confirmed payment to the
// ticket through the laundry payment route with the provider's reference,
// once: a reference already in the ticket's payment ledger is never paid again.
'use strict';

(() => {
  const shell = window.ZalefiShell;
  if (!shell) return;
  const { api, el, svg, toast, money } = shell;

  const POLL_EVERY_MS = 4000;
  const WATCH_FOR_MS = 120000;
  const APPLIED_KEY = 'zalefi.appliedPayments';

  // orderId -> the payment in progress or last finished on that ticket.
  const payments = new Map();
  // orderId -> the panel currently shown for that ticket.
  const panels = new Map();
  // References being applied right now (a second confirmation waits for the first).
  const applying = new Set();
  // orderId -> the order as the ticket sheet last showed it.
  const lastOrders = new Map();

  function appliedReferences() {
    try {
      const stored = JSON.parse(localStorage.getItem(APPLIED_KEY) || '{}');
      return stored && typeof stored === 'object' ? stored : {};
    } catch {
      return {};
    }
  }

  function rememberApplied(reference, orderId) {
    const stored = appliedReferences();
    stored[reference] = orderId;
    localStorage.setItem(APPLIED_KEY, JSON.stringify(stored));
  }

  // The ticket's payment ledger is the record that counts: a reference on it
  // is never paid again, whichever workstation applied it. This browser's own
  // list and the ticket's last reference cover a ledger that cannot be read.
  async function wasApplied(reference, order) {
    const wanted = reference.toUpperCase();
    if (reference in appliedReferences() || String(order?.mpesa_ref || '').toUpperCase() === wanted) return true;
    try {
      const ledger = await api(`/api/payments?order_id=${encodeURIComponent(order?.id ?? '')}`);
      return (ledger.payments || []).some((p) => String(p.reference || '').toUpperCase() === wanted);
    } catch {
      return false;
    }
  }

  function qrCode(text) {
    if (!window.qrcode) return null;
    const qr = window.qrcode(0, 'M');
    qr.addData(text);
    qr.make();
    const count = qr.getModuleCount();
    const size = count + 8;
    let path = '';
    for (let r = 0; r < count; r += 1) {
      for (let c = 0; c < count; c += 1) if (qr.isDark(r, c)) path += `M${c + 4} ${r + 4}h1v1h-1z`;
    }
    return svg('svg', {
      class: 'qr', viewBox: `0 0 ${size} ${size}`, role: 'img',
      'aria-label': 'QR code of the checkout link', 'shape-rendering': 'crispEdges',
    }, svg('rect', { width: size, height: size, fill: '#fff' }), svg('path', { d: path, fill: '#000' }));
  }

  // ---------- the payment's life ----------

  function paint(orderId) {
    const panel = panels.get(orderId);
    if (panel && panel.isConnected) panel.querySelector('.pay-progress').replaceChildren(...progress(orderId));
  }

  function update(orderId, changes) {
    Object.assign(payments.get(orderId), changes);
    paint(orderId);
  }

  async function start(order, form) {
    const kind = form.elements.kind.value;
    const amount = Number(form.elements.amount.value);
    if (!(amount > 0)) {
      toast('Enter an amount greater than zero.', true);
      return;
    }
    const payment = { kind, amount, reference: '', link: '', status: 'starting', message: 'Starting…', startedAt: Date.now() };
    payments.set(order.id, payment);
    paint(order.id);
    try {
      let answer;
      if (kind === 'paypal') {
        answer = await api('/api/zalefi/customer-paypal/create', {
          amountUsd: Number(form.elements.usd.value), description: `${order.ticket_no} ${order.service_name}`,
        });
        Object.assign(payment, { reference: answer.orderId, link: answer.approve_url });
      } else {
        answer = await api('/api/zalefi/customer-paystack/charge', {
          amount, phone: form.elements.phone.value, email: form.elements.email.value,
          description: `${order.ticket_no} ${order.service_name}`, hostedOnly: kind === 'checkout',
        });
        Object.assign(payment, { reference: answer.reference, link: answer.authorization_url || '' });
      }
      update(order.id, { status: 'watching', message: answer.message });
      schedulePoll(order.id);
    } catch (e) {
      update(order.id, { status: 'failed', message: e.message });
    }
  }

  function schedulePoll(orderId) {
    const payment = payments.get(orderId);
    clearTimeout(payment.timer);
    payment.timer = setTimeout(() => poll(orderId), POLL_EVERY_MS);
  }

  async function poll(orderId, { manual = false } = {}) {
    const payment = payments.get(orderId);
    if (!payment || !payment.reference) return;
    const path = payment.kind === 'paypal'
      ? `/api/zalefi/customer-paypal/verify?orderId=${encodeURIComponent(payment.reference)}`
      : `/api/zalefi/customer-paystack/verify?reference=${encodeURIComponent(payment.reference)}`;
    try {
      const answer = await api(path);
      if (answer.paid) {
        await applyOnce(orderId, payment, answer);
        return;
      }
      payment.message = `Waiting for the customer (${answer.status || 'pending'})…`;
    } catch (e) {
      payment.message = `Could not check the payment: ${e.message}`;
    }
    if (payment.status === 'done') return paint(orderId);
    if (!manual && Date.now() - payment.startedAt < WATCH_FOR_MS) {
      paint(orderId);
      schedulePoll(orderId);
    } else {
      update(orderId, { status: 'stopped', message: 'Not confirmed yet. Check again when the customer has paid.' });
    }
  }

  async function applyOnce(orderId, payment, answer) {
    const reference = payment.reference;
    const order = lastOrders.get(orderId);
    if (applying.has(reference)) return;
    applying.add(reference);
    try {
      if (await wasApplied(reference, order || { id: orderId })) {
        update(orderId, { status: 'done', message: `Payment ${reference} is already on this ticket.` });
        return;
      }
      // Paystack reports what the customer actually paid; PayPal is in US
      // dollars, so the ticket takes the amount entered in the shop's currency.
      const paid = payment.kind !== 'paypal' && Number(answer.amount) > 0 ? Number(answer.amount) : payment.amount;
      // The provider has the money already: change above the shop's limit is
      // not a typing slip to ask about here.
      const result = await api('/api/order-pay', {
        order_id: orderId, amount: paid, confirm_change: true,
        payment_method: payment.kind === 'paypal' ? 'Card' : 'M-Pesa', mpesa_ref: reference,
      });
      rememberApplied(reference, orderId);
      const receipt = answer.receipt_code ? `, M-Pesa ${answer.receipt_code}` : '';
      update(orderId, { status: 'done', receiptCode: answer.receipt_code || '', message: `Paid ${money(paid)} (${reference}${receipt}).` });
      toast(`Payment ${reference} recorded on ${result.order.ticket_no}`);
      shell.applyOrder(result.order);
    } catch (e) {
      update(orderId, { status: 'stopped', message: `Paid, but recording it failed: ${e.message}` });
    } finally {
      applying.delete(reference);
    }
  }


  // ---------- the panel ----------

  function progress(orderId) {
    const payment = payments.get(orderId);
    if (!payment) return [];
    const parts = [el('p', { class: `pay-status pay-${payment.status}`, role: 'status' }, payment.message)];
    if (payment.reference) {
      const receipt = payment.receiptCode ? ` · M-Pesa receipt: ${payment.receiptCode}` : '';
      parts.push(el('p', { class: 'hint' }, `Reference: ${payment.reference}${receipt}`));
    }
    if (payment.link && payment.status !== 'done') {
      parts.push(el('p', {}, el('a', { href: payment.link, target: '_blank', rel: 'noopener', class: 'pay-link' }, 'Open the checkout page')));
      const qr = qrCode(payment.link);
      if (qr) parts.push(el('div', { class: 'qr-box' }, qr));
    }
    if (payment.reference && payment.status !== 'watching') {
      parts.push(el('button', {
        type: 'button', class: 'btn btn-ghost', 'data-action': 'check-payment',
        onclick: () => poll(orderId, { manual: true }),
      }, 'Check again'));
    }
    return parts;
  }

  function paymentPanel(order) {
    lastOrders.set(order.id, order);
    if (order.voided) return null;  // nothing more is taken on a voided ticket
    if (!(Number(order.balance_amount) > 0.004) && !payments.has(order.id)) return null;
    const kind = el('select', { name: 'kind' },
      el('option', { value: 'mpesa' }, 'M-Pesa prompt'),
      el('option', { value: 'checkout' }, 'Paystack checkout link'),
      el('option', { value: 'paypal' }, 'PayPal checkout (USD)'));
    const usd = el('label', { class: 'field', hidden: true }, el('span', {}, 'Charge in USD'),
      el('input', { name: 'usd', type: 'number', min: '0', step: '0.01', inputmode: 'decimal' }));
    kind.addEventListener('change', () => { usd.hidden = kind.value !== 'paypal'; });
    const form = el('form', { class: 'form customer-pay', novalidate: true, autocomplete: 'off' },
      el('div', { class: 'row-3' },
        el('label', { class: 'field' }, el('span', {}, 'How'), kind),
        el('label', { class: 'field' }, el('span', {}, 'Amount on the ticket'),
          el('input', { name: 'amount', type: 'number', min: '0', step: 'any', inputmode: 'decimal', value: String(order.balance_amount) })),
        el('label', { class: 'field' }, el('span', {}, 'Customer phone'),
          el('input', { name: 'phone', value: order.customer_phone || '' }))),
      el('div', { class: 'row-2' },
        el('label', { class: 'field' }, el('span', {}, 'Customer e-mail (optional)'),
          el('input', { name: 'email', type: 'email' })),
        usd),
      el('div', { class: 'form-actions' },
        el('button', { type: 'submit', class: 'btn btn-ok', icon: 'cash', 'data-action': 'collect' }, 'Request payment')));
    form.addEventListener('submit', (event) => {
      event.preventDefault();
      const current = payments.get(order.id);
      if (current && current.status === 'watching') {
        toast('A payment is already being watched on this ticket.', true);
        return;
      }
      start(order, form);
    });
    const panel = el('section', { class: 'panel', id: `pay-panel-${order.id}` },
      el('h3', {}, 'Collect by M-Pesa or PayPal'), form, el('div', { class: 'pay-progress', 'aria-live': 'polite' }));
    panels.set(order.id, panel);
    panel.querySelector('.pay-progress').replaceChildren(...progress(order.id));
    return panel;
  }

  shell.useStyles('/suite/suite.css');
  shell.addTicketPanel(paymentPanel);
})();
