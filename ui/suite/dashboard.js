// The dashboard: the day's figures, the charts, the tickets ready for pick-up.

import { $, el } from './dom.js';
import { grouped, money } from './numbers.js';
import { shopDoc } from './shop-state.js';
import { OPEN_STAGES, isOwed, isOverdue, isVoided } from './shop-terms.js';
import { fetchOrders, filteredSource, stagesSource } from './ticket-source.js';
import { addScreen, addressOf, markListStale } from './navigation.js';
import { chartWidth, stageChart, dayChart, categoryChart } from './dashboard-charts.js';
import { openTicket } from './ticket-sheet.js';
import { presetStageFilter } from './tickets.js';
import { checkFailedMessages } from './message-alert.js';

let dash = { ready: null, overdue: null };  // the lists from the ticket search

export function renderDashboard() {
  const doc = shopDoc();
  const k = doc.kpis;
  const kpi = (label, value, cls = '') => el('div', { class: `kpi ${cls}` }, el('small', {}, label), el('strong', { title: value }, value));
  $('#kpis').replaceChildren(
    kpi('Billed today', money(k.revenue_today), 'accent'),
    kpi('In progress', String(k.in_progress_count)),
    kpi('Ready for pick-up', String(k.ready_pickup_count), k.ready_pickup_count ? 'good' : ''),
    kpi('Unpaid balances', money(k.unpaid_balance), k.unpaid_balance > 0.004 ? 'bad' : ''),
    kpi('Billed in total', money(k.revenue_total)),
    kpi('Collected money', money(k.paid_total), 'good'),
    kpi('Tickets', String(k.total_orders)),
    kpi('Collected tickets', String(k.collected_count)),
    kpi('Average ticket', money(k.avg_ticket)),
    kpi('Active services', String(k.service_count)),
    kpi('Measurement cards', String(k.measurement_count)),
    overdueKpi(kpi),
  );
  $('#chart-stages').replaceChildren(stageChart(doc.status_breakdown, chartWidth('#chart-stages')));
  $('#chart-days').replaceChildren(...dayChart(doc.daily_flow, chartWidth('#chart-days')));
  $('#chart-categories').replaceChildren(...categoryChart(doc.category_breakdown, chartWidth('#chart-categories')));
  renderReadyList();
}

function overdueKpi(kpi) {
  const overdue = dash.overdue;
  if (!overdue) return kpi('Overdue', '…');
  const text = `${grouped(overdue.count, 0)}${overdue.more ? '+' : ''}`;
  return kpi('Overdue', text, overdue.count ? 'bad' : '');
}

function renderReadyList() {
  const ready = dash.ready;
  if (!ready) return;
  // A voided ticket waits for nobody.
  const rows = ready.orders.filter((o) => !isVoided(o)).map((o) => el('li', {},
    el('button', { type: 'button', onclick: () => openTicket(o.id) }, `${o.ticket_no} · ${o.customer_name}`),
    el('span', { class: isOwed(o) ? 'overdue' : 'hint' }, isOwed(o) ? `owes ${money(o.balance_amount)}` : o.hanger_bin)));
  if (ready.total > ready.orders.length) {
    rows.push(el('li', { class: 'more' }, el('a', {
      href: addressOf('tickets'), onclick: () => presetStageFilter('Ready'),
    }, `All ${grouped(ready.total, 0)} ready tickets`)));
  }
  $('#ready-list').replaceChildren(...(rows.length ? rows : [el('li', { class: 'empty' }, 'Nothing is waiting for pick-up.')]));
}

const DASH_READY = 8;
const OVERDUE_LOOK = 1000;  // open tickets looked at for the overdue figure

async function loadDashboardLists() {
  checkFailedMessages();
  try {
    const [ready, overdue] = await Promise.all([
      fetchOrders({ stage: 'Ready', limit: DASH_READY }),
      filteredSource(stagesSource('', OPEN_STAGES), isOverdue, OVERDUE_LOOK)(0, OVERDUE_LOOK),
    ]);
    dash = { ready, overdue: { count: overdue.orders.length, more: overdue.more } };
  } catch (e) {
    markListStale('dashboard');
    $('#ready-list').replaceChildren(el('li', { class: 'empty' }, `Could not read the tickets: ${e.message}`));
    return;
  }
  renderDashboard();
}

export function wireDashboard() {
  $('#view-dashboard').innerHTML = MARKUP;
  addScreen('dashboard', {
    onShow: (changed) => { if (changed && shopDoc()) renderDashboard(); },  // charts take the width they now have
    loadList: loadDashboardLists,
  });
}

// The screen's own markup: constant, never built from data.
const MARKUP = `
  <div class="view-head">
    <h1 id="h-dashboard">Dashboard</h1>
    <button type="button" class="btn btn-ghost" id="refresh-btn" data-icon="refresh">Refresh</button>
  </div>
  <!-- Old or failed backups (ui/suite/backup-guard.js) -->
  <div id="backup-warning" class="backup-warning" role="alert" hidden></div>
  <!-- Messages the outbox gave up on (ui/suite/message-alert.js) -->
  <div id="message-warning" class="backup-warning" role="alert" hidden></div>
  <div class="kpis" id="kpis"></div>
  <div class="grid-2">
    <article class="card">
      <h2>Orders per stage</h2>
      <div id="chart-stages" class="chart"></div>
    </article>
    <article class="card">
      <h2>Last seven days</h2>
      <div id="chart-days" class="chart"></div>
    </article>
    <article class="card">
      <h2>Revenue by category</h2>
      <div id="chart-categories" class="chart"></div>
    </article>
    <article class="card">
      <h2>Waiting for pick-up</h2>
      <ul id="ready-list" class="mini-list"></ul>
    </article>
  </div>
`;
