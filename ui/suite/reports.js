// The reports screen: a report for a range of days, shown, printed or
// exported.

import { $, $$, el } from './dom.js';
import { api, send } from './api-client.js';
import { localDate, today } from './dates.js';
import { money } from './numbers.js';
import { shopDoc } from './shop-state.js';
import { showInFrame } from './ticket-print.js';
import { addScreen } from './navigation.js';

let lastReport = null;
let reportRuns = 0;  // the latest preview asked for; an earlier answer arriving later is dropped

function reportQuery() {
  const form = $('#rep-form');
  const params = new URLSearchParams({ type: form.elements.type.value });
  if (form.elements.from.value) params.set('from', form.elements.from.value);
  if (form.elements.to.value) params.set('to', form.elements.to.value);
  return params.toString();
}

// A link cannot be disabled: without its address it leads nowhere, and
// aria-disabled says so.
function updateExportLinks() {
  const q = reportQuery();
  const form = $('#rep-form');
  const range = new URLSearchParams();
  if (form.elements.from.value) range.set('from', form.elements.from.value);
  if (form.elements.to.value) range.set('to', form.elements.to.value);
  const problem = checkRange();
  for (const [sel, address] of [
    ['#rep-csv', `/api/export/csv?${q}`],
    ['#rep-xls', `/api/export/excel?${q}`],
    ['#rep-data-csv', `/api/export/csv?type=data&${range}`],
    ['#rep-data-payments-csv', `/api/export/csv?type=data-payments&${range}`],
    ['#rep-data-xlsx', `/api/export/excel?type=data&${range}`],
  ]) {
    const link = $(sel);
    if (problem) {
      link.removeAttribute('href');
      link.setAttribute('aria-disabled', 'true');
      link.title = problem;
    } else {
      link.href = address;
      link.removeAttribute('aria-disabled');
      link.removeAttribute('title');
    }
  }
  const err = $('#rep-error');
  err.textContent = problem;
  err.hidden = !problem;
}

function checkRange() {
  const form = $('#rep-form');
  const from = form.elements.from.value;
  const to = form.elements.to.value;
  if (from && to && from > to) return 'The "From" date is after the "To" date.';
  return '';
}

async function runReport(event) {
  if (event) event.preventDefault();
  const err = $('#rep-error');
  err.hidden = true;
  const problem = checkRange();
  if (problem) { err.textContent = problem; err.hidden = false; return; }
  const button = $('#rep-run');
  button.disabled = true;
  const run = ++reportRuns;
  try {
    const report = await api(`/api/report-preview?${reportQuery()}`);
    if (run !== reportRuns) return;
    lastReport = report;
    const s = report.summary;
    const kpi = (label, value, cls = '') => el('div', { class: `kpi ${cls}` }, el('small', {}, label), el('strong', {}, value));
    $('#rep-summary').replaceChildren(...(report.type === 'corrections' ? correctionFigures(s, kpi) : [
      kpi('Tickets', String(s.count), 'accent'),
      kpi('Gross billed', money(s.total_billed)),
      kpi('Collected', money(s.total_paid), 'good'),
      kpi('Pending balance', money(s.total_balance), s.total_balance > 0.004 ? 'bad' : '')]));
    $('#rep-summary').hidden = false;
    const frame = $('#rep-frame');
    frame.hidden = false;
    showInFrame(frame, report.html || '');
    $('#rep-print').disabled = false;
  } catch (e) {
    if (run !== reportRuns) return;
    err.textContent = e.message;
    err.hidden = false;
  } finally {
    if (run === reportRuns) button.disabled = false;
  }
}

// The corrections report counts corrections, not tickets; voids of paid
// tickets are the figure an owner watches.
function correctionFigures(s, kpi) {
  return [
    kpi('Voids', String(s.voids), 'accent'),
    kpi('Voids of paid tickets', String(s.voids_of_paid), s.voids_of_paid ? 'bad' : ''),
    kpi('Refunded', money(Math.abs(s.refunded_value))),
    kpi('Re-issues', String(s.reissues)),
    kpi('Amendments', String(s.amendments)),
  ];
}

function setQuickRange(kind) {
  const form = $('#rep-form');
  const now = new Date();
  let from = '';
  let to = '';
  if (kind === 'today') { from = to = today(); }
  if (kind === '7') { from = localDate(new Date(now.getFullYear(), now.getMonth(), now.getDate() - 6)); to = today(); }
  if (kind === 'month') { from = localDate(new Date(now.getFullYear(), now.getMonth(), 1)); to = today(); }
  form.elements.from.value = from;
  form.elements.to.value = to;
  updateExportLinks();
  runReport();
}

// An export is fetched through the request hooks (with staff access on they
// add the session, which a plain link would not carry) and then saved under
// the name the program gives it.
async function downloadExport(event) {
  const link = event.currentTarget;
  event.preventDefault();
  const address = link.getAttribute('href');
  if (!address) return;
  const err = $('#rep-error');
  err.hidden = true;
  try {
    const res = await send(address);
    if (!res.ok) {
      let message = `The server answered ${res.status}.`;
      try { message = (await res.json()).error || message; } catch { /* not JSON */ }
      throw new Error(message);
    }
    const disposition = res.headers.get('Content-Disposition') || '';
    const named = /filename="?([^";]+)"?/.exec(disposition);
    const url = URL.createObjectURL(await res.blob());
    const save = el('a', { href: url, download: named ? named[1] : 'export' });
    document.body.append(save);
    save.click();
    save.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
  } catch (e) {
    err.textContent = e.message || 'Cannot reach the shop server. Check that Zalefi Wash is running, then try again.';
    err.hidden = false;
  }
}

export function wireReports() {
  $('#view-reports').innerHTML = MARKUP;
  addScreen('reports', {
    onShow: () => { if (!lastReport && shopDoc()) runReport(); },
  });
  const rep = $('#rep-form');
  rep.addEventListener('submit', runReport);
  rep.addEventListener('change', updateExportLinks);
  rep.addEventListener('input', updateExportLinks);
  for (const b of $$('[data-range]', rep)) b.addEventListener('click', () => setQuickRange(b.dataset.range));
  $('#rep-type').addEventListener('change', () => runReport());
  for (const link of $$('a[download]', rep)) link.addEventListener('click', downloadExport);
  $('#rep-print').addEventListener('click', () => { const w = $('#rep-frame').contentWindow; if (w) w.print(); });
  updateExportLinks();
}

// The screen's own markup: constant, never built from data.
const MARKUP = `
  <div class="view-head">
    <h1 id="h-reports">Reports</h1>
  </div>
  <form id="rep-form" class="card form rep-form" novalidate>
    <div class="row-4">
      <label class="field">
        <span>Report</span>
        <select name="type" id="rep-type">
          <option value="revenue">Revenue &amp; ticket ledger</option>
          <option value="uncollected">Uncollected garments</option>
          <option value="pending_balances">Pending balances</option>
          <option value="services">Services &amp; category mix</option>
          <option value="corrections">Corrections &amp; voids</option>
        </select>
      </label>
      <label class="field"><span>From</span><input type="date" name="from" id="rep-from"></label>
      <label class="field"><span>To</span><input type="date" name="to" id="rep-to"></label>
      <div class="field quick-range">
        <span>Quick range</span>
        <div class="chips small">
          <button type="button" class="chip" data-range="today">Today</button>
          <button type="button" class="chip" data-range="7">7 days</button>
          <button type="button" class="chip" data-range="month">This month</button>
          <button type="button" class="chip" data-range="all">All</button>
        </div>
      </div>
    </div>
    <div id="rep-error" class="form-error" role="alert" hidden></div>
    <div class="form-actions">
      <button type="submit" class="btn btn-primary" id="rep-run" data-icon="report">Preview</button>
      <a class="btn btn-ghost" id="rep-csv" data-icon="download" href="/api/export/csv?type=revenue" download>CSV</a>
      <a class="btn btn-ghost" id="rep-xls" data-icon="download" href="/api/export/excel?type=revenue" download>Spreadsheet</a>
      <button type="button" class="btn btn-ghost" id="rep-print" data-icon="print" disabled>Print</button>
    </div>
    <div class="form-actions">
      <span class="hint">Data for a spreadsheet (plain numbers, ISO dates):</span>
      <a class="btn btn-ghost" id="rep-data-csv" data-icon="download" href="/api/export/csv?type=data" download>Tickets CSV</a>
      <a class="btn btn-ghost" id="rep-data-payments-csv" data-icon="download" href="/api/export/csv?type=data-payments" download>Payments CSV</a>
      <a class="btn btn-ghost" id="rep-data-xlsx" data-icon="download" href="/api/export/excel?type=data" download>Workbook (.xlsx)</a>
    </div>
  </form>
  <div id="rep-summary" class="kpis small" hidden></div>
  <iframe id="rep-frame" class="report-frame" title="Report preview" sandbox="allow-same-origin allow-modals" hidden></iframe>
`;
