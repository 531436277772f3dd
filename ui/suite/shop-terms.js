// The shop's fixed vocabulary: stages of a ticket, categories, units,
// payment methods, and the longest texts the screens let staff type.

import { el } from './dom.js';
import { today } from './dates.js';

export const STAGES = ['Received', 'Washing', 'Ironing', 'Tailoring', 'Ready', 'Collected'];
export const OPEN_STAGES = STAGES.filter((s) => s !== 'Collected');
export const CATEGORIES = ['Laundry', 'Dry Cleaning', 'Pressing', 'Tailoring', 'Alteration'];
export const UNITS = ['Piece', 'Kg', 'Pair', 'Suit'];
export const METHODS = ['M-Pesa', 'Cash', 'Card', 'Bank'];
export const GARMENTS = ['Suit', 'Dress', 'Trouser', 'Shirt', 'Kitenge', 'Uniform'];
export const STAGE_COLOURS = {
  Received: '#6366f1', Washing: '#0ea5e9', Ironing: '#f59e0b',
  Tailoring: '#c026d3', Ready: '#059669', Collected: '#94a3b8',
};
export const CATEGORY_COLOURS = ['#0284c7', '#059669', '#f59e0b', '#c026d3', '#ef4444'];
export const UNIT_QTY_LABEL = { Kg: 'Weight (kg)', Pair: 'Pairs', Suit: 'Suits', Piece: 'Pieces' };
// Longest texts the screen lets staff type; the ticket prints on 58 mm paper.
export const MAX = { name: 80, phone: 24, rack: 40, reference: 40, notes: 1000, number: 16 };

export function stageBadge(stage) {
  return el('span', { class: `stage st-${STAGES.includes(stage) ? stage : 'Collected'}` }, stage);
}

// The "Void" mark beside a voided ticket's stage, wherever it is listed.
export function voidBadge(order) {
  return isVoided(order) ? el('span', { class: 'stage st-Void', 'data-void': '' }, 'Void') : null;
}

export function nextStage(stage) {
  const i = STAGES.indexOf(stage);
  return i >= 0 && i < STAGES.length - 1 ? STAGES[i + 1] : 'Collected';
}

export function isVoided(order) { return Boolean(order && order.voided); }

// A voided ticket owes nothing and is never late: it has left every figure.
export function isOwed(order) { return !order.voided && Number(order.balance_amount) > 0.004; }

export function isOverdue(order) {
  return !order.voided && order.status !== 'Collected' && /^\d{4}-\d{2}-\d{2}$/.test(order.due_date || '') && order.due_date < today();
}
