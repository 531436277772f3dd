// Forms of the counter screens: reading amounts, errors under the field they
// are about, labelled fields.

import { $, $$, el, fillSelect } from './dom.js';
import { readNumber } from './numbers.js';
import { METHODS } from './shop-terms.js';

// Reads the amount fields of a form before anything is sent, and marks every
// field that holds no number (or a negative one where none may be) with its
// message, keeping what was typed. Answers the numbers, or null.
export function readAmounts(form, rules) {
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

export function clearErrors(form) {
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

export function clearInvalid(field) {
  const label = field.closest('.field');
  if (label && label.classList.contains('invalid')) {
    label.classList.remove('invalid');
    const slot = $('.err', label);
    if (slot) slot.textContent = '';
  }
  field.removeAttribute('aria-invalid');
}

// Puts the message under the field it is about, or on top of the form.
export function showError(form, message, field) {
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

export function labelled(label, control, errFor) {
  return el('label', { class: 'field' }, el('span', {}, label), control, errFor ? el('small', { class: 'err', 'data-for': errFor }) : null);
}

export function methodSelect(name, current) {
  const s = el('select', { name });
  fillSelect(s, METHODS, current || 'M-Pesa');
  return s;
}

// A form whose buttons stick to the bottom of the window (the intake form):
// a box reached with Tab or Enter is scrolled clear of that bar and of the
// sticky top bar, where the browser's own scrolling would leave it under
// them.
export function keepFocusedFieldInView(form) {
  const bar = $('.form-actions', form);
  form.addEventListener('focusin', (e) => {
    const field = e.target;
    if (!field.matches('input, select, textarea') || bar.contains(field)) return;
    requestAnimationFrame(() => {
      if (document.activeElement !== field) return;
      const box = (field.closest('.field') || field).getBoundingClientRect();
      const top = $('.topbar');
      const clearTop = top ? top.getBoundingClientRect().bottom : 0;
      if (box.bottom > bar.getBoundingClientRect().top || box.top < clearTop) {
        (field.closest('.field') || field).scrollIntoView({ block: 'center' });
      }
    });
  });
}
