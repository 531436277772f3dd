// The second look the counter takes at money before it is recorded: the
// amount a typed text was read as, change above the shop's limit, and the
// program's own requests for a confirmation (a 409 answer naming what to
// confirm), which are asked and sent again with the cashier's yes.

import { api, ApiError } from './api-client.js';
import { money, readNumber } from './numbers.js';
import { shopDoc } from './shop-state.js';

const DEFAULT_CHANGE_LIMIT = 10000;

// The body member by which a request confirms what the program asked about.
const CONFIRMATIONS = { change: 'confirm_change', balance_owed: 'confirm_balance_owed' };

export function changeLimit() {
  const doc = shopDoc();
  const limit = Number(doc && doc.settings.change_limit);
  return limit > 0 ? limit : DEFAULT_CHANGE_LIMIT;
}

// "Read as KES 1.50" for a typed amount whose reading is not plain to see
// (a comma, or digits enough to miscount); empty otherwise.
export function amountReading(text) {
  const typed = String(text ?? '').trim();
  const n = readNumber(typed);
  if (n.empty || n.invalid) return '';
  const plain = /^\d{1,4}(\.\d{1,2})?$/.test(typed);
  return plain ? '' : `Read as ${money(n.value)}`;
}

// Keeps the reading of an amount box beside it as it is typed.
export function showAmountReading(input, slot) {
  const show = () => { slot.textContent = amountReading(input.value); };
  input.addEventListener('input', show);
  show();
  return show;
}

// True when the change may be handed over: at or below the shop's limit, or
// confirmed by the cashier.
export function changeConfirmed(change) {
  const limit = changeLimit();
  if (!(change > limit)) return true;
  return confirm(`Change of ${money(change)} is above the shop's limit of ${money(limit)}.\n` +
    `Check the amount received. Record it and give ${money(change)} change?`);
}

// api(path, body); when the program asks for a confirmation, the cashier is
// asked with the program's own words, and a yes sends the request again with
// the confirmation. Answers the program's answer, or null when the cashier
// said no.
export async function sendConfirming(path, body) {
  try {
    return await api(path, body);
  } catch (e) {
    const flag = e instanceof ApiError && e.status === 409 && e.answer && CONFIRMATIONS[e.answer.needs_confirmation];
    if (!flag) throw e;
    if (!confirm(e.message)) return null;
    return api(path, { ...body, [flag]: true });
  }
}
