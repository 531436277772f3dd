// The measurements screen: customers' measurement cards, found by name,
// phone or garment, and the form that keeps one.

import { $, el, fillSelect, toast } from './dom.js';
import { api } from './api-client.js';
import { phoneMatches } from './phone.js';
import { refresh, shopDoc } from './shop-state.js';
import { GARMENTS } from './shop-terms.js';
import { clearErrors, showError } from './forms.js';
import { addScreen } from './navigation.js';

let selectedCard = 0;

export function renderCards() {
  const q = $('#m-search').value.trim().toLowerCase();
  const cards = shopDoc().measurements.filter((m) => !q ||
    m.customer_name.toLowerCase().includes(q) || phoneMatches(m.customer_phone, q) || m.garment_type.toLowerCase().includes(q));
  $('#m-list').replaceChildren(...(cards.length ? cards.map((m) => el('div', { class: `mcard${m.id === selectedCard ? ' sel' : ''}` },
    el('div', {},
      el('strong', {}, m.customer_name), ' ', el('span', { class: 'stage st-Received' }, m.garment_type),
      el('div', { class: 'sub' }, [m.customer_phone, summariseMeasures(m), `saved ${m.updated_at}`].filter(Boolean).join(' · '))),
    el('button', { type: 'button', class: 'btn btn-ghost btn-sm', icon: 'edit', onclick: () => editCard(m) }, 'Edit'),
  )) : [el('div', { class: 'empty card' }, shopDoc().measurements.length ? 'No card matches.' : 'No measurement cards yet.')]));
  if (!$('#m-form').elements.garment_type.options.length) fillSelect($('#m-form').elements.garment_type, GARMENTS);
}

function summariseMeasures(m) {
  const parts = [['Chest', m.chest], ['Waist', m.waist], ['Hip', m.hip], ['Length', m.length_val]].filter(([, v]) => v);
  return parts.map(([k, v]) => `${k} ${v}`).join(', ');
}

function editCard(m) {
  const form = $('#m-form');
  clearErrors(form);
  selectedCard = m ? m.id : 0;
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
    selectedCard = answer.id;
    $('#m-form-title').textContent = `Card of ${form.elements.customer_name.value.trim()}`;
    $('.saved', form).textContent = 'Saved';
    toast('Measurement card saved');
    await refresh();
  } catch (e) {
    showError(form, e.message, e.message === 'Customer name is required for measurement card.' ? 'customer_name' : null);
  }
}

export function wireMeasurements() {
  $('#view-cards').innerHTML = MARKUP;
  addScreen('cards');
  $('#m-search').addEventListener('input', renderCards);
  $('#m-new').addEventListener('click', () => editCard(null));
  $('#m-form').addEventListener('submit', submitCard);
}

// The screen's own markup: constant, never built from data.
const MARKUP = `
  <div class="view-head">
    <h1 id="h-cards">Measurement cards</h1>
    <button type="button" class="btn btn-primary" id="m-new" data-icon="plus">New card</button>
  </div>
  <div class="split">
    <div>
      <label class="search">
        <span class="sr">Search cards</span>
        <input type="search" id="m-search" placeholder="Customer, phone or garment" autocomplete="off" maxlength="100">
      </label>
      <div id="m-list" class="card-list"></div>
    </div>
    <form id="m-form" class="card form" novalidate autocomplete="off">
      <h2 id="m-form-title">New measurement card</h2>
      <div id="m-form-error" class="form-error" role="alert" hidden></div>
      <input type="hidden" name="id" value="0">
      <div class="row-2">
        <label class="field">
          <span>Customer name <em class="req">required</em></span>
          <input name="customer_name" maxlength="80">
          <small class="err" data-for="customer_name"></small>
        </label>
        <label class="field">
          <span>Phone</span>
          <input name="customer_phone" type="tel" inputmode="tel" maxlength="24">
        </label>
      </div>
      <label class="field">
        <span>Garment type</span>
        <select name="garment_type"></select>
      </label>
      <div class="row-4">
        <label class="field"><span>Chest</span><input name="chest" maxlength="20"></label>
        <label class="field"><span>Waist</span><input name="waist" maxlength="20"></label>
        <label class="field"><span>Hip</span><input name="hip" maxlength="20"></label>
        <label class="field"><span>Shoulder</span><input name="shoulder" maxlength="20"></label>
        <label class="field"><span>Sleeve</span><input name="sleeve" maxlength="20"></label>
        <label class="field"><span>Length</span><input name="length_val" maxlength="20"></label>
        <label class="field"><span>Inseam</span><input name="inseam" maxlength="20"></label>
        <label class="field"><span>Neck</span><input name="neck" maxlength="20"></label>
      </div>
      <label class="field">
        <span>Notes</span>
        <textarea name="notes" rows="2" maxlength="1000"></textarea>
      </label>
      <div class="form-actions">
        <button type="submit" class="btn btn-primary" data-icon="check">Save card</button>
        <span class="saved" role="status" aria-live="polite"></span>
      </div>
    </form>
  </div>
`;
