// The codes a barcode scanner or the keyboard brings to the screen: a
// garment's tag code (<ticket number>-<line number>, e.g. LW-2026-014-3) or
// a ticket number, in any letter case and with or without the zeros of the
// ticket's sequence. A code names a ticket only when it is that ticket's
// number or one of its tags: a scan never opens or moves a ticket that
// merely resembles it.

import { fetchOrders } from './ticket-source.js';
import { STAGES } from './shop-terms.js';

// "lw-2026-0014-03" and "LW-2026-14-3" are one code.
export function codeKey(code) {
  return String(code ?? '').trim().toUpperCase().split('-')
    .map((part) => (/^\d+$/.test(part) ? part.replace(/^0+(?=\d)/, '') : part)).join('-');
}

// { order, item } for the order among `orders` that the code names (item
// is null for its ticket number), or null.
export function orderNamedBy(code, orders) {
  const key = codeKey(code);
  if (!key) return null;
  for (const order of orders) {
    if (codeKey(order.ticket_no) === key) return { order, item: null };
    const item = (order.items || []).find((i) => codeKey(i.tag_code) === key);
    if (item) return { order, item };
  }
  return null;
}

// How many of a ticket's garments are at a stage or past it, of how many;
// a one-line ticket counts as one garment at the ticket's stage.
export function arrivedAt(order, stage) {
  const garments = order.items && order.items.length ? order.items : [order];
  const target = STAGES.indexOf(stage);
  const arrived = garments.filter((g) => STAGES.indexOf(g.status) >= target).length;
  return { arrived, all: garments.length };
}

// Asks the ticket search (which finds tickets by number, zeros or not, and
// by tag) and keeps only what the code names.
export async function findByCode(code) {
  if (!codeKey(code)) return null;
  const { orders } = await fetchOrders({ q: code.trim(), limit: 5 });
  return orderNamedBy(code, orders);
}
