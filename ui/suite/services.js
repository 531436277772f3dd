// The services screen: what the shop offers at which price, switched on or
// off, and the form that keeps one.

import { $, el, fillSelect, toast } from './dom.js';
import { api } from './api-client.js';
import { money, numberFrom } from './numbers.js';
import { refresh, shopDoc } from './shop-state.js';
import { CATEGORIES, UNITS } from './shop-terms.js';
import { clearErrors, readAmounts, showError } from './forms.js';
import { addScreen } from './navigation.js';

let selectedService = 0;

export function renderServices() {
  const services = shopDoc().services;
  const rows = [];
  let lastHead = '';
  for (const s of services) {
    const head = s.active ? s.category : 'Switched off';
    if (head !== lastHead) { rows.push(el('h3', { class: 'cat-head' }, head)); lastHead = head; }
    rows.push(el('div', { class: `srow${s.active ? '' : ' off'}${s.id === selectedService ? ' sel' : ''}`, 'data-service': s.name },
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
  selectedService = s ? s.id : 0;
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
    selectedService = answer.id;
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

export function wireServices() {
  $('#view-services').innerHTML = MARKUP;
  addScreen('services');
  $('#s-new').addEventListener('click', () => editService(null));
  $('#s-form').addEventListener('submit', submitService);
}

// The screen's own markup: constant, never built from data.
const MARKUP = `
  <div class="view-head">
    <h1 id="h-services">Services</h1>
    <button type="button" class="btn btn-primary" id="s-new" data-icon="plus">Add service</button>
  </div>
  <div class="split">
    <div id="s-list" class="service-list"></div>
    <form id="s-form" class="card form" novalidate autocomplete="off">
      <h2 id="s-form-title">Add a service</h2>
      <div id="s-form-error" class="form-error" role="alert" hidden></div>
      <input type="hidden" name="id" value="0">
      <label class="field">
        <span>Name <em class="req">required</em></span>
        <input name="name" maxlength="80">
        <small class="err" data-for="name"></small>
      </label>
      <div class="row-2">
        <label class="field"><span>Category</span><select name="category"></select></label>
        <label class="field"><span>Unit</span><select name="unit"></select></label>
      </div>
      <div class="row-2">
        <label class="field">
          <span>Unit price</span>
          <input name="unit_price" inputmode="decimal" maxlength="16">
          <small class="err" data-for="unit_price"></small>
        </label>
        <label class="field">
          <span>Turnaround (hours)</span>
          <input name="turnaround_hrs" type="number" inputmode="numeric" min="1" step="1" value="24">
        </label>
      </div>
      <label class="check"><input type="checkbox" name="active" checked> On offer</label>
      <div class="form-actions">
        <button type="submit" class="btn btn-primary" data-icon="check">Save service</button>
        <span class="saved" role="status" aria-live="polite"></span>
      </div>
    </form>
  </div>
`;
