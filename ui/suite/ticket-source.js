// The ticket search: pages of orders from the program, newest first, and
// sources that read on from a cursor (one stage, several stages merged, or
// orders passing a test the program's search cannot apply).

import { api } from './api-client.js';
import { rememberOrders } from './shop-state.js';
import { STAGES, OPEN_STAGES, isOwed, isOverdue } from './shop-terms.js';

export const PAGE = 50;
export const MAX_PAGE = 200;

// One page of the ticket search, newest first.
export async function fetchOrders({ q = '', stage = '', limit = PAGE, beforeId = 0 } = {}) {
  const params = new URLSearchParams();
  if (q) params.set('q', q);
  if (stage) params.set('stage', stage);
  params.set('limit', String(limit));
  if (beforeId) params.set('before_id', String(beforeId));
  const answer = await api(`/api/orders?${params}`);
  const orders = Array.isArray(answer.orders) ? answer.orders : [];
  rememberOrders(orders);
  return { orders, total: Number(answer.total) || 0 };
}

export async function fetchOrder(id) {
  const answer = await api(`/api/orders?id=${encodeURIComponent(id)}`);
  const order = (answer.orders || [])[0] || null;
  if (order) rememberOrders([order]);
  return order;
}

// A source reads the next orders below a cursor (an order id, 0 for the
// newest): { orders, cursor, more, total }; total is null when unknown.
function searchSource(q, stage) {
  return async (beforeId, wanted) => {
    const limit = Math.min(wanted, MAX_PAGE);  // the route answers no more than this at once
    const page = await fetchOrders({ q, stage, limit, beforeId });
    const last = page.orders[page.orders.length - 1];
    return { orders: page.orders, cursor: last ? last.id : beforeId, more: page.orders.length === limit, total: page.total };
  };
}

// The route's order: newest first by creation time, then by id.
function newerFirst(a, b) {
  if (a.created_at !== b.created_at) return a.created_at < b.created_at ? 1 : -1;
  return b.id - a.id;
}

// Several stages at once, merged newest first. Each stage keeps what it
// read beyond the page it was needed for, so the next page reads only what
// is missing; a page starting anywhere but the last cursor starts afresh.
export function stagesSource(q, stages) {
  const streams = stages.map((stage) => ({ read: searchSource(q, stage), buffer: [], cursor: 0, more: true, total: 0 }));
  let lastCursor = null;
  return async (beforeId, limit) => {
    if (beforeId !== lastCursor) {
      for (const s of streams) Object.assign(s, { buffer: [], cursor: beforeId, more: true });
    }
    // Every stage then holds its next `limit` orders, or all it has left.
    await Promise.all(streams.filter((s) => s.more && s.buffer.length < limit).map(async (s) => {
      const page = await s.read(s.cursor, limit - s.buffer.length);
      s.buffer.push(...page.orders);
      Object.assign(s, { cursor: page.cursor, more: page.more, total: page.total });
    }));
    const orders = [];
    while (orders.length < limit) {
      const next = streams.filter((s) => s.buffer.length).sort((a, b) => newerFirst(a.buffer[0], b.buffer[0]))[0];
      if (!next) break;
      orders.push(next.buffer.shift());
    }
    lastCursor = orders.length ? orders[orders.length - 1].id : beforeId;
    return {
      orders,
      cursor: lastCursor,
      more: streams.some((s) => s.buffer.length || s.more),
      total: streams.reduce((n, s) => n + s.total, 0),
    };
  };
}

// Orders of a source that pass a test the route cannot apply (owing,
// overdue), read in large pages; one call looks at no more than `budget`
// orders so that a long history never stalls the screen.
export function filteredSource(source, keep, budget = 2000) {
  return async (beforeId, limit) => {
    const found = [];
    let cursor = beforeId;
    let more = true;
    let looked = 0;
    while (found.length < limit && more && looked < budget) {
      const page = await source(cursor, MAX_PAGE);
      more = page.more;
      for (const [i, o] of page.orders.entries()) {
        looked += 1;
        cursor = o.id;
        if (keep(o)) found.push(o);
        if (found.length === limit) { more = more || i < page.orders.length - 1; break; }
      }
      if (!page.orders.length) more = false;
    }
    return { orders: found, cursor, more, total: null };
  };
}

// The route filters by text and stage; owing and overdue are judged here.
export function listSource(query, filter) {
  if (filter === 'open') return stagesSource(query, OPEN_STAGES);
  if (filter === 'owing') return filteredSource(searchSource(query, ''), isOwed);
  if (filter === 'overdue') return filteredSource(stagesSource(query, OPEN_STAGES), isOverdue);
  return searchSource(query, STAGES.includes(filter) ? filter : '');
}
