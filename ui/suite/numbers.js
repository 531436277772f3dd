// Money and numbers: rounding as the program rounds, reading what staff type,
// showing amounts in the shop's currency.

import { shopDoc } from './shop-state.js';

// Cents, half-way to the even neighbour, as the program rounds money.
export function roundMoney(x) {
  const cents = (Number(x) || 0) * 100;
  const nearest = Math.round(cents);
  const even = Math.abs(cents % 1) === 0.5 ? 2 * Math.round(cents / 2) : nearest;
  return even / 100;
}

export function currency() {
  const doc = shopDoc();
  const c = (doc && doc.settings.currency || '').trim().toUpperCase();
  return c || 'KES';
}

export function grouped(n, decimals) {
  return Math.abs(n).toLocaleString('en-US', { minimumFractionDigits: decimals, maximumFractionDigits: decimals });
}

export function money(amount) {
  const n = Number(amount) || 0;
  const text = `${currency()} ${grouped(n, 2)}`;
  return n < -0.004 ? `-${text}` : text;
}

export function quantity(q) {
  const n = Number(q) || 0;
  return Math.abs(n - Math.round(n)) < 0.001 ? grouped(Math.round(n), 0) : grouped(n, 2);
}

// Reads a typed amount or quantity the way people at the counter write it:
// a comma followed by exactly three digits groups thousands ("1,500"), any
// other comma is a decimal point ("1,5"). The server reads every comma as a
// thousands separator, so the screen sends numbers, never the typed text.
// Answers { empty: true }, { value: n } or { invalid: true }.
export function readNumber(text) {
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
export function numberFrom(input) {
  const n = readNumber(input.value);
  return n.value ?? 0;
}

// What is left to pay, and the change to hand back when more is paid.
export function splitPayment(amount, owed) {
  const paid = roundMoney(Math.min(amount, owed));
  return { paid, change: roundMoney(amount - paid), left: roundMoney(owed - paid) };
}
