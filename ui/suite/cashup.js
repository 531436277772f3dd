// End of day: the day's takings from the payment ledger by method and by
// staff, the drawer counted against them with the difference shown as it is
// typed, the closing, and the printable cash-up slip (80 mm roll or A4) with
// its CSV. Earlier days are opened by date. Talks only to its own server.
'use strict';

(() => {
  const METHODS = ['M-Pesa', 'Cash', 'Card', 'Bank'];
  const STYLE = `
    .cu-table { width: 100%; border-collapse: collapse; font-variant-numeric: tabular-nums; }
    .cu-table th, .cu-table td { padding: .45rem .3rem; border-bottom: 1px solid var(--line, #e2e8f0); text-align: right; }
    .cu-table th:first-child, .cu-table td:first-child { text-align: left; }
    /* Money and headings stay whole ("KES 3,850.00" never splits); a name in
       the first column may wrap between words. */
    .cu-table { overflow-wrap: normal; }
    .cu-table th, .cu-table td:not(:first-child) { white-space: nowrap; }
    @media (max-width: 480px) {
      .cu-table { font-size: .82rem; }
      .cu-table th, .cu-table td { padding: .4rem .15rem; }
      .cu-table input { min-width: 4.5rem; }
    }
    .cu-table input { width: 100%; max-width: 9rem; text-align: right; }
    .cu-short { color: var(--bad, #b91c1c); font-weight: 800; }
    .cu-over { color: var(--ok, #047857); font-weight: 800; }
    .cu-head-tools { display: flex; gap: .5rem; align-items: end; flex-wrap: wrap; }
    .cu-slip { height: 560px; }
    #cu-refunds:not([hidden]) + #cu-transfers { margin-top: .9rem; }`;

  // slip: the fetch of the slip on show, awaited before printing it.
  const state = { day: null, loading: 0, slip: Promise.resolve(), slipLoading: 0 };
  const $ = (sel, root = document) => root.querySelector(sel);

  function el(tag, attrs, ...children) {
    const node = document.createElement(tag);
    for (const [k, v] of Object.entries(attrs || {})) {
      if (v === null || v === undefined || v === false) continue;
      if (k.startsWith('on')) node.addEventListener(k.slice(2), v);
      else node.setAttribute(k, v === true ? '' : String(v));
    }
    for (const c of children.flat()) if (c !== null && c !== undefined) node.append(c);
    return node;
  }

  function roundMoney(x) { return Math.round((Number(x) + Number.EPSILON) * 100) / 100; }

  function money(amount) {
    const n = roundMoney(amount);
    const text = `${state.day?.currency || 'KES'} ${Math.abs(n).toLocaleString('en-US', { minimumFractionDigits: 2, maximumFractionDigits: 2 })}`;
    return n < -0.004 ? `-${text}` : text;
  }

  function differenceText(diff) {
    if (diff < -0.004) return el('span', { class: 'cu-short' }, `Short by ${money(-diff)}`);
    if (diff > 0.004) return el('span', { class: 'cu-over' }, `Over by ${money(diff)}`);
    return el('span', {}, 'Agrees');
  }

  function localToday() {
    const d = new Date();
    return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
  }

  // Every request of this screen, the slip's included, goes out here, through
  // the shell's request hooks: with staff access on they add the session.
  async function request(path, init = {}) {
    try {
      return await window.ZalefiShell.send(path, init);
    } catch {
      throw new Error('Cannot reach the shop server. Check that Zalefi Wash is running, then try again.');
    }
  }

  async function api(path, body) {
    const init = body === undefined ? {} : {
      method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body),
    };
    const res = await request(path, init);
    let data = null;
    try { data = await res.json(); } catch { data = null; }
    if (!data) throw new Error(`The server answered ${res.status} without details.`);
    if (!res.ok || data.ok === false) throw new Error(data.error || `The server answered ${res.status}.`);
    return data;
  }

  // ---------- the screen ----------

  function build(section) {
    section.append(
      el('style', {}, STYLE),
      el('div', { class: 'view-head' },
        el('h1', { id: 'h-cashup' }, 'End of day'),
        el('div', { class: 'cu-head-tools' },
          el('label', { class: 'field' }, el('span', {}, 'Day'), el('input', { type: 'date', id: 'cu-date' })),
          el('button', { type: 'button', class: 'btn btn-ghost', id: 'cu-today' }, 'Today'))),
      el('div', { id: 'cu-error', class: 'banner banner-error', role: 'alert', hidden: true }),
      el('div', { id: 'cu-kpis', class: 'kpis small' }),
      el('div', { class: 'grid-2' },
        el('article', { class: 'card' }, el('h2', {}, 'Takings by method'), el('table', { class: 'cu-table', id: 'cu-methods' })),
        el('article', { class: 'card' }, el('h2', {}, 'Takings by staff'), el('table', { class: 'cu-table', id: 'cu-staff' }))),
      el('article', { class: 'card', id: 'cu-corrections', hidden: true },
        el('h2', {}, 'Refunds and transfers'),
        el('p', { class: 'hint' }, 'Refunds were paid out of the drawer and are already taken off the takings above. Transfers moved money from a voided ticket to its re-issue: no money changed hands.'),
        el('table', { class: 'cu-table', id: 'cu-refunds' }),
        el('table', { class: 'cu-table', id: 'cu-transfers' })),
      el('form', { id: 'cu-form', class: 'card form', novalidate: true, autocomplete: 'off' },
        el('h2', {}, 'Count the drawer'),
        el('p', { class: 'hint' }, 'Enter what you counted for each method. A method left blank counts as nothing.'),
        el('div', { id: 'cu-form-error', class: 'form-error', role: 'alert', hidden: true }),
        el('table', { class: 'cu-table', id: 'cu-count' }),
        el('p', {}, 'Difference: ', el('output', { id: 'cu-diff', 'aria-live': 'polite' })),
        el('label', { class: 'field' }, el('span', {}, 'Note'), el('textarea', { name: 'note', rows: 2, maxlength: 1000 })),
        el('div', { class: 'form-actions' },
          el('button', { type: 'submit', class: 'btn btn-primary', id: 'cu-close' }, 'Close the day'))),
      el('article', { class: 'card', id: 'cu-closing' }),
      el('article', { class: 'card' },
        el('h2', {}, 'Cash-up slip'),
        el('div', { class: 'print-row' },
          el('button', { type: 'button', class: 'btn btn-ghost', id: 'cu-print' }, 'Print slip'),
          el('button', { type: 'button', class: 'btn btn-ghost', id: 'cu-print-receipt' }, 'Print on receipt printer'),
          el('label', { class: 'field' }, el('span', { class: 'sr' }, 'Paper'),
            el('select', { id: 'cu-paper' }, el('option', { value: '80' }, '80 mm roll'), el('option', { value: 'a4' }, 'A4 sheet'))),
          el('a', { class: 'btn btn-ghost', id: 'cu-csv', download: true }, 'CSV')),
        el('p', { id: 'cu-slip-error', class: 'form-error', role: 'alert', hidden: true }),
        el('iframe', { id: 'cu-slip', class: 'ticket-frame cu-slip', title: 'Cash-up slip', sandbox: 'allow-same-origin allow-modals' })));

    $('#cu-date').addEventListener('change', () => load($('#cu-date').value));
    $('#cu-today').addEventListener('click', () => load(''));
    $('#cu-form').addEventListener('submit', closeDay);
    $('#cu-form').addEventListener('input', showLiveDifference);
    $('#cu-paper').addEventListener('change', showSlip);
    $('#cu-print').addEventListener('click', printSlip);
    $('#cu-print-receipt').addEventListener('click', () => { if (state.day) shell.printSlipOnReceiptPrinter(state.day.date); });
  }

  async function load(date) {
    const ticket = ++state.loading;
    try {
      const day = await api(`/api/cashup${date ? `?date=${encodeURIComponent(date)}` : ''}`);
      if (ticket !== state.loading) return;  // a later choice of day won
      state.day = day;
      $('#cu-error').hidden = true;
      render();
    } catch (e) {
      const banner = $('#cu-error');
      banner.textContent = e.message;
      banner.hidden = false;
    }
  }

  function kpi(label, value, cls) {
    return el('div', { class: `kpi ${cls || ''}` }, el('small', {}, label), el('strong', {}, value));
  }

  function takingsTable(table, rows, keyName, emptyLabel) {
    const body = rows.length ? rows.map((r) => el('tr', {},
      el('td', {}, r[keyName] || emptyLabel), el('td', {}, String(r.count)), el('td', {}, money(r.total))))
      : [el('tr', {}, el('td', { colspan: 3, class: 'hint' }, 'No payments on this day.'))];
    table.replaceChildren(el('tr', {}, el('th', {}, keyName === 'method' ? 'Method' : 'Staff'), el('th', {}, 'Payments'), el('th', {}, 'Total')), ...body);
  }

  // Refunds and transfers come only on a day that has them.
  function renderCorrections(day) {
    const time = (at) => String(at || '').slice(11, 16);
    const refunds = day.refunds ? day.refunds.entries : [];
    const transfers = day.transfers ? day.transfers.entries : [];
    $('#cu-corrections').hidden = !refunds.length && !transfers.length;
    $('#cu-refunds').hidden = !refunds.length;
    $('#cu-transfers').hidden = !transfers.length;
    $('#cu-refunds').replaceChildren(
      el('tr', {}, el('th', {}, 'Refund'), el('th', {}, 'Method'), el('th', {}, 'Time'), el('th', {}, 'Amount')),
      ...refunds.map((r) => el('tr', { 'data-refund': r.ticket_no },
        el('td', {}, r.ticket_no, r.staff_user ? el('span', { class: 'hint' }, ` · ${r.staff_user}`) : null),
        el('td', {}, r.method), el('td', {}, time(r.at)), el('td', {}, money(r.amount)))),
      refunds.length ? el('tr', {}, el('th', { colspan: 3 }, `${day.refunds.count} refund${day.refunds.count === 1 ? '' : 's'}`), el('th', {}, money(day.refunds.total))) : null);
    $('#cu-transfers').replaceChildren(
      el('tr', {}, el('th', {}, 'Transfer'), el('th', {}, 'To'), el('th', {}, 'Time'), el('th', {}, 'Amount')),
      ...transfers.map((t) => el('tr', { 'data-transfer': t.ticket_no },
        el('td', {}, t.ticket_no, t.staff_user ? el('span', { class: 'hint' }, ` · ${t.staff_user}`) : null),
        el('td', {}, t.to_ticket_no || ''), el('td', {}, time(t.at)), el('td', {}, money(t.amount)))));
  }

  // Methods that took money that day first, then the others, so any can be counted.
  function countMethods(day) {
    const seen = day.by_method.map((m) => m.method);
    return [...seen, ...METHODS.filter((m) => !seen.includes(m))];
  }

  function expectedOf(method) {
    const line = state.day.by_method.find((m) => m.method === method);
    return line ? line.total : 0;
  }

  // A day closed before shows what was counted then, ready to count again.
  function lastCounted(method) {
    const line = state.day.closing && state.day.closing.lines.find((l) => l.method === method);
    return line ? String(line.counted) : null;
  }

  function render() {
    const day = state.day;
    $('#cu-date').value = day.date;
    const times = day.first_payment_at ? `${day.first_payment_at.slice(11, 16)}–${day.last_payment_at.slice(11, 16)}` : '—';
    $('#cu-kpis').replaceChildren(
      kpi('Taken', money(day.total), 'accent'),
      kpi('Payments', String(day.payment_count)),
      kpi('First – last', times),
      kpi('Collected', String(day.collected_count)),
      day.closing ? kpi('Closed', day.closing.closed_at.slice(11, 16), day.closing.difference < -0.004 ? 'bad' : 'good') : kpi('Closed', 'Not yet'));
    takingsTable($('#cu-methods'), day.by_method, 'method', '');
    takingsTable($('#cu-staff'), day.by_staff, 'staff_user', 'No sign-in');
    renderCorrections(day);

    $('#cu-count').replaceChildren(
      el('tr', {}, el('th', {}, 'Method'), el('th', {}, 'Expected'), el('th', {}, 'Counted'), el('th', {}, 'Difference')),
      ...countMethods(day).map((m) => el('tr', { 'data-method': m },
        el('td', {}, m),
        el('td', {}, money(expectedOf(m))),
        el('td', {}, el('input', { type: 'number', inputmode: 'decimal', min: '0', step: 'any', name: `counted-${m}`, 'aria-label': `Counted ${m}`, value: lastCounted(m) })),
        el('td', { class: 'cu-line-diff' }))));
    $('#cu-form').elements.note.value = '';
    $('#cu-form-error').hidden = true;
    showLiveDifference();
    renderClosing();
    showSlip();
  }

  function countedAmounts() {
    const counted = {};
    for (const row of document.querySelectorAll('#cu-count tr[data-method]')) {
      const raw = $('input', row).value.trim();
      if (raw !== '') counted[row.dataset.method] = Number(raw);
    }
    return counted;
  }

  function showLiveDifference() {
    if (!state.day) return;
    const counted = countedAmounts();
    let total = 0;
    for (const row of document.querySelectorAll('#cu-count tr[data-method]')) {
      const m = row.dataset.method;
      const diff = roundMoney((counted[m] || 0) - expectedOf(m));
      total += diff;
      $('.cu-line-diff', row).replaceChildren(money(diff));
    }
    $('#cu-diff').replaceChildren(differenceText(roundMoney(total)));
  }

  function renderClosing() {
    const day = state.day;
    const box = $('#cu-closing');
    if (!day.closing) {
      box.replaceChildren(el('h2', {}, 'Closing'), el('p', { class: 'hint' }, 'This day has not been closed yet.'));
      return;
    }
    const c = day.closing;
    box.replaceChildren(...[
      el('h2', {}, 'Latest closing'),
      el('p', {}, `Closed ${c.closed_at}${c.closed_by ? ` by ${c.closed_by}` : ''}: expected ${money(c.expected_total)}, counted ${money(c.counted_total)}. `,
        differenceText(c.difference)),
      c.note ? el('p', { class: 'hint' }, `Note: ${c.note}`) : null,
      day.earlier_closings.length ? el('details', {},
        el('summary', {}, `${day.earlier_closings.length} earlier closing${day.earlier_closings.length > 1 ? 's' : ''} of this day`),
        el('ul', { class: 'mini-list' }, day.earlier_closings.map((e) => el('li', {},
          `${e.closed_at}${e.closed_by ? ` · ${e.closed_by}` : ''}`, differenceText(e.difference))))) : null,
    ].filter(Boolean));
  }

  // The slip is fetched like every other request and the frame shows the
  // page fetched: a frame pointed at the address would load it without the
  // staff session and show the server's refusal instead.
  function showSlip() {
    if (!state.day) return;
    const date = encodeURIComponent(state.day.date);
    $('#cu-csv').href = `/api/cashup?date=${date}&format=csv`;
    state.slip = loadSlip(`/api/cashup?date=${date}&format=html&paper=${encodeURIComponent($('#cu-paper').value)}`);
  }

  async function loadSlip(path) {
    const ticket = ++state.slipLoading;
    const frame = $('#cu-slip');
    const error = $('#cu-slip-error');
    try {
      const res = await request(path);
      const page = await res.text();
      if (ticket !== state.slipLoading) return;  // a later day or paper won
      if (!res.ok) throw new Error(refusalText(page, res.status));
      error.hidden = true;
      frame.srcdoc = page;
      await new Promise((resolve) => { frame.addEventListener('load', resolve, { once: true }); });
    } catch (e) {
      if (ticket !== state.slipLoading) return;
      frame.srcdoc = '';
      error.textContent = `The cash-up slip could not be loaded: ${e.message}`;
      error.hidden = false;
    }
  }

  function refusalText(body, status) {
    try { return JSON.parse(body).error || `The server answered ${status}.`; } catch { return `The server answered ${status}.`; }
  }

  async function printSlip() {
    await state.slip;
    const frame = $('#cu-slip');
    if (!$('#cu-slip-error').hidden || !frame.contentWindow) return;
    frame.contentWindow.print();
  }

  async function closeDay(event) {
    event.preventDefault();
    const form = $('#cu-form');
    const button = $('#cu-close');
    if (button.disabled || !state.day) return;
    button.disabled = true;
    try {
      state.day = await api('/api/cashup', { date: state.day.date, counted: countedAmounts(), note: form.elements.note.value });
      render();
    } catch (e) {
      const box = $('#cu-form-error');
      box.textContent = e.message;
      box.hidden = false;
    } finally {
      button.disabled = false;
    }
  }

  // Defer scripts run once the page is parsed and before the shell routes, so
  // the screen is built and registered here, at once.
  const section = document.getElementById('view-cashup');
  const shell = window.ZalefiShell;
  if (section && shell) {
    build(section);
    shell.registerView('cashup', () => load(state.day && state.day.date !== localToday() ? state.day.date : ''));
  }
})();
