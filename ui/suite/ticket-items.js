// The ticket sheet's garments: each item of a ticket taken item by item,
// with its tag code, stage, price and extras, and the garment tags to print
// (the browser's print of the labels, or the receipt printer). A ticket
// taken as one service line has no items and no such panel.

import { el } from './dom.js';
import { money, quantity } from './numbers.js';
import { stageBadge } from './shop-terms.js';
import { addTicketPanel } from './ticket-sheet.js';
import { documentText, printOnReceiptPrinter } from './receipt-printer.js';

export function tagsAddress(orderId, format, paper) {
  return `/api/tags/${encodeURIComponent(orderId)}?format=${format}&paper=${paper}`;
}

function extrasText(extras) {
  return (extras || []).map((x) => `${x.name} ${money(x.amount)}`).join(' · ');
}

function garmentRow(item) {
  const extras = extrasText(item.extras);
  return el('li', { 'data-tag': item.tag_code },
    el('div', {}, el('span', { class: 'tag-code' }, item.tag_code), ' ', stageBadge(item.status)),
    el('div', { class: 'g-money' }, money(item.line_total)),
    el('div', { class: 'g-what' },
      `${quantity(item.qty)} × ${item.service_name} at ${money(item.unit_price)}`,
      extras ? el('span', { class: 'hint' }, `+ ${extras}`) : null,
      item.description ? el('span', { class: 'hint' }, item.description) : null,
      item.notes ? el('span', { class: 'hint' }, `Condition: ${item.notes}`) : null));
}

function tagActions(order) {
  const printer = el('button', { type: 'button', class: 'btn btn-ghost btn-sm', icon: 'print', 'data-print': 'tags-receipt-printer' },
    'Tags on receipt printer');
  printer.addEventListener('click', async () => {
    printer.disabled = true;
    try {
      await printOnReceiptPrinter(`Tags ${order.ticket_no}`, () => documentText(tagsAddress(order.id, 'text', 80)));
    } finally {
      printer.disabled = false;
    }
  });
  const link = (paper, cls) => el('a', {
    class: `btn ${cls} btn-sm`, href: tagsAddress(order.id, 'html', paper), target: '_blank', rel: 'noopener',
    icon: 'tag', 'data-print': `tags-${paper}`,
  }, `Print tags ${paper} mm`);
  return el('div', { class: 'print-row' }, link(80, 'btn-primary'), link(58, 'btn-ghost'), printer);
}

export function buildGarmentsPanel(order) {
  const items = Array.isArray(order.items) ? order.items : [];
  if (!items.length) return null;
  return el('section', { class: 'panel garments-panel', 'data-panel': 'garments' },
    el('h3', {}, `Garments (${items.length})`),
    el('ul', { class: 'garment-list' }, items.map(garmentRow)),
    tagActions(order));
}

addTicketPanel(buildGarmentsPanel);
