// Printing a ticket: the links to the program's ticket documents, the 58 mm
// print view, and ticket documents shown in frames.

import { el, toast } from './dom.js';
import { api } from './api-client.js';
import { currency } from './numbers.js';
import { receiptPrinterButton } from './receipt-printer.js';

// The browser's print of the ticket at either paper width, its plain text,
// and the shop's receipt printer.
export function ticketLinks(id, ticketNo = '') {
  return [
    el('a', { class: 'btn btn-primary btn-sm', href: `/api/receipt/${id}?width=80`, target: '_blank', rel: 'noopener', icon: 'print', 'data-print': '80' }, 'Print 80 mm'),
    el('a', {
      class: 'btn btn-ghost btn-sm', href: `/api/receipt/${id}?width=58`, target: '_blank', rel: 'noopener', icon: 'print', 'data-print': '58',
      onclick: (e) => { e.preventDefault(); openNarrowPrintView(id); },
    }, 'Print 58 mm'),
    el('a', { class: 'btn btn-ghost btn-sm', href: `/api/receipt/${id}?format=escpos`, target: '_blank', rel: 'noopener', icon: 'report', 'data-print': 'text' }, 'Plain text'),
    receiptPrinterButton(id, ticketNo),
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

export function showInFrame(frame, bodyHtml) {
  // The content's own bottom edge, not the document's scroll height, which
  // never drops below the frame's current height.
  frame.onload = () => fitFrame(frame);
  frame.srcdoc = frameDocument(bodyHtml);
}

export function fitFrame(frame) {
  try {
    const body = frame.contentDocument.body;
    if (!body) return;
    const bottom = Math.max(0, ...Array.from(body.children).map((c) => c.getBoundingClientRect().bottom));
    if (bottom > 0) frame.style.height = `${Math.ceil(bottom) + 14}px`;
  } catch { /* keep the CSS height */ }
}
