// Printing on the shop's receipt printer: the receipt-printer text of a
// ticket or a cash-up slip goes, as one print job, to the printer chosen on
// the Printers screen (the program sends a job without a printer name to
// that one). The browser's own print stays the other choice beside it.

import { el, toast } from './dom.js';
import { ApiError, api, reach } from './api-client.js';

const PRINT_ROUTE = '/api/zalefi/hardware/print';

// The plain text at a document address of the program, read with the
// session like every other request.
export async function documentText(url) {
  const res = await reach(url);
  const text = await res.text();
  if (!res.ok) {
    let message = `The server answered ${res.status}.`;
    try { message = JSON.parse(text).error || message; } catch { /* not a JSON refusal */ }
    throw new ApiError(message, res.status);
  }
  return text;
}

// Sends the text to the receipt printer and tells how it went.
export async function printOnReceiptPrinter(title, readText) {
  try {
    const content = await readText();
    if (!content.trim()) throw new Error('There is nothing to print.');
    // raw: the text goes to the printer as it is, laid out for its 42 columns.
    const answer = await api(PRINT_ROUTE, { title, content, raw: true });
    toast(answer.message || 'Sent to the receipt printer');
    return true;
  } catch (e) {
    toast(e.message, true);
    return false;
  }
}

export function ticketText(id) {
  return async () => (await api(`/api/receipt/${encodeURIComponent(id)}?format=json`)).escpos || '';
}

export function slipText(date) {
  return () => documentText(`/api/cashup?date=${encodeURIComponent(date)}&format=text`);
}

// The button beside a ticket's browser-print links.
export function receiptPrinterButton(id, ticketNo) {
  const button = el('button', { type: 'button', class: 'btn btn-ghost btn-sm', icon: 'print', 'data-print': 'receipt-printer' },
    'Print on receipt printer');
  button.addEventListener('click', async () => {
    button.disabled = true;
    try { await printOnReceiptPrinter(`Ticket ${ticketNo || id}`, ticketText(id)); } finally { button.disabled = false; }
  });
  return button;
}
