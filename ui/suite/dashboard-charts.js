// The dashboard's charts, drawn as SVG at the width they get.

import { $, el, svg } from './dom.js';
import { money } from './numbers.js';
import { STAGE_COLOURS, CATEGORY_COLOURS } from './shop-terms.js';

// Charts are drawn at the width they get, so that their text stays readable on a phone.
export function chartWidth(sel) {
  const w = $(sel).clientWidth;
  return w > 0 ? Math.max(260, Math.min(w, 640)) : 420;
}

export function stageChart(rows, w) {
  const max = Math.max(1, ...rows.map((r) => r.count));
  const rowH = 30;
  const labelW = 86;
  const barMax = w - labelW - 50;
  return svg('svg', { viewBox: `0 0 ${w} ${rows.length * rowH}`, role: 'img', 'aria-label': 'Orders per stage' },
    rows.map((r, i) => {
      const y = i * rowH;
      const len = r.count ? Math.max(3, (r.count / max) * barMax) : 0;
      return svg('g', {},
        svg('title', {}, `${r.status}: ${r.count} tickets, ${money(r.total_amount)}`),
        svg('text', { x: 0, y: y + 19, 'font-size': 13, fill: '#334155' }, r.status),
        svg('rect', { x: labelW, y: y + 6, width: barMax, height: 18, rx: 5, fill: '#f1f5f9' }),
        svg('rect', { x: labelW, y: y + 6, width: len, height: 18, rx: 5, fill: STAGE_COLOURS[r.status] || '#94a3b8' }),
        svg('text', { x: labelW + barMax + 8, y: y + 19, 'font-size': 13, 'font-weight': 700, fill: '#0f172a' }, r.count),
      );
    }));
}

export function dayChart(days, w) {
  const slot = w / days.length;
  const twoLineLabels = slot < 56;  // a phone: weekday above the day of the month
  const h = 190, top = 22, bottom = twoLineLabels ? 38 : 28;
  const max = Math.max(1, ...days.map((d) => d.revenue));
  const barW = Math.min(34, slot * 0.6);
  const plotH = h - top - bottom;
  const chart = svg('svg', { viewBox: `0 0 ${w} ${h}`, role: 'img', 'aria-label': 'Tickets and revenue over the last seven days' },
    svg('line', { x1: 0, x2: w, y1: h - bottom, y2: h - bottom, stroke: '#e2e8f0' }),
    days.map((d, i) => {
      const x = i * slot + (slot - barW) / 2;
      const bh = d.revenue > 0 ? Math.max(2, (d.revenue / max) * plotH) : 0;
      const ch = d.collected > 0 ? Math.max(2, (Math.min(d.collected, d.revenue) / max) * plotH) : 0;
      const isToday = i === days.length - 1;
      return svg('g', {},
        svg('title', {}, `${d.date}: ${d.orders_count} tickets, billed ${money(d.revenue)}, paid so far ${money(d.collected)}`),
        svg('rect', { x, y: h - bottom - bh, width: barW, height: bh, rx: 4, fill: 'var(--brand)', opacity: 0.35 }),
        svg('rect', { x: x + barW * 0.2, y: h - bottom - ch, width: barW * 0.6, height: ch, rx: 3, fill: '#059669' }),
        svg('text', { x: x + barW / 2, y: h - bottom - bh - 6, 'text-anchor': 'middle', 'font-size': 11, 'font-weight': 700, fill: '#0f172a' },
          d.orders_count ? `${d.orders_count}` : ''),
        svg('text', { x: x + barW / 2, y: h - (twoLineLabels ? 21 : 9), 'text-anchor': 'middle', 'font-size': 11, fill: isToday ? '#0f172a' : '#64748b', 'font-weight': isToday ? 700 : 400 },
          twoLineLabels ? d.label.split(' ').map((part, n) => svg('tspan', { x: x + barW / 2, dy: n ? 13 : 0 }, part)) : d.label),
      );
    }));
  const total = days.reduce((a, d) => a + d.revenue, 0);
  const count = days.reduce((a, d) => a + d.orders_count, 0);
  return [chart, el('div', { class: 'legend' },
    el('span', {}, el('i', { style: 'background:color-mix(in srgb, var(--brand) 35%, white)' }), 'Billed'),
    el('span', {}, el('i', { style: 'background:#059669' }), 'Paid so far'),
    el('span', {}, `${count} ticket${count === 1 ? '' : 's'} · ${money(total)} this week`))];
}

export function categoryChart(rows, w) {
  if (!rows.length) return [el('div', { class: 'empty' }, 'No tickets yet.')];
  const total = rows.reduce((a, r) => a + r.revenue, 0) || 1;
  const barH = 14, gap = 12;
  const max = Math.max(1, ...rows.map((r) => r.revenue));
  const lines = svg('svg', { viewBox: `0 0 ${w} ${rows.length * (barH + gap + 14)}`, role: 'img', 'aria-label': 'Revenue by category' },
    rows.map((r, i) => {
      const y = i * (barH + gap + 14);
      const pct = Math.round((r.revenue / total) * 100);
      return svg('g', {},
        svg('title', {}, `${r.category}: ${r.orders_count} tickets, ${money(r.revenue)}`),
        svg('text', { x: 0, y: y + 12, 'font-size': 13, fill: '#334155' }, `${r.category} · ${r.orders_count}`),
        svg('text', { x: w, y: y + 12, 'font-size': 13, 'font-weight': 700, 'text-anchor': 'end', fill: '#0f172a' }, `${money(r.revenue)} (${pct}%)`),
        svg('rect', { x: 0, y: y + 18, width: w, height: barH - 4, rx: 5, fill: '#f1f5f9' }),
        svg('rect', { x: 0, y: y + 18, width: Math.max(3, (r.revenue / max) * w), height: barH - 4, rx: 5, fill: CATEGORY_COLOURS[i % CATEGORY_COLOURS.length] }),
      );
    }));
  return [lines];
}
