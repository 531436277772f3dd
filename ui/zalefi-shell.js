// Zalefi Wash front end. Plain browser JavaScript, no build step; it talks
// only to the program that served it (shops are often offline).
'use strict';

(() => {
  const STAGES = ['Received', 'Washing', 'Ironing', 'Tailoring', 'Ready', 'Collected'];
  const CATEGORIES = ['Laundry', 'Dry Cleaning', 'Pressing', 'Tailoring', 'Alteration'];
  const UNITS = ['Piece', 'Kg', 'Pair', 'Suit'];
  const METHODS = ['M-Pesa', 'Cash', 'Card', 'Bank'];
  const GARMENTS = ['Suit', 'Dress', 'Trouser', 'Shirt', 'Kitenge', 'Uniform'];
  const STAGE_COLOURS = {
    Received: '#6366f1', Washing: '#0ea5e9', Ironing: '#f59e0b',
    Tailoring: '#c026d3', Ready: '#059669', Collected: '#94a3b8',
  };
  const CATEGORY_COLOURS = ['#0284c7', '#059669', '#f59e0b', '#c026d3', '#ef4444'];
  const UNIT_QTY_LABEL = { Kg: 'Weight (kg)', Pair: 'Pairs', Suit: 'Suits', Piece: 'Pieces' };
  const MAX_LOGO_BYTES = 400 * 1024;
  const REFRESH_MS = 30000;
  const SEARCH_PAUSE_MS = 250;
  // Longest texts the screen lets staff type; the ticket prints on 58 mm paper.
  const MAX = { name: 80, phone: 24, rack: 40, reference: 40, notes: 1000, number: 16 };

  // Icons are our own constant markup, never built from data.
  const ICONS = {
    plus: '<path d="M12 5v14M5 12h14"/>',
    chart: '<path d="M4 20V10M10 20V4M16 20v-7M22 20H2"/>',
    ticket: '<path d="M3 7a2 2 0 0 1 2-2h14a2 2 0 0 1 2 2v3a2 2 0 0 0 0 4v3a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2v-3a2 2 0 0 0 0-4z"/><path d="M14 5v14" stroke-dasharray="2 2"/>',
    ruler: '<path d="M3 17 17 3l4 4L7 21z"/><path d="m7 13 2 2M10 10l2 2M13 7l2 2"/>',
    tag: '<path d="M20.6 13.4 13.4 20.6a2 2 0 0 1-2.8 0L3 13V3h10l7.6 7.6a2 2 0 0 1 0 2.8z"/><circle cx="7.5" cy="7.5" r="1.5"/>',
    report: '<path d="M14 3H6a2 2 0 0 0-2 2v14a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2V9z"/><path d="M14 3v6h6M8 13h8M8 17h5"/>',
    gear: '<circle cx="12" cy="12" r="3"/><path d="M19.4 15a1.7 1.7 0 0 0 .3 1.8l.1.1a2 2 0 1 1-2.8 2.8l-.1-.1a1.7 1.7 0 0 0-1.8-.3 1.7 1.7 0 0 0-1 1.5V21a2 2 0 1 1-4 0v-.1a1.7 1.7 0 0 0-1.1-1.5 1.7 1.7 0 0 0-1.8.3l-.1.1a2 2 0 1 1-2.8-2.8l.1-.1a1.7 1.7 0 0 0 .3-1.8 1.7 1.7 0 0 0-1.5-1H3a2 2 0 1 1 0-4h.1a1.7 1.7 0 0 0 1.5-1.1 1.7 1.7 0 0 0-.3-1.8l-.1-.1a2 2 0 1 1 2.8-2.8l.1.1a1.7 1.7 0 0 0 1.8.3H9a1.7 1.7 0 0 0 1-1.5V3a2 2 0 1 1 4 0v.1a1.7 1.7 0 0 0 1 1.5 1.7 1.7 0 0 0 1.8-.3l.1-.1a2 2 0 1 1 2.8 2.8l-.1.1a1.7 1.7 0 0 0-.3 1.8V9a1.7 1.7 0 0 0 1.5 1H21a2 2 0 1 1 0 4h-.1a1.7 1.7 0 0 0-1.5 1z"/>',
    refresh: '<path d="M21 12a9 9 0 1 1-2.6-6.4L21 8"/><path d="M21 3v5h-5"/>',
    check: '<path d="M20 6 9 17l-5-5"/>',
    close: '<path d="M18 6 6 18M6 6l12 12"/>',
    download: '<path d="M12 3v12M7 10l5 5 5-5M5 21h14"/>',
    upload: '<path d="M12 21V9M7 14l5-5 5 5M5 3h14"/>',
    print: '<path d="M6 9V3h12v6"/><rect x="3" y="9" width="18" height="8" rx="2"/><path d="M6 14h12v7H6z"/>',
    cash: '<rect x="2" y="6" width="20" height="12" rx="2"/><circle cx="12" cy="12" r="2.5"/>',
    chat: '<path d="M21 12a8.5 8.5 0 0 1-12.6 7.4L3 21l1.6-5.2A8.5 8.5 0 1 1 21 12z"/>',
    arrow: '<path d="M5 12h14M13 6l6 6-6 6"/>',
    edit: '<path d="M12 20h9"/><path d="M16.5 3.5a2.1 2.1 0 0 1 3 3L7 19l-4 1 1-4z"/>',
    power: '<path d="M12 2v10"/><path d="M18.4 6.6a9 9 0 1 1-12.8 0"/>',
    copy: '<rect x="9" y="9" width="12" height="12" rx="2"/><path d="M5 15H4a2 2 0 0 1-2-2V4a2 2 0 0 1 2-2h9a2 2 0 0 1 2 2v1"/>',
  };

  const app = {
    doc: null,            // the last state document
    stateTag: '',         // its ETag, sent back to learn whether it changed
    orders: new Map(),    // every order seen, by id
    list: null,           // the ticket list in view (loadTickets)
    staleLists: new Set(['tickets', 'dashboard', 'new']),  // views whose lists need reading again
    dash: { ready: null, overdue: null },  // the dashboard's lists from the ticket search
    recent: [],           // the newest tickets, for today's intake
    view: 'dashboard',
    stageFilter: '',
    openOrderId: 0,
    selectedCard: 0,
    selectedService: 0,
    pendingLogo: null,    // a new logo data URI, '' to remove it, null for unchanged
    dueTouched: false,
    lastReport: null,
  };

  // ---------- small helpers ----------

  const $ = (sel, root = document) => root.querySelector(sel);
  const $$ = (sel, root = document) => Array.from(root.querySelectorAll(sel));

  function icon(name) {
    const span = document.createElement('span');
    span.innerHTML = `<svg class="ico" viewBox="0 0 24 24" aria-hidden="true">${ICONS[name] || ''}</svg>`;
    return span.firstChild;
  }

  // el('div', {class: 'x', onclick: fn}, 'text', childNode, ...): text always goes in as text.
  function el(tag, attrs, ...children) {
    const node = document.createElement(tag);
    for (const [key, value] of Object.entries(attrs || {})) {
      if (value === null || value === undefined || value === false) continue;
      if (key.startsWith('on')) node.addEventListener(key.slice(2), value);
      else if (key === 'icon') node.append(icon(value));
      else if (key === 'dataset') Object.assign(node.dataset, value);
      else if (value === true) node.setAttribute(key, '');
      else node.setAttribute(key, String(value));
    }
    for (const child of children.flat()) {
      if (child === null || child === undefined || child === false) continue;
      node.append(child instanceof Node ? child : String(child));
    }
    return node;
  }

  const SVG_NS = 'http://www.w3.org/2000/svg';
  function svg(tag, attrs, ...children) {
    const node = document.createElementNS(SVG_NS, tag);
    for (const [key, value] of Object.entries(attrs || {})) node.setAttribute(key, String(value));
    for (const child of children.flat()) {
      if (child === null || child === undefined) continue;
      node.append(child instanceof Node ? child : document.createTextNode(String(child)));
    }
    return node;
  }

  // Cents, half-way to the even neighbour, as the program rounds money.
  function roundMoney(x) {
    const cents = (Number(x) || 0) * 100;
    const nearest = Math.round(cents);
    const even = Math.abs(cents % 1) === 0.5 ? 2 * Math.round(cents / 2) : nearest;
    return even / 100;
  }

  function currency() {
    const c = (app.doc && app.doc.settings.currency || '').trim().toUpperCase();
    return c || 'KES';
  }

  function grouped(n, decimals) {
    return Math.abs(n).toLocaleString('en-US', { minimumFractionDigits: decimals, maximumFractionDigits: decimals });
  }

  function money(amount) {
    const n = Number(amount) || 0;
    const text = `${currency()} ${grouped(n, 2)}`;
    return n < -0.004 ? `-${text}` : text;
  }

  function shortMoney(amount) {
    const n = Number(amount) || 0;
    if (Math.abs(n) >= 1e6) return `${(n / 1e6).toFixed(1)}M`;
    if (Math.abs(n) >= 1e4) return `${Math.round(n / 1e3)}k`;
    return grouped(n, 0);
  }

  function quantity(q) {
    const n = Number(q) || 0;
    return Math.abs(n - Math.round(n)) < 0.001 ? grouped(Math.round(n), 0) : grouped(n, 2);
  }

  // Reads a typed amount or quantity the way people at the counter write it:
  // a comma followed by exactly three digits groups thousands ("1,500"), any
  // other comma is a decimal point ("1,5"). The server reads every comma as a
  // thousands separator, so the screen sends numbers, never the typed text.
  // Answers { empty: true }, { value: n } or { invalid: true }.
  function readNumber(text) {
    const typed = String(text ?? '').trim();
    if (!typed) return { empty: true };
    // "0,125" is a fraction: no thousands group starts with a lone zero.
    const grouped = /^[-+]?0?,/.test(typed) ? typed : typed.replace(/,(?=\d{3}(?!\d))/g, '');
    const plain = grouped.replace(/,/g, '.');
    if (!/^[-+]?(\d+\.?\d*|\.\d+)$/.test(plain)) return { invalid: true };
    const value = Number(plain);
    return Number.isFinite(value) ? { value } : { invalid: true };
  }

  // Whole numbers of the forms that keep the browser's own number box.
  function numberFrom(input) {
    const n = readNumber(input.value);
    return n.value ?? 0;
  }

  function localDate(d) {
    const p = (n) => String(n).padStart(2, '0');
    return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}`;
  }

  function today() { return localDate(new Date()); }

  function daysSince(dateText) {
    const m = /^(\d{4})-(\d{2})-(\d{2})/.exec(dateText || '');
    if (!m) return 0;
    const then = new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]));
    const now = new Date();
    const start = new Date(now.getFullYear(), now.getMonth(), now.getDate());
    return Math.round((start - then) / 86400000);
  }

  function isOwed(order) { return Number(order.balance_amount) > 0.004; }

  function isOverdue(order) {
    return order.status !== 'Collected' && /^\d{4}-\d{2}-\d{2}$/.test(order.due_date || '') && order.due_date < today();
  }

  // The phone as WhatsApp wants it: international digits, no plus.
  function whatsAppNumber(phone) {
    const d = String(phone || '').replace(/\D/g, '');
    if (d.length === 10 && d.startsWith('0')) return `254${d.slice(1)}`;
    if (d.length === 12 && d.startsWith('254')) return d;
    if (d.length === 9 && (d.startsWith('7') || d.startsWith('1'))) return `254${d}`;
    return d;
  }

  // Phones match on their national digits, so 0712 345 678, 712-345-678 and
  // +254712345678 find each other.
  function phoneMatches(phone, query) {
    if (!/^[\d\s().+-]+$/.test(query)) return false;
    const national = (text) => String(text || '').replace(/\D/g, '').replace(/^(254|0+)/, '');
    const wanted = national(query);
    return wanted.length >= 3 && national(phone).includes(wanted);
  }

  function readyMessage(order) {
    const s = app.doc.settings;
    const tpl = (s.whatsapp_tpl || '').trim() ||
      'Hello {customer}, your order {ticket} ({service}) is READY for pickup at {shop} ({rack}). Balance: {balance}.';
    const values = {
      customer: order.customer_name, ticket: order.ticket_no, service: order.service_name,
      shop: s.shop_name, rack: order.hanger_bin, balance: money(order.balance_amount),
    };
    return tpl.replace(/\{(customer|ticket|service|shop|rack|balance)\}/g, (_, key) => values[key] ?? '');
  }

  // A modal dialog sits in the browser's top layer, above any z-index, and
  // makes the rest of the page inert (unseen by screen readers too): while one
  // is open the toast lives inside it.
  function toast(text, bad = false) {
    const t = $('#toast');
    const host = $('dialog[open]') || document.body;
    if (t.parentElement !== host) host.append(t);
    t.textContent = text;
    t.classList.toggle('bad', bad);
    t.hidden = false;
    clearTimeout(toast.timer);
    toast.timer = setTimeout(() => { t.hidden = true; }, 3200);
  }

  function stageBadge(stage) {
    return el('span', { class: `stage st-${STAGES.includes(stage) ? stage : 'Collected'}` }, stage);
  }

  function fillSelect(select, values, current) {
    const keep = current ?? select.value;
    select.replaceChildren(...values.map((v) => (typeof v === 'object' ? v : el('option', { value: v }, v))));
    if (keep !== undefined && Array.from(select.options).some((o) => o.value === keep)) select.value = keep;
  }

  // ---------- talking to the program ----------

  class ApiError extends Error {
    constructor(message, status) { super(message); this.status = status; }
  }

  async function api(path, body) {
    const init = body === undefined ? {} : {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(body),
    };
    let res;
    try {
      // Staff sign-in (ui/suite/staff.js) adds its session token through window.zalefiFetch.
      res = await (window.zalefiFetch || fetch)(path, init);
    } catch {
      setConnection(false);
      throw new ApiError('Cannot reach the shop server. Check that Zalefi Wash is running, then try again.', 0);
    }
    setConnection(true);
    let data = null;
    try { data = await res.json(); } catch { data = null; }
    if (!data) throw new ApiError(`The server answered ${res.status} without details.`, res.status);
    if (!res.ok || data.ok === false) {
      throw new ApiError(data.error || `The server answered ${res.status}.`, res.status);
    }
    return data;
  }

  // Screens of the shop services live in ui/suite/*.js and register here:
  // registerView(name, onShow) adds #view-<name> to the navigation.
  const suiteViews = new Map();
  const ticketPanels = [];
  window.ZalefiShell = {
    api, el, svg, icon, toast,
    registerView(name, onShow) { suiteViews.set(name, onShow); },
    // addTicketPanel(build): build(order) returns a panel for the ticket sheet
    // (or null); applyOrder(order) shows an order the server just changed.
    addTicketPanel(build) { ticketPanels.push(build); },
    applyOrder(order) {
      replaceOrder(order);
      if (app.openOrderId === order.id) renderTicketDetail(order);
      renderTickets();
      refresh();
    },
    money, readyMessage, whatsAppNumber,
    useStyles(href) {
      if (!$(`link[href="${href}"]`)) document.head.append(el('link', { rel: 'stylesheet', href }));
    },
  };

  function setConnection(up) {
    $('#conn').textContent = up ? '' : 'Offline';
  }

  // The state document is asked for with the tag of the copy in hand: the
  // program answers 304 without a body while nothing has changed, which keeps
  // the 30-second poll of every counter and phone cheap.
  async function loadState() {
    const headers = app.stateTag && app.doc ? { 'If-None-Match': app.stateTag } : {};
    let res;
    try {
      res = await (window.zalefiFetch || fetch)('/api/state', { headers, cache: 'no-store' });
    } catch {
      setConnection(false);
      throw new ApiError('Cannot reach the shop server. Check that Zalefi Wash is running, then try again.', 0);
    }
    setConnection(true);
    if (res.status === 304 && app.doc) return false;
    let data = null;
    try { data = await res.json(); } catch { data = null; }
    if (!res.ok || !data || data.ok === false) {
      throw new ApiError((data && data.error) || `The server answered ${res.status}.`, res.status);
    }
    app.doc = data;
    app.stateTag = res.headers.get('ETag') || '';
    return true;
  }

  async function refresh() {
    let changed;
    try {
      changed = await loadState();
      $('#load-error').hidden = true;
    } catch (e) {
      const banner = $('#load-error');
      banner.textContent = `Could not load the shop's data: ${e.message}`;
      banner.hidden = false;
      return false;
    }
    if (changed) {
      rememberOrders(app.doc.orders);
      renderAll();
    }
    return true;
  }

  // ---------- orders: the ticket search ----------

  const PAGE = 50;
  const MAX_PAGE = 200;

  // Every order the screen has seen, by id, so that a ticket opens at once;
  // whatever the program answers later replaces it.
  function rememberOrders(orders) {
    for (const o of orders || []) app.orders.set(o.id, o);
  }

  // One page of the ticket search, newest first.
  async function fetchOrders({ q = '', stage = '', limit = PAGE, beforeId = 0 } = {}) {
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

  async function fetchOrder(id) {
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
  function stagesSource(q, stages) {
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
  function filteredSource(source, keep, budget = 2000) {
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

  function replaceOrder(order) {
    rememberOrders([order]);
    const i = app.list ? app.list.orders.findIndex((o) => o.id === order.id) : -1;
    if (i >= 0) app.list.orders[i] = order;
  }

  // ---------- shell: brand, navigation ----------

  function readableInk(hex) {
    const m = /^#?([0-9a-f]{6})$/i.exec(hex || '');
    if (!m) return '#ffffff';
    const v = parseInt(m[1], 16);
    const [r, g, b] = [(v >> 16) & 255, (v >> 8) & 255, v & 255];
    return (0.299 * r + 0.587 * g + 0.114 * b) > 170 ? '#0f172a' : '#ffffff';
  }

  function applyBrand() {
    const s = app.doc.settings;
    const colour = (s.brand_color || '').trim();
    if (colour && CSS.supports('color', colour)) {
      document.documentElement.style.setProperty('--brand', colour);
      document.documentElement.style.setProperty('--brand-ink', readableInk(colour));
      $('meta[name="theme-color"]').setAttribute('content', colour);
    }
    $('#shop-name').textContent = s.shop_name || 'Zalefi Wash';
    $('#branch-name').textContent = s.branch_name || 'Laundry, Dry Cleaning & Tailor POS';
    const logo = (s.logo_data_uri || '').trim();
    const img = $('#brand-logo');
    if (logo.startsWith('data:image/')) {
      img.src = logo;
      img.hidden = false;
      $('#brand-mark').hidden = true;
    } else {
      img.removeAttribute('src');
      img.hidden = true;
      $('#brand-mark').hidden = false;
    }
    document.title = `${s.shop_name || 'Zalefi Wash'} — Zalefi Wash POS`;
  }

  const VIEWS = ['dashboard', 'new', 'tickets', 'cards', 'services', 'reports', 'settings'];

  function showView(name) {
    const view = VIEWS.includes(name) || suiteViews.has(name) ? name : 'dashboard';
    const changed = view !== app.view;
    app.view = view;
    for (const v of [...VIEWS, ...suiteViews.keys()]) $(`#view-${v}`).hidden = v !== view;
    if (suiteViews.has(view)) suiteViews.get(view)();
    for (const a of $$('.tabs a')) {
      if (a.dataset.view === view) {
        a.setAttribute('aria-current', 'page');
        a.scrollIntoView({ block: 'nearest', inline: 'nearest' });
      }
      else a.removeAttribute('aria-current');
    }
    if (view === 'settings' && (changed || !settingsDirty())) fillSettingsForm();
    if (view === 'new') setTimeout(() => $('#o-customer').focus(), 0);
    if (view === 'tickets' && changed) setTimeout(() => $('#t-search').focus(), 0);
    if (view === 'reports' && !app.lastReport && app.doc) runReport();
    if (view === 'dashboard' && changed && app.doc) renderDashboard();  // charts take the width they now have
    if (changed) window.scrollTo(0, 0);
    loadVisibleLists();
  }

  // Lists come from the ticket search; they are read again after a change in
  // the shop, at once for the screen in view and on arrival for the others.
  const LIST_LOADERS = {
    tickets: () => loadTickets({ keepLength: true }),
    dashboard: () => loadDashboardLists(),
    new: () => loadRecentIntake(),
  };

  function markListsStale() {
    for (const view of Object.keys(LIST_LOADERS)) app.staleLists.add(view);
    loadVisibleLists();
  }

  function loadVisibleLists() {
    if (!app.doc || !app.staleLists.has(app.view)) return;
    app.staleLists.delete(app.view);
    LIST_LOADERS[app.view]();
  }

  function route() {
    showView((location.hash || '#dashboard').slice(1));
  }

  function renderAll() {
    if (!app.doc) return;
    applyBrand();
    renderDashboard();
    renderOrderFormChoices();
    renderTickets();
    renderCards();
    renderServices();
    if (app.view === 'settings' && !settingsDirty()) fillSettingsForm();
    const ready = app.doc.status_breakdown.find((s) => s.status === 'Ready');
    const badge = $('#ready-badge');
    badge.textContent = ready ? String(ready.count) : '';
    badge.hidden = !ready || ready.count === 0;
    badge.title = 'Ready for pick-up';
    if (app.openOrderId && $('#ticket-dialog').open) {
      const order = app.orders.get(app.openOrderId);
      if (order) renderTicketDetail(order, { keepForms: true });
    }
    markListsStale();
  }

  // ---------- dashboard ----------

  function renderDashboard() {
    const k = app.doc.kpis;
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
    $('#chart-stages').replaceChildren(stageChart(app.doc.status_breakdown, chartWidth('#chart-stages')));
    $('#chart-days').replaceChildren(...dayChart(app.doc.daily_flow, chartWidth('#chart-days')));
    $('#chart-categories').replaceChildren(...categoryChart(app.doc.category_breakdown, chartWidth('#chart-categories')));
    renderReadyList();
  }

  function overdueKpi(kpi) {
    const overdue = app.dash.overdue;
    if (!overdue) return kpi('Overdue', '…');
    const text = `${grouped(overdue.count, 0)}${overdue.more ? '+' : ''}`;
    return kpi('Overdue', text, overdue.count ? 'bad' : '');
  }

  function renderReadyList() {
    const ready = app.dash.ready;
    if (!ready) return;
    const rows = ready.orders.map((o) => el('li', {},
      el('button', { type: 'button', onclick: () => openTicket(o.id) }, `${o.ticket_no} · ${o.customer_name}`),
      el('span', { class: isOwed(o) ? 'overdue' : 'hint' }, isOwed(o) ? `owes ${money(o.balance_amount)}` : o.hanger_bin)));
    if (ready.total > ready.orders.length) {
      rows.push(el('li', { class: 'more' }, el('a', {
        href: '#tickets', onclick: () => { app.stageFilter = 'Ready'; app.staleLists.add('tickets'); },
      }, `All ${grouped(ready.total, 0)} ready tickets`)));
    }
    $('#ready-list').replaceChildren(...(rows.length ? rows : [el('li', { class: 'empty' }, 'Nothing is waiting for pick-up.')]));
  }

  const DASH_READY = 8;
  const OVERDUE_LOOK = 1000;  // open tickets looked at for the overdue figure

  async function loadDashboardLists() {
    try {
      const [ready, overdue] = await Promise.all([
        fetchOrders({ stage: 'Ready', limit: DASH_READY }),
        filteredSource(stagesSource('', OPEN_STAGES), isOverdue, OVERDUE_LOOK)(0, OVERDUE_LOOK),
      ]);
      app.dash = { ready, overdue: { count: overdue.orders.length, more: overdue.more } };
    } catch (e) {
      app.staleLists.add('dashboard');
      $('#ready-list').replaceChildren(el('li', { class: 'empty' }, `Could not read the tickets: ${e.message}`));
      return;
    }
    renderDashboard();
  }

  // Charts are drawn at the width they get, so that their text stays readable on a phone.
  function chartWidth(sel) {
    const w = $(sel).clientWidth;
    return w > 0 ? Math.max(260, Math.min(w, 640)) : 420;
  }

  function stageChart(rows, w) {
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

  function dayChart(days, w) {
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

  function categoryChart(rows, w) {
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

  // ---------- new ticket ----------

  const orderForm = () => $('#order-form');

  function activeServices() {
    return app.doc.services.filter((s) => s.active);
  }

  function renderOrderFormChoices() {
    const select = $('#o-service');
    const current = select.value;
    const groups = CATEGORIES.map((cat) => {
      const items = activeServices().filter((s) => s.category === cat);
      if (!items.length) return null;
      return el('optgroup', { label: cat }, items.map((s) =>
        el('option', { value: String(s.id) }, `${s.name} — ${money(s.unit_price)} / ${s.unit}`)));
    }).filter(Boolean);
    const others = activeServices().filter((s) => !CATEGORIES.includes(s.category));
    select.replaceChildren(
      el('option', { value: '' }, app.doc.services.length ? 'Choose a service…' : 'No services yet: describe one below'),
      ...groups,
      ...others.map((s) => el('option', { value: String(s.id) }, `${s.name} — ${money(s.unit_price)}`)),
      el('option', { value: 'custom' }, 'Custom service (describe it)…'),
    );
    if (Array.from(select.options).some((o) => o.value === current)) select.value = current;
    else if (!activeServices().length) select.value = 'custom';
    if (!$('#o-category').options.length) fillSelect($('#o-category'), CATEGORIES);
    if (!$('#o-method').options.length) fillSelect($('#o-method'), METHODS);
    const names = new Set();
    for (const o of app.doc.orders) if (names.size < 200) names.add(o.customer_name);
    $('#customer-names').replaceChildren(...Array.from(names).map((n) => el('option', { value: n })));
    onServiceChosen({ keepPrice: true });
    renderRecentIntake();
  }

  const RECENT_COUNT = 8;

  async function loadRecentIntake() {
    try {
      app.recent = (await fetchOrders({ limit: RECENT_COUNT })).orders;
    } catch {
      app.staleLists.add('new');
      return;
    }
    renderRecentIntake();
  }

  function renderRecentIntake() {
    const todays = app.recent.filter((o) => (o.created_at || '').startsWith(today()));
    $('#recent-list').replaceChildren(...(todays.length ? todays.map((o) => el('li', {},
      el('button', { type: 'button', onclick: () => openTicket(o.id) }, `${o.ticket_no} · ${o.customer_name}`),
      el('span', { class: 'hint' }, `${quantity(o.qty)} × ${o.service_name} · ${money(o.total_amount)}`),
    )) : [el('li', { class: 'empty' }, 'No tickets taken in today yet.')]));
  }

  function chosenService() {
    const id = Number($('#o-service').value);
    return id ? app.doc.services.find((s) => s.id === id) : null;
  }

  function onServiceChosen({ keepPrice = false } = {}) {
    const value = $('#o-service').value;
    const service = chosenService();
    $('#custom-service').hidden = value !== 'custom';
    $('#o-qty-label').textContent = UNIT_QTY_LABEL[service ? service.unit : 'Piece'] || 'Quantity';
    if (service && !keepPrice) $('#o-price').value = String(service.unit_price);
    if (!app.dueTouched) suggestDueDate();
    updateTotal();
  }

  function suggestDueDate() {
    const service = chosenService();
    const hours = service && service.turnaround_hrs > 0 ? service.turnaround_hrs : (app.doc.settings.default_turnaround_hrs || 24);
    const due = new Date(Date.now() + hours * 3600000);
    $('#o-due').value = localDate(due);
    $('#o-due-hint').textContent = `Suggested from the ${hours} h turnaround${service ? ` of ${service.name}` : ''}.`;
  }

  // A returning customer picked from the suggestions brings the phone of their last ticket.
  async function fillKnownPhone() {
    const phone = $('#o-phone');
    const typed = $('#o-customer').value.trim();
    if (phone.value.trim() || !typed) return;
    const name = typed.toLowerCase();
    const sameName = (o) => o.customer_name.toLowerCase() === name && o.customer_phone;
    let last = app.doc.orders.find(sameName);
    if (!last) {
      try { last = (await fetchOrders({ q: typed, limit: 20 })).orders.find(sameName); } catch { /* no suggestion then */ }
    }
    if (last && !phone.value.trim() && $('#o-customer').value.trim() === typed) phone.value = last.customer_phone;
  }

  // The order's total as typed so far, or null while a field is not a number.
  function typedTotal() {
    const qty = readNumber($('#o-qty').value);
    const price = readNumber($('#o-price').value);
    if (qty.invalid || price.invalid) return null;
    return roundMoney((qty.value ?? 0) * (price.value ?? 0));
  }

  // What is left to pay, and the change to hand back when more is paid.
  function splitPayment(amount, owed) {
    const paid = roundMoney(Math.min(amount, owed));
    return { paid, change: roundMoney(amount - paid), left: roundMoney(owed - paid) };
  }

  function updateTotal() {
    const total = typedTotal();
    $('#o-total').value = total === null ? '—' : money(total);
    const paid = readNumber($('#o-paid').value);
    const hint = $('#o-balance');
    hint.classList.remove('change-due');
    hint.textContent = '';
    if (total === null || !(total > 0) || paid.invalid) return;
    const split = splitPayment(Math.max(0, paid.value ?? 0), total);
    if (split.change > 0) {
      hint.textContent = `Change due: ${money(split.change)}`;
      hint.classList.add('change-due');
    } else {
      hint.textContent = `Balance on collection: ${money(split.left)}`;
    }
  }

  // Reads the amount fields of a form before anything is sent, and marks every
  // field that holds no number (or a negative one where none may be) with its
  // message, keeping what was typed. Answers the numbers, or null.
  function readAmounts(form, rules) {
    const values = {};
    const problems = [];
    for (const [field, rule] of Object.entries(rules)) {
      const n = readNumber(form.elements[field].value);
      if (n.invalid) problems.push([field, rule.notNumber]);
      else if (rule.negative && (n.value ?? 0) < 0) problems.push([field, rule.negative]);
      else values[field] = n.value ?? rule.empty;
    }
    for (const [field, message] of problems.reverse()) showError(form, message, field);
    return problems.length ? null : values;
  }

  function clearErrors(form) {
    for (const e of $$('.err', form)) e.textContent = '';
    for (const f of $$('.invalid', form)) f.classList.remove('invalid');
    for (const input of $$('[aria-invalid]', form)) input.removeAttribute('aria-invalid');
    const top = $('.form-error', form);
    if (top) { top.textContent = ''; top.hidden = true; }
  }

  // Ties a field's error text to the field, so that a screen reader reads it
  // with the field and announces the field as invalid.
  let errorIds = 0;
  function markInvalid(input, slot) {
    if (!slot.id) slot.id = `err-${++errorIds}`;
    input.setAttribute('aria-invalid', 'true');
    const described = (input.getAttribute('aria-describedby') || '').split(/\s+/).filter(Boolean);
    if (!described.includes(slot.id)) input.setAttribute('aria-describedby', [...described, slot.id].join(' '));
  }

  function clearInvalid(field) {
    const label = field.closest('.field');
    if (label && label.classList.contains('invalid')) {
      label.classList.remove('invalid');
      const slot = $('.err', label);
      if (slot) slot.textContent = '';
    }
    field.removeAttribute('aria-invalid');
  }

  // Puts the message under the field it is about, or on top of the form.
  function showError(form, message, field) {
    const slot = field && $(`.err[data-for="${field}"]`, form);
    if (slot) {
      slot.textContent = message;
      const label = slot.closest('.field');
      if (label) label.classList.add('invalid');
      const input = form.elements[field];
      if (input && input.setAttribute) markInvalid(input, slot);
      if (input && input.focus) input.focus();
      return;
    }
    const top = $('.form-error', form);
    top.textContent = message;
    top.hidden = false;
    top.scrollIntoView({ block: 'nearest' });
  }

  function orderErrorField(message) {
    const custom = $('#o-service').value === 'custom';
    const fields = {
      'Customer name is required.': 'customer_name',
      'Quantity / weight must be greater than zero.': 'qty',
      'Please choose a service or enter a custom service description.': custom ? 'service_name' : 'service_id',
      'Order total must be greater than zero.': 'unit_price',
    };
    return fields[message];
  }

  async function submitOrder(event) {
    event.preventDefault();
    const form = orderForm();
    const button = $('#o-submit');
    if (button.disabled) return;
    clearErrors(form);
    const amounts = readAmounts(form, {
      qty: { notNumber: 'Enter the quantity as a number.', negative: 'Quantity / weight must be greater than zero.', empty: 0 },
      unit_price: { notNumber: 'Enter the price as a number.', negative: 'Unit price cannot be negative.', empty: 0 },
      paid_amount: { notNumber: 'Enter the deposit as a number.', negative: 'The deposit cannot be negative.', empty: 0 },
    });
    if (!amounts) return;
    const custom = $('#o-service').value === 'custom';
    const service = chosenService();
    // Only what the ticket costs is recorded as paid; the rest goes back as change.
    const total = typedTotal();
    const split = total > 0 ? splitPayment(amounts.paid_amount, total) : { paid: amounts.paid_amount, change: 0 };
    const body = {
      customer_name: form.elements.customer_name.value,
      customer_phone: form.elements.customer_phone.value,
      service_id: service ? service.id : 0,
      service_name: custom ? form.elements.service_name.value : '',
      category: custom ? form.elements.category.value : (service ? service.category : 'Laundry'),
      qty: amounts.qty,
      unit_price: amounts.unit_price,
      paid_amount: split.paid,
      payment_method: form.elements.payment_method.value,
      mpesa_ref: form.elements.mpesa_ref.value,
      garment_notes: form.elements.garment_notes.value,
      hanger_bin: form.elements.hanger_bin.value,
      due_date: form.elements.due_date.value,
    };
    button.disabled = true;
    try {
      const answer = await api('/api/order', body);
      replaceOrder(answer.order);
      showOrderResult(answer);
      resetOrderForm();
      toast(split.change > 0 ? `Ticket ${answer.ticket_no} created · give ${money(split.change)} change` : `Ticket ${answer.ticket_no} created`);
      refresh();
    } catch (e) {
      showError(form, e.message, orderErrorField(e.message));
    } finally {
      button.disabled = false;
    }
  }

  function startNextTicket() {
    $('#order-result').hidden = true;
    $('#recent-intake').hidden = false;
    if (location.hash !== '#new') location.hash = '#new';
    $('#o-customer').focus();
  }

  function resetOrderForm() {
    const form = orderForm();
    const method = form.elements.payment_method.value;
    form.reset();
    form.elements.payment_method.value = method;
    app.dueTouched = false;
    clearErrors(form);
    onServiceChosen();
  }

  function ticketLinks(id) {
    return [
      el('a', { class: 'btn btn-primary btn-sm', href: `/api/receipt/${id}?width=80`, target: '_blank', rel: 'noopener', icon: 'print', 'data-print': '80' }, 'Print 80 mm'),
      el('a', {
        class: 'btn btn-ghost btn-sm', href: `/api/receipt/${id}?width=58`, target: '_blank', rel: 'noopener', icon: 'print', 'data-print': '58',
        onclick: (e) => { e.preventDefault(); openNarrowPrintView(id); },
      }, 'Print 58 mm'),
      el('a', { class: 'btn btn-ghost btn-sm', href: `/api/receipt/${id}?format=escpos`, target: '_blank', rel: 'noopener', icon: 'report', 'data-print': 'text' }, 'Plain text'),
    ];
  }

  // On 58 mm paper the program's ticket breaks dates and amounts where the line
  // runs out ("2026-12- / 15"). The screen's print view keeps each of them on
  // one line and lets the right-hand part of a row move below its label; the
  // program's ticket documents stay as they are.
  const NARROW_PRINT_CSS =
    '.lw-ticket .keep{white-space:nowrap}' +
    '.lw-ticket div[style*="display:flex"]{flex-wrap:wrap;column-gap:6px}' +
    '.lw-ticket div[style*="display:flex"]>:last-child{margin-left:auto;text-align:right}' +
    '@page{size:58mm auto;margin:2mm}';

  function keepDatesAndAmountsTogether(root, currencyCode) {
    const code = currencyCode.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
    const pattern = new RegExp(`\\d{4}-\\d{2}-\\d{2}(?: \\d{2}:\\d{2}(?::\\d{2})?)?|-?${code} [\\d,]+\\.\\d{2}`, 'g');
    const walker = root.ownerDocument.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    const texts = [];
    while (walker.nextNode()) texts.push(walker.currentNode);
    for (const node of texts) {
      const text = node.nodeValue;
      const parts = [];
      let at = 0;
      for (const m of text.matchAll(pattern)) {
        parts.push(text.slice(at, m.index));
        const keep = root.ownerDocument.createElement('span');
        keep.className = 'keep';
        keep.textContent = m[0];
        parts.push(keep);
        at = m.index + m[0].length;
      }
      if (!at) continue;
      parts.push(text.slice(at));
      node.replaceWith(...parts.filter((p) => p !== ''));
    }
  }

  async function openNarrowPrintView(id) {
    const view = window.open('', '_blank');  // opened at the click, before any wait, so it is not blocked
    if (!view) { toast('The browser blocked the print window. Allow pop-ups for this page.', true); return; }
    try {
      const ticket = await api(`/api/receipt/${encodeURIComponent(id)}?format=json&width=58`);
      const page = new DOMParser().parseFromString(ticket.html || '', 'text/html');
      for (const root of page.querySelectorAll('.lw-ticket')) keepDatesAndAmountsTogether(root, currency());
      page.head.append(Object.assign(page.createElement('style'), { textContent: NARROW_PRINT_CSS }));
      view.document.open();
      view.document.write(`<!DOCTYPE html>${page.documentElement.outerHTML}`);
      view.document.close();
    } catch (e) {
      view.close();
      toast(e.message, true);
    }
  }

  // The ticket HTML comes from the program (every value escaped there); it is
  // shown in a frame that may not run scripts.
  function frameDocument(bodyHtml) {
    return '<!doctype html><html><head><meta charset="utf-8"><style>body{margin:10px;font-family:system-ui,sans-serif;background:#fff}' +
      '@media (max-width:340px){body{zoom:.66}}</style></head><body>' + bodyHtml + '</body></html>';
  }

  function showInFrame(frame, bodyHtml) {
    // The content's own bottom edge, not the document's scroll height, which
    // never drops below the frame's current height.
    frame.onload = () => fitFrame(frame);
    frame.srcdoc = frameDocument(bodyHtml);
  }

  function fitFrame(frame) {
    try {
      const body = frame.contentDocument.body;
      if (!body) return;
      const bottom = Math.max(0, ...Array.from(body.children).map((c) => c.getBoundingClientRect().bottom));
      if (bottom > 0) frame.style.height = `${Math.ceil(bottom) + 14}px`;
    } catch { /* keep the CSS height */ }
  }

  function showOrderResult(answer) {
    $('#order-result').hidden = false;
    $('#recent-intake').hidden = true;
    $('#r-ticket-no').textContent = answer.ticket_no;
    $('#r-print').replaceChildren(...ticketLinks(answer.id),
      el('button', { type: 'button', class: 'btn btn-ghost btn-sm', icon: 'ticket', onclick: () => openTicket(answer.id) }, 'Open in tickets'));
    showInFrame($('#r-frame'), answer.receipt_fragment || '');
    $('#r-text').textContent = answer.receipt_escpos || '';
    if (window.matchMedia('(max-width: 999px)').matches) $('#order-result').scrollIntoView({ behavior: 'smooth' });
    $('#r-print a').focus({ preventScroll: true });
  }

  // ---------- tickets ----------

  const OPEN_STAGES = STAGES.filter((s) => s !== 'Collected');
  const FILTER_LABELS = { open: 'Not collected', owing: 'Owing', overdue: 'Overdue' };

  // The route filters by text and stage; owing and overdue are judged here.
  function listSource(query, filter) {
    if (filter === 'open') return stagesSource(query, OPEN_STAGES);
    if (filter === 'owing') return filteredSource(searchSource(query, ''), isOwed);
    if (filter === 'overdue') return filteredSource(stagesSource(query, OPEN_STAGES), isOverdue);
    return searchSource(query, STAGES.includes(filter) ? filter : '');
  }

  function setStageFilter(value) {
    app.stageFilter = value;
    loadTickets();
  }

  function renderStageChips() {
    const counts = Object.fromEntries(app.doc.status_breakdown.map((s) => [s.status, s.count]));
    const chip = (value, label, n) => el('button', {
      type: 'button', class: 'chip', 'aria-pressed': String(app.stageFilter === value), 'data-filter': value,
      onclick: () => setStageFilter(value),
    }, label, n !== undefined ? el('span', { class: 'n' }, n) : null);
    $('#t-stages').replaceChildren(
      chip('', 'All', app.doc.kpis.total_orders),
      chip('open', 'Not collected', app.doc.kpis.in_progress_count + app.doc.kpis.ready_pickup_count),
      ...STAGES.map((s) => chip(s, s, counts[s] || 0)),
      chip('owing', 'Owing'),
      chip('overdue', 'Overdue'),
    );
  }

  function renderTickets() {
    renderStageChips();
    renderTicketList();
  }

  // Reads the list afresh for the search box and chip; after a change in the
  // shop it keeps as many tickets in view as were shown.
  async function loadTickets({ keepLength = false } = {}) {
    const query = $('#t-search').value.trim();
    const filter = app.stageFilter;
    const key = JSON.stringify([query, filter]);
    const shown = keepLength && app.list && app.list.key === key ? app.list.orders.length : 0;
    const list = {
      key, query, filter, source: listSource(query, filter),
      orders: [], cursor: 0, more: false, total: null, loading: true, error: '',
    };
    app.list = list;
    renderStageChips();
    renderTicketList();
    try {
      const page = await list.source(0, Math.min(MAX_PAGE, Math.max(PAGE, shown)));
      Object.assign(list, { orders: page.orders, cursor: page.cursor, more: page.more, total: page.total });
    } catch (e) {
      list.error = e.message;
      if (app.list === list) app.staleLists.add('tickets');
    }
    settleMore(list);
    list.loading = false;
    if (app.list === list) renderTicketList();
  }

  // The first answer's total counts every older ticket there is; those taken
  // since are above the list and do not count.
  function settleMore(list) {
    if (list.total !== null && list.orders.length >= list.total) list.more = false;
  }

  // The next page continues below the last ticket shown, so tickets taken in
  // meanwhile neither repeat nor push others out of the list.
  async function loadMoreTickets() {
    const list = app.list;
    if (!list || list.loading || !list.more) return;
    list.loading = true;
    renderTicketList();
    try {
      const page = await list.source(list.cursor, PAGE);
      const seen = new Set(list.orders.map((o) => o.id));
      list.orders.push(...page.orders.filter((o) => !seen.has(o.id)));
      list.cursor = page.cursor;
      list.more = page.more;
      settleMore(list);
    } catch (e) {
      list.error = e.message;
    }
    list.loading = false;
    if (app.list === list) renderTicketList();
  }

  function filterLabel(filter) {
    return FILTER_LABELS[filter] || filter;
  }

  function emptyListMessage(list) {
    if (list.error) return el('div', { class: 'empty card bad-text' }, `Could not search the tickets: ${list.error}`);
    if (!list.query && !list.filter) {
      return el('div', { class: 'empty card' }, app.doc.kpis.total_orders ? 'No ticket matches.' : 'No tickets yet. Take the first one under "New ticket".');
    }
    if (!list.filter) return el('div', { class: 'empty card' }, `No ticket matches "${list.query}".`);
    const label = filterLabel(list.filter);
    const what = list.query ? `No "${label}" ticket matches "${list.query}".` : `No "${label}" tickets.`;
    return el('div', { class: 'empty card filter-on', role: 'status' },
      el('p', {}, what, ' ', el('strong', {}, `The "${label}" filter is on.`)),
      el('button', { type: 'button', class: 'btn btn-ghost btn-sm', 'data-action': 'clear-filter', onclick: () => setStageFilter('') }, 'Search all tickets'));
  }

  function listCountText(list) {
    if (list.loading && !list.orders.length) return 'Searching…';
    const n = list.orders.length;
    if (list.total !== null) return `${grouped(n, 0)} of ${grouped(list.total, 0)} ticket${list.total === 1 ? '' : 's'}`;
    return `${grouped(n, 0)} ${filterLabel(list.filter).toLowerCase()} ticket${n === 1 ? '' : 's'} found${list.more ? ' so far' : ''}`;
  }

  function renderTicketList() {
    const list = app.list;
    if (!list) return;  // read when the tickets are first shown
    const items = list.orders.map(ticketCard);
    if (!items.length && !list.loading) items.push(emptyListMessage(list));
    else if (list.error) items.push(el('div', { class: 'empty card bad-text' }, `Could not search further: ${list.error}`));
    if (list.more) {
      items.push(el('button', {
        type: 'button', class: 'btn btn-ghost load-more', 'data-action': 'more', disabled: list.loading,
        onclick: loadMoreTickets,
      }, list.total === null ? 'Look further back' : 'Show older tickets'));
    }
    $('#t-list').replaceChildren(...items);
    $('#t-count').textContent = listCountText(list);
  }

  function ticketCard(o) {
    const overdue = isOverdue(o);
    return el('button', { type: 'button', class: 'tcard', onclick: () => openTicket(o.id), 'data-ticket': o.ticket_no },
      el('div', {}, el('span', { class: 'tno' }, o.ticket_no), ' ', stageBadge(o.status)),
      el('div', { class: 'money' }, money(o.total_amount)),
      el('div', { class: 'who' }, o.customer_name, o.customer_phone ? el('span', { class: 'hint' }, ` · ${o.customer_phone}`) : null),
      el('div', {}, isOwed(o) ? el('span', { class: 'owe' }, `owes ${money(o.balance_amount)}`) : el('span', { class: 'paid' }, 'Paid')),
      el('div', { class: 'meta' },
        el('span', {}, `${quantity(o.qty)} × ${o.service_name}`),
        el('span', {}, `Rack: ${o.hanger_bin}`),
        el('span', { class: overdue ? 'overdue' : '' }, `Due ${o.due_date}${overdue ? ' (late)' : ''}`)),
    );
  }

  // Opens at once with the copy in hand, then shows the program's own copy,
  // which another counter may have changed meanwhile.
  async function openTicket(id) {
    const known = app.orders.get(id);
    app.openOrderId = id;
    if (known) showTicket(known);
    try {
      const fresh = await fetchOrder(id);
      if (app.openOrderId !== id) return;  // closed, or another ticket opened
      if (fresh) showTicket(fresh, { keepForms: Boolean(known) });
      else if (!known) toast('Garment ticket not found.', true);
    } catch (e) {
      if (!known) toast(e.message, true);
    }
  }

  function showTicket(order, options) {
    renderTicketDetail(order, options);
    const dialog = $('#ticket-dialog');
    if (!dialog.open) dialog.showModal();
  }

  function nextStage(stage) {
    const i = STAGES.indexOf(stage);
    return i >= 0 && i < STAGES.length - 1 ? STAGES[i + 1] : 'Collected';
  }

  function renderTicketDetail(order, { keepForms = false } = {}) {
    const root = $('#ticket-detail');
    if (keepForms && root.dataset.id === String(order.id) && root.contains(document.activeElement) &&
        document.activeElement.matches('input, textarea, select')) {
      return;  // do not disturb someone typing
    }
    const signature = JSON.stringify(order);
    if (keepForms && root.dataset.signature === signature) return;  // nothing changed: keep focus and typing
    root.dataset.id = String(order.id);
    root.dataset.signature = signature;
    const owed = isOwed(order);
    const fact = (label, value, cls, wrapCls) => el('div', { class: wrapCls || null }, el('dt', {}, label), el('dd', { class: cls || null }, value));

    const moveForm = buildMoveForm(order);
    const payForm = owed ? buildPayForm(order) : null;

    root.replaceChildren(...[
      el('div', { class: 'detail-head' },
        el('h2', { id: 'd-title' }, order.ticket_no),
        el('div', {}, stageBadge(order.status), ' ', el('strong', {}, order.customer_name),
          order.customer_phone ? el('span', { class: 'hint' }, ` · ${order.customer_phone}`) : null)),
      el('div', { class: 'stepper', role: 'group', 'aria-label': 'Stage' }, STAGES.map((s, i) => {
        const at = STAGES.indexOf(order.status);
        return el('button', {
          type: 'button', class: i < at ? 'done' : (i === at ? 'now' : ''), title: `Move to ${s}`,
          onclick: () => { moveForm.elements.status.value = s; syncMoveForm(moveForm, order); moveForm.elements.hanger_bin.focus(); },
        }, s);
      })),
      el('dl', { class: 'facts' },
        fact('Service', `${order.service_name} (${order.category})`),
        fact('Quantity', `${quantity(order.qty)} × ${money(order.unit_price)}`),
        fact('Total', money(order.total_amount)),
        fact('Paid', `${money(order.paid_amount)}${order.paid_amount > 0 ? ` · ${order.payment_method}${order.mpesa_ref ? ` ${order.mpesa_ref}` : ''}` : ''}`),
        fact('Balance', money(order.balance_amount), owed ? 'overdue' : null),
        fact('Rack / bin', order.hanger_bin),
        fact('Due', order.due_date, isOverdue(order) ? 'overdue' : null),
        fact('Dropped off', `${order.created_at} (${daysSince(order.created_at)} d ago)`),
        fact('Last change', order.updated_at),
        order.garment_notes ? fact('Notes', order.garment_notes, null, 'notes') : null),
      el('section', { class: 'panel' }, el('h3', {}, 'Move to another stage'), moveForm),
      payForm ? el('section', { class: 'panel' }, el('h3', {}, 'Take a payment'), payForm) : null,
      buildPaymentHistory(order),
      el('section', { class: 'panel' }, el('h3', {}, 'Ticket'), el('div', { class: 'print-row' }, ticketLinks(order.id))),
      buildWhatsAppPanel(order),
      ...ticketPanels.map((build) => build(order)),
    ].filter(Boolean));
  }

  // Every payment on the ticket, from the payment ledger (the ticket itself
  // keeps only the paid amount and the latest method and reference).
  function buildPaymentHistory(order) {
    const list = el('ul', { class: 'mini-list pay-history', 'aria-live': 'polite' });
    const panel = el('section', { class: 'panel' }, el('h3', {}, 'Payments'), list);
    if (!(order.paid_amount > 0)) {
      list.append(el('li', { class: 'hint' }, 'No payment taken yet.'));
      return panel;
    }
    api(`/api/payments?order_id=${order.id}`).then((answer) => {
      list.replaceChildren(...answer.payments.map((p) => el('li', { 'data-kind': p.kind },
        el('strong', {}, money(p.amount)), ` ${p.method}${p.reference ? ` ${p.reference}` : ''}`,
        el('span', { class: 'hint' }, ` · ${p.kind} · ${p.paid_at}${p.staff_user ? ` · ${p.staff_user}` : ''}`))));
    }).catch((e) => list.replaceChildren(el('li', { class: 'hint' }, `Payments could not be loaded: ${e.message}`)));
    return panel;
  }

  function labelled(label, control, errFor) {
    return el('label', { class: 'field' }, el('span', {}, label), control, errFor ? el('small', { class: 'err', 'data-for': errFor }) : null);
  }

  function methodSelect(name, current) {
    const s = el('select', { name });
    fillSelect(s, METHODS, current || 'M-Pesa');
    return s;
  }

  function buildMoveForm(order) {
    const stage = el('select', { name: 'status' });
    fillSelect(stage, STAGES, nextStage(order.status));
    const form = el('form', { class: 'form move-form', novalidate: true, autocomplete: 'off' },
      el('div', { class: 'form-error', role: 'alert', hidden: true }),
      el('div', { class: 'row-2' },
        labelled('New stage', stage, 'status'),
        labelled('Rack or bin', el('input', { name: 'hanger_bin', maxlength: MAX.rack, placeholder: `${order.hanger_bin} (unchanged)` }))),
      el('div', { class: 'settle', hidden: true },
        el('label', { class: 'check' }, el('input', { type: 'checkbox', name: 'settle_balance', checked: true }),
          `Customer pays the balance of ${money(order.balance_amount)} now`),
        el('div', { class: 'row-2' },
          labelled('Payment method', methodSelect('payment_method', order.payment_method)),
          labelled('Reference', el('input', { name: 'mpesa_ref', maxlength: MAX.reference, placeholder: 'M-Pesa code or slip no.' })))),
      el('div', { class: 'form-actions' },
        el('button', { type: 'submit', class: 'btn btn-primary', icon: 'arrow', 'data-action': 'move' }, 'Move')));
    stage.addEventListener('change', () => syncMoveForm(form, order));
    form.addEventListener('submit', (e) => submitMove(e, form, order));
    syncMoveForm(form, order);
    return form;
  }

  function syncMoveForm(form, order) {
    const target = form.elements.status.value;
    $('.settle', form).hidden = !(target === 'Collected' && isOwed(order));
    $('[data-action="move"]', form).lastChild.textContent = `Move to ${target}`;
  }

  async function submitMove(event, form, order) {
    event.preventDefault();
    clearErrors(form);
    const target = form.elements.status.value;
    // Garments handed over and then brought back are rare; a slip of the stage
    // list is not.
    if (order.status === 'Collected' && target !== 'Collected' &&
        !confirm(`${order.ticket_no} has been collected. Move it back to ${target}?`)) return;
    const settleShown = !$('.settle', form).hidden;
    const body = {
      order_id: order.id,
      status: form.elements.status.value,
      hanger_bin: form.elements.hanger_bin.value,
      settle_balance: settleShown && form.elements.settle_balance.checked,
      payment_method: settleShown ? form.elements.payment_method.value : '',
      mpesa_ref: settleShown ? form.elements.mpesa_ref.value : '',
    };
    await runDetailAction(form, '/api/order-status', body,
      (o) => `${o.ticket_no} moved to ${o.status}${body.settle_balance ? ', balance settled' : ''}`);
  }

  function buildPayForm(order) {
    const amount = el('input', { name: 'amount', inputmode: 'decimal', autocomplete: 'off', maxlength: MAX.number, value: String(order.balance_amount) });
    const change = el('small', { class: 'hint change-due', 'aria-live': 'polite' });
    const amountField = labelled('Amount', amount, 'amount');
    amountField.append(change);
    const form = el('form', { class: 'form pay-form', novalidate: true, autocomplete: 'off' },
      el('div', { class: 'form-error', role: 'alert', hidden: true }),
      el('div', { class: 'row-3' },
        amountField,
        labelled('Method', methodSelect('payment_method', order.payment_method)),
        labelled('Reference', el('input', { name: 'mpesa_ref', maxlength: MAX.reference, placeholder: 'M-Pesa code or slip no.' }))),
      el('div', { class: 'form-actions' },
        el('button', { type: 'button', class: 'btn btn-ghost', 'data-action': 'open-drawer' }, 'Open cash drawer'),
        el('button', { type: 'submit', class: 'btn btn-ok', icon: 'cash', 'data-action': 'pay' }, 'Record payment')));
    // The change is on screen before the payment is recorded.
    const showChange = () => {
      const n = readNumber(amount.value);
      const split = n.value > 0 ? splitPayment(n.value, order.balance_amount) : { change: 0 };
      change.textContent = split.change > 0 ? `Change due: ${money(split.change)}` : '';
    };
    amount.addEventListener('input', showChange);
    form.addEventListener('submit', async (e) => {
      e.preventDefault();
      clearErrors(form);
      const amounts = readAmounts(form, {
        amount: { notNumber: 'Enter the amount as a number.', negative: 'Payment amount must be greater than zero.', empty: 0 },
      });
      if (!amounts) return;
      const split = splitPayment(amounts.amount, order.balance_amount);
      const changeText = split.change > 0 ? ` · give ${money(split.change)} change` : '';
      await runDetailAction(form, '/api/order-pay', {
        order_id: order.id,
        amount: amounts.amount > 0 ? split.paid : amounts.amount,
        payment_method: form.elements.payment_method.value,
        mpesa_ref: form.elements.mpesa_ref.value,
      }, (o) => (isOwed(o) ? `Payment taken; ${money(o.balance_amount)} still owed` : `${o.ticket_no} is fully paid${changeText}`), {
        'Payment amount must be greater than zero.': 'amount',
      });
    });
    return form;
  }

  async function runDetailAction(form, path, body, successText, errorFields = {}) {
    const button = $('button[type="submit"]', form);
    if (button.disabled) return;
    button.disabled = true;
    try {
      const answer = await api(path, body);
      replaceOrder(answer.order);
      renderTicketDetail(answer.order);
      $('#ticket-detail [data-action="move"]').focus({ preventScroll: true });
      renderTickets();
      toast(successText(answer.order));
      refresh();
    } catch (e) {
      showError(form, e.message, errorFields[e.message]);
    } finally {
      button.disabled = false;
    }
  }

  function buildWhatsAppPanel(order) {
    const text = el('textarea', { class: 'wa-text', 'aria-label': 'Ready for pick-up message' }, readyMessage(order));
    const number = whatsAppNumber(order.customer_phone);
    const link = el('a', { class: 'btn btn-wa', target: '_blank', rel: 'noopener', icon: 'chat', 'data-action': 'whatsapp' }, 'Open in WhatsApp');
    const update = () => { link.href = `https://wa.me/${number}?text=${encodeURIComponent(text.value)}`; };
    text.addEventListener('input', update);
    update();
    const copy = el('button', {
      type: 'button', class: 'btn btn-ghost', icon: 'copy',
      onclick: async () => {
        try { await navigator.clipboard.writeText(text.value); toast('Message copied'); } catch { text.select(); }
      },
    }, 'Copy');
    return el('section', { class: 'panel' },
      el('h3', {}, order.status === 'Ready' ? 'Tell the customer it is ready' : '"Ready for pick-up" message'),
      text,
      number ? null : el('p', { class: 'hint' }, 'No phone number on this ticket: WhatsApp will ask whom to send it to.'),
      el('div', { class: 'form-actions' }, link, copy));
  }

  // ---------- measurement cards ----------

  function renderCards() {
    const q = $('#m-search').value.trim().toLowerCase();
    const cards = app.doc.measurements.filter((m) => !q ||
      m.customer_name.toLowerCase().includes(q) || phoneMatches(m.customer_phone, q) || m.garment_type.toLowerCase().includes(q));
    $('#m-list').replaceChildren(...(cards.length ? cards.map((m) => el('div', { class: `mcard${m.id === app.selectedCard ? ' sel' : ''}` },
      el('div', {},
        el('strong', {}, m.customer_name), ' ', el('span', { class: 'stage st-Received' }, m.garment_type),
        el('div', { class: 'sub' }, [m.customer_phone, summariseMeasures(m), `saved ${m.updated_at}`].filter(Boolean).join(' · '))),
      el('button', { type: 'button', class: 'btn btn-ghost btn-sm', icon: 'edit', onclick: () => editCard(m) }, 'Edit'),
    )) : [el('div', { class: 'empty card' }, app.doc.measurements.length ? 'No card matches.' : 'No measurement cards yet.')]));
    if (!$('#m-form').elements.garment_type.options.length) fillSelect($('#m-form').elements.garment_type, GARMENTS);
  }

  function summariseMeasures(m) {
    const parts = [['Chest', m.chest], ['Waist', m.waist], ['Hip', m.hip], ['Length', m.length_val]].filter(([, v]) => v);
    return parts.map(([k, v]) => `${k} ${v}`).join(', ');
  }

  function editCard(m) {
    const form = $('#m-form');
    clearErrors(form);
    app.selectedCard = m ? m.id : 0;
    for (const name of ['customer_name', 'customer_phone', 'chest', 'waist', 'hip', 'shoulder', 'sleeve', 'length_val', 'inseam', 'neck', 'notes']) {
      form.elements[name].value = m ? (m[name] || '') : '';
    }
    form.elements.id.value = String(m ? m.id : 0);
    form.elements.garment_type.value = m ? m.garment_type : 'Suit';
    $('#m-form-title').textContent = m ? `Card of ${m.customer_name}` : 'New measurement card';
    $('.saved', form).textContent = '';
    renderCards();
    form.elements.customer_name.focus();
  }

  async function submitCard(event) {
    event.preventDefault();
    const form = $('#m-form');
    clearErrors(form);
    const body = Object.fromEntries(new FormData(form).entries());
    body.id = Number(body.id) || 0;
    try {
      const answer = await api('/api/measurement', body);
      form.elements.id.value = String(answer.id);
      app.selectedCard = answer.id;
      $('#m-form-title').textContent = `Card of ${form.elements.customer_name.value.trim()}`;
      $('.saved', form).textContent = 'Saved';
      toast('Measurement card saved');
      await refresh();
    } catch (e) {
      showError(form, e.message, e.message === 'Customer name is required for measurement card.' ? 'customer_name' : null);
    }
  }

  // ---------- services ----------

  function renderServices() {
    const services = app.doc.services;
    const rows = [];
    let lastHead = '';
    for (const s of services) {
      const head = s.active ? s.category : 'Switched off';
      if (head !== lastHead) { rows.push(el('h3', { class: 'cat-head' }, head)); lastHead = head; }
      rows.push(el('div', { class: `srow${s.active ? '' : ' off'}${s.id === app.selectedService ? ' sel' : ''}`, 'data-service': s.name },
        el('div', {}, el('strong', {}, s.name),
          el('div', { class: 'sub' }, `${s.category} · per ${s.unit} · ready in ${s.turnaround_hrs} h`)),
        el('div', { class: 'acts' },
          el('span', { class: 'price' }, money(s.unit_price)),
          el('button', { type: 'button', class: 'btn btn-ghost btn-sm', icon: 'edit', onclick: () => editService(s), title: `Edit ${s.name}` }, 'Edit'),
          el('button', { type: 'button', class: 'btn btn-ghost btn-sm', icon: 'power', onclick: () => toggleService(s) }, s.active ? 'Switch off' : 'Switch on'))));
    }
    $('#s-list').replaceChildren(...(rows.length ? rows : [el('div', { class: 'empty card' }, 'No services yet. Add the first one.')]));
    const form = $('#s-form');
    if (!form.elements.category.options.length) {
      fillSelect(form.elements.category, CATEGORIES);
      fillSelect(form.elements.unit, UNITS);
    }
  }

  function editService(s) {
    const form = $('#s-form');
    clearErrors(form);
    app.selectedService = s ? s.id : 0;
    form.elements.id.value = String(s ? s.id : 0);
    form.elements.name.value = s ? s.name : '';
    form.elements.category.value = s ? s.category : 'Laundry';
    form.elements.unit.value = s ? s.unit : 'Piece';
    form.elements.unit_price.value = s ? String(s.unit_price) : '';
    form.elements.turnaround_hrs.value = String(s ? s.turnaround_hrs : 24);
    form.elements.active.checked = s ? s.active : true;
    $('#s-form-title').textContent = s ? `Edit ${s.name}` : 'Add a service';
    $('.saved', form).textContent = '';
    renderServices();
    form.elements.name.focus();
  }

  function serviceBody(form, price) {
    return {
      id: Number(form.elements.id.value) || 0,
      name: form.elements.name.value,
      category: form.elements.category.value,
      unit: form.elements.unit.value,
      unit_price: price,
      turnaround_hrs: Math.round(numberFrom(form.elements.turnaround_hrs)) || 24,
      active: form.elements.active.checked,
    };
  }

  async function submitService(event) {
    event.preventDefault();
    const form = $('#s-form');
    clearErrors(form);
    const amounts = readAmounts(form, {
      unit_price: { notNumber: 'Enter the price as a number.', negative: 'Unit price cannot be negative.', empty: 0 },
    });
    if (!amounts) return;
    const body = serviceBody(form, amounts.unit_price);
    try {
      const answer = await api('/api/service', body);
      form.elements.id.value = String(answer.id);
      app.selectedService = answer.id;
      $('#s-form-title').textContent = `Edit ${body.name.trim()}`;
      $('.saved', form).textContent = 'Saved';
      toast(`${body.name.trim()} saved`);
      await refresh();
    } catch (e) {
      const fields = { 'Service name is required.': 'name', 'Unit price cannot be negative.': 'unit_price' };
      showError(form, e.message, fields[e.message]);
    }
  }

  async function toggleService(s) {
    try {
      await api('/api/service', { ...s, active: !s.active });
      toast(`${s.name} ${s.active ? 'switched off' : 'back on offer'}`);
      await refresh();
    } catch (e) {
      toast(e.message, true);
    }
  }

  // ---------- settings ----------

  const SETTING_FIELDS = ['shop_name', 'branch_name', 'currency', 'paybill_no', 'till_no', 'tax_pin', 'phone',
    'receipt_footer', 'whatsapp_tpl', 'brand_color', 'pickup_grace_days', 'default_turnaround_hrs'];

  const SETTING_LABELS = {
    shop_name: 'Shop name', branch_name: 'Branch', currency: 'Currency', paybill_no: 'Paybill number',
    till_no: 'Till number', tax_pin: 'Tax PIN', phone: 'Phone', receipt_footer: 'Ticket footer',
    whatsapp_tpl: '"Ready for pick-up" message', brand_color: 'Brand colour',
    pickup_grace_days: 'Grace days', default_turnaround_hrs: 'Default turnaround (hours)',
  };

  // The made-up numbers the presets fill in; a ticket must not print them.
  const PRESET_PLACEHOLDERS = {
    till_no: ['000000'], paybill_no: ['000000'],
    tax_pin: ['P000000000L', 'TAX-00-0000000'], phone: ['0700 000 000', '+1 555 0100'],
  };

  function flagPlaceholders() {
    const form = $('#set-form');
    for (const [name, samples] of Object.entries(PRESET_PLACEHOLDERS)) {
      const input = form.elements[name];
      const flag = $(`[data-placeholder-for="${name}"]`, form);
      const placeholder = samples.includes(input.value.trim());
      input.classList.toggle('is-placeholder', placeholder);
      flag.textContent = placeholder ? 'Placeholder from the preset: enter your own.' : '';
      if (!flag.id) flag.id = `placeholder-${name}`;
      if (placeholder) input.setAttribute('aria-describedby', flag.id); else input.removeAttribute('aria-describedby');
    }
  }

  function settingsDirty() {
    return $('#set-form').dataset.dirty === '1';
  }

  function fillSettingsForm() {
    if (!app.doc) return;
    const form = $('#set-form');
    const s = app.doc.settings;
    for (const name of SETTING_FIELDS) form.elements[name].value = s[name] ?? '';
    syncColourPicker();
    flagPlaceholders();
    app.pendingLogo = null;
    showLogoPreview(s.logo_data_uri || '');
    $('#set-logo-err').textContent = '';
    for (const b of $$('#presets .preset')) b.setAttribute('aria-pressed', String(b.dataset.preset === s.preset_type));
    form.dataset.dirty = '';
  }

  // Any colour the browser knows, as the #rrggbb a colour input holds.
  function colourAsHex(value) {
    if (!value || !CSS.supports('color', value)) return '';
    const probe = el('span', { style: `color:${value}`, hidden: true });
    document.body.append(probe);
    const rgb = getComputedStyle(probe).color.match(/\d+/g) || [];
    probe.remove();
    return rgb.length >= 3 ? `#${rgb.slice(0, 3).map((n) => Number(n).toString(16).padStart(2, '0')).join('')}` : '';
  }

  function syncColourPicker() {
    const hex = colourAsHex($('#set-color').value.trim());
    if (hex) $('#set-color-pick').value = hex;
  }

  function showLogoPreview(uri) {
    const img = $('#set-logo-preview');
    if (uri && uri.startsWith('data:image/')) { img.src = uri; img.hidden = false; } else { img.removeAttribute('src'); img.hidden = true; }
    $('#set-logo-remove').hidden = !uri;
  }

  function readLogo(event) {
    const file = event.target.files[0];
    const err = $('#set-logo-err');
    err.textContent = '';
    if (!file) return;
    if (!file.type.startsWith('image/')) { err.textContent = 'Choose an image file (PNG, JPEG, GIF, WebP or SVG).'; return; }
    if (file.size > MAX_LOGO_BYTES) { err.textContent = `This image is ${Math.round(file.size / 1024)} KB; choose one under ${MAX_LOGO_BYTES / 1024} KB so tickets print quickly.`; return; }
    const reader = new FileReader();
    reader.onload = () => {
      app.pendingLogo = String(reader.result);
      showLogoPreview(app.pendingLogo);
      $('#set-form').dataset.dirty = '1';
    };
    reader.onerror = () => { err.textContent = 'The image could not be read.'; };
    reader.readAsDataURL(file);
    event.target.value = '';
  }

  async function submitSettings(event) {
    event.preventDefault();
    const form = $('#set-form');
    clearErrors(form);
    const body = {};
    for (const name of SETTING_FIELDS) body[name] = form.elements[name].value;
    body.pickup_grace_days = Math.round(numberFrom(form.elements.pickup_grace_days));
    body.default_turnaround_hrs = Math.round(numberFrom(form.elements.default_turnaround_hrs));
    if (body.brand_color.trim() && !CSS.supports('color', body.brand_color.trim())) {
      showError(form, 'Pick the colour, or enter it as # and six hex digits.', 'brand_color');
      return;
    }
    if (app.pendingLogo !== null) body.logo_data_uri = app.pendingLogo;
    try {
      const answer = await api('/api/settings', body);
      app.doc.settings = answer.settings;
      form.dataset.dirty = '';
      fillSettingsForm();
      $('.saved', form).textContent = 'Saved';
      toast('Settings saved');
      await refresh();
    } catch (e) {
      showError(form, e.message, e.message === 'Shop name cannot be empty.' ? 'shop_name' : null);
    }
  }

  // What a preset overwrites: every setting that holds something now.
  function presetOverwrites() {
    const s = app.doc.settings;
    const shorten = (v) => (v.length > 40 ? `${v.slice(0, 39)}…` : v);
    return Object.entries(SETTING_LABELS)
      .filter(([name]) => String(s[name] ?? '').trim() !== '')
      .map(([name, label]) => `• ${label}: ${shorten(String(s[name]).trim())}`);
  }

  async function applyPreset(key, label) {
    const lines = presetOverwrites();
    const question = [`Apply the "${label}" preset?`, '', 'It overwrites:', ...lines, '',
      'Your logo stays. Placeholder till, paybill, tax PIN and phone numbers are flagged until you enter your own.'];
    if (!confirm(question.join('\n'))) return;
    const err = $('#preset-error');
    err.hidden = true;
    try {
      const answer = await api('/api/preset', { preset_type: key });
      app.doc.settings = answer.settings;
      $('#set-form').dataset.dirty = '';
      fillSettingsForm();
      toast(`Preset "${label}" applied`);
      await refresh();
    } catch (e) {
      err.textContent = e.message;
      err.hidden = false;
    }
  }

  // ---------- reports ----------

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
    const problem = checkRange();
    for (const [sel, kind] of [['#rep-csv', 'csv'], ['#rep-xls', 'excel']]) {
      const link = $(sel);
      if (problem) {
        link.removeAttribute('href');
        link.setAttribute('aria-disabled', 'true');
        link.title = problem;
      } else {
        link.href = `/api/export/${kind}?${q}`;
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
    try {
      const report = await api(`/api/report-preview?${reportQuery()}`);
      app.lastReport = report;
      const s = report.summary;
      const kpi = (label, value, cls = '') => el('div', { class: `kpi ${cls}` }, el('small', {}, label), el('strong', {}, value));
      $('#rep-summary').replaceChildren(
        kpi('Tickets', String(s.count), 'accent'),
        kpi('Gross billed', money(s.total_billed)),
        kpi('Collected', money(s.total_paid), 'good'),
        kpi('Pending balance', money(s.total_balance), s.total_balance > 0.004 ? 'bad' : ''));
      $('#rep-summary').hidden = false;
      const frame = $('#rep-frame');
      frame.hidden = false;
      showInFrame(frame, report.html || '');
      $('#rep-print').disabled = false;
    } catch (e) {
      err.textContent = e.message;
      err.hidden = false;
    } finally {
      button.disabled = false;
    }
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

  // ---------- wiring ----------

  function decorateIcons() {
    for (const node of $$('[data-icon]')) {
      if (node.querySelector('svg.ico')) continue;
      node.prepend(icon(node.dataset.icon));
    }
  }

  function wire() {
    decorateIcons();
    window.addEventListener('hashchange', () => {
      const dialog = $('#ticket-dialog');
      if (dialog.open) dialog.close();
      route();
    });
    $('#refresh-btn').addEventListener('click', async () => { if (await refresh()) toast('Up to date'); });

    const form = orderForm();
    form.addEventListener('submit', submitOrder);
    form.addEventListener('reset', () => setTimeout(() => { app.dueTouched = false; clearErrors(form); onServiceChosen(); }, 0));
    $('#o-service').addEventListener('change', () => onServiceChosen());
    $('#o-customer').addEventListener('change', fillKnownPhone);
    for (const id of ['#o-qty', '#o-price', '#o-paid']) $(id).addEventListener('input', updateTotal);
    $('#o-due').addEventListener('input', () => { app.dueTouched = true; $('#o-due-hint').textContent = ''; });
    $('#o-notes').addEventListener('keydown', (e) => {
      if (e.key === 'Enter' && (e.ctrlKey || e.metaKey)) { e.preventDefault(); form.requestSubmit(); }
    });
    // Enter on a select submits too, as it does on every text box of the form.
    for (const s of $$('select', form)) {
      s.addEventListener('keydown', (e) => { if (e.key === 'Enter') { e.preventDefault(); form.requestSubmit(); } });
    }
    // A field's error goes as soon as it is changed, in every form of the screen.
    document.addEventListener('input', (e) => {
      if (e.target.matches('.form input, .form select, .form textarea')) clearInvalid(e.target);
    });
    $('#r-new').addEventListener('click', startNextTicket);
    // A name is rarely all a ticket needs: Enter there goes on to the phone.
    $('#o-customer').addEventListener('keydown', (e) => {
      if (e.key !== 'Enter' || e.isComposing) return;
      e.preventDefault();
      $('#o-phone').focus();
    });
    // Esc leaves a box of the intake form, so that N can start the next ticket.
    form.addEventListener('keydown', (e) => {
      if (e.key === 'Escape' && e.target.matches('input, textarea, select')) {
        e.target.blur();
        $('#o-submit').focus({ preventScroll: true });
      }
    });

    // The program searches; the box waits for a pause in typing before asking.
    let searchTimer = 0;
    $('#t-search').addEventListener('input', () => {
      clearTimeout(searchTimer);
      searchTimer = setTimeout(() => loadTickets(), SEARCH_PAUSE_MS);
    });
    $('#t-search').addEventListener('keydown', async (e) => {
      if (e.key !== 'Enter') return;
      e.preventDefault();
      clearTimeout(searchTimer);
      const key = JSON.stringify([$('#t-search').value.trim(), app.stageFilter]);
      if (!app.list || app.list.key !== key || app.list.loading) await loadTickets();
      const first = $('#t-list .tcard');
      if (first) first.click();
    });
    $('#ticket-dialog').addEventListener('close', () => {
      app.openOrderId = 0;
      const t = $('#toast');
      if (t.closest('dialog')) document.body.append(t);  // still readable after the window closes
    });
    $('#ticket-dialog').addEventListener('click', (e) => { if (e.target === e.currentTarget) e.currentTarget.close(); });

    $('#m-search').addEventListener('input', renderCards);
    $('#m-new').addEventListener('click', () => editCard(null));
    $('#m-form').addEventListener('submit', submitCard);

    $('#s-new').addEventListener('click', () => editService(null));
    $('#s-form').addEventListener('submit', submitService);

    const settings = $('#set-form');
    settings.addEventListener('submit', submitSettings);
    settings.addEventListener('input', () => { settings.dataset.dirty = '1'; $('.saved', settings).textContent = ''; });
    $('#set-color').addEventListener('input', syncColourPicker);
    settings.addEventListener('input', flagPlaceholders);
    $('#set-color-pick').addEventListener('input', (e) => { $('#set-color').value = e.target.value; });
    $('#set-logo-file').addEventListener('change', readLogo);
    $('#set-logo-remove').addEventListener('click', () => { app.pendingLogo = ''; showLogoPreview(''); settings.dataset.dirty = '1'; });
    for (const b of $$('#presets .preset')) {
      b.addEventListener('click', () => applyPreset(b.dataset.preset, b.querySelector('strong').textContent));
    }

    const rep = $('#rep-form');
    rep.addEventListener('submit', runReport);
    rep.addEventListener('change', updateExportLinks);
    rep.addEventListener('input', updateExportLinks);
    for (const b of $$('[data-range]', rep)) b.addEventListener('click', () => setQuickRange(b.dataset.range));
    $('#rep-type').addEventListener('change', () => runReport());
    $('#rep-print').addEventListener('click', () => { const w = $('#rep-frame').contentWindow; if (w) w.print(); });
    updateExportLinks();

    // Keyboard: "/" finds a ticket, N starts the next one (outside text boxes).
    document.addEventListener('keydown', (e) => {
      if (e.ctrlKey || e.metaKey || e.altKey || e.target.closest('input, textarea, select, [contenteditable]')) return;
      if ($('#ticket-dialog').open) return;
      if (e.key === '/') { e.preventDefault(); location.hash = '#tickets'; setTimeout(() => $('#t-search').focus(), 0); }
      if (e.key === 'n' || e.key === 'N') { e.preventDefault(); startNextTicket(); }
    });

    let resizeTimer = 0;
    window.addEventListener('resize', () => {
      clearTimeout(resizeTimer);
      resizeTimer = setTimeout(() => {
        if (app.doc) renderDashboard();
        for (const frame of $$('#r-frame, #rep-frame')) fitFrame(frame);
      }, 150);
    });

    setInterval(() => {
      if (document.visibilityState === 'visible' && !$('#ticket-dialog').open) refresh();
    }, REFRESH_MS);
  }

  async function start() {
    wire();
    route();
    await refresh();
    if (app.view === 'new') onServiceChosen();
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
  else start();
})();
