// The settings screen: the shop's details, brand colour and logo, and the
// presets that fill them for a kind of shop.

import { $, $$, el, toast } from './dom.js';
import { api } from './api-client.js';
import { numberFrom, readNumber } from './numbers.js';
import { refresh, shopDoc } from './shop-state.js';
import { clearErrors, showError } from './forms.js';
import { addScreen } from './navigation.js';

const MAX_LOGO_BYTES = 400 * 1024;
let pendingLogo = null;  // a new logo data URI, '' to remove it, null for unchanged

const SETTING_FIELDS = ['shop_name', 'branch_name', 'currency', 'paybill_no', 'till_no', 'tax_pin', 'phone',
  'receipt_footer', 'whatsapp_tpl', 'brand_color', 'pickup_grace_days', 'default_turnaround_hrs', 'change_limit'];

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

export function settingsDirty() {
  return $('#set-form').dataset.dirty === '1';
}

export function fillSettingsForm() {
  if (!shopDoc()) return;
  const form = $('#set-form');
  const s = shopDoc().settings;
  for (const name of SETTING_FIELDS) form.elements[name].value = s[name] ?? '';
  syncColourPicker();
  flagPlaceholders();
  pendingLogo = null;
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
    pendingLogo = String(reader.result);
    showLogoPreview(pendingLogo);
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
  // Left empty, the limit stays as it is.
  const limit = readNumber(form.elements.change_limit.value);
  if (limit.invalid || limit.value <= 0) {
    showError(form, 'Enter a change limit greater than zero.', 'change_limit');
    return;
  }
  if (limit.empty) delete body.change_limit;
  else body.change_limit = limit.value;
  if (body.brand_color.trim() && !CSS.supports('color', body.brand_color.trim())) {
    showError(form, 'Pick the colour, or enter it as # and six hex digits.', 'brand_color');
    return;
  }
  if (pendingLogo !== null) body.logo_data_uri = pendingLogo;
  try {
    const answer = await api('/api/settings', body);
    shopDoc().settings = answer.settings;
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
  const s = shopDoc().settings;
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
    shopDoc().settings = answer.settings;
    $('#set-form').dataset.dirty = '';
    fillSettingsForm();
    toast(`Preset "${label}" applied`);
    await refresh();
  } catch (e) {
    err.textContent = e.message;
    err.hidden = false;
  }
}

export function wireSettings() {
  $('#view-settings').innerHTML = MARKUP;
  addScreen('settings', {
    onShow: (changed) => { if (changed || !settingsDirty()) fillSettingsForm(); },
  });
  const settings = $('#set-form');
  settings.addEventListener('submit', submitSettings);
  settings.addEventListener('input', () => { settings.dataset.dirty = '1'; $('.saved', settings).textContent = ''; });
  $('#set-color').addEventListener('input', syncColourPicker);
  settings.addEventListener('input', flagPlaceholders);
  $('#set-color-pick').addEventListener('input', (e) => { $('#set-color').value = e.target.value; });
  $('#set-logo-file').addEventListener('change', readLogo);
  $('#set-logo-remove').addEventListener('click', () => { pendingLogo = ''; showLogoPreview(''); settings.dataset.dirty = '1'; });
  for (const b of $$('#presets .preset')) {
    b.addEventListener('click', () => applyPreset(b.dataset.preset, b.querySelector('strong').textContent));
  }
}

// The screen's own markup: constant, never built from data.
const MARKUP = `
  <div class="view-head">
    <h1 id="h-settings">Settings</h1>
  </div>
  <div class="card">
    <h2>Start from a preset</h2>
    <p class="hint">A preset fills every setting below at once (your logo stays).</p>
    <div class="preset-row" id="presets">
      <button type="button" class="preset" data-preset="drycleaner_tailor_ke"><strong>Dry cleaner &amp; tailor</strong><small>KES · 24 h turnaround</small></button>
      <button type="button" class="preset" data-preset="laundromat_ke"><strong>Express laundromat</strong><small>KES · 12 h turnaround</small></button>
      <button type="button" class="preset" data-preset="global_laundry_usd"><strong>Laundry &amp; atelier</strong><small>USD · 30 grace days</small></button>
    </div>
    <div id="preset-error" class="form-error" role="alert" hidden></div>
  </div>
  <form id="set-form" class="card form" novalidate autocomplete="off">
    <div id="set-form-error" class="form-error" role="alert" hidden></div>
    <fieldset>
      <legend>Shop profile</legend>
      <div class="row-2">
        <label class="field">
          <span>Shop name <em class="req">required</em></span>
          <input name="shop_name" maxlength="80">
          <small class="err" data-for="shop_name"></small>
        </label>
        <label class="field"><span>Branch or location</span><input name="branch_name" maxlength="80"></label>
      </div>
      <div class="row-3">
        <label class="field"><span>Phone</span><input name="phone" type="tel" maxlength="24"><small class="placeholder-flag" data-placeholder-for="phone"></small></label>
        <label class="field"><span>Tax PIN</span><input name="tax_pin" maxlength="24"><small class="placeholder-flag" data-placeholder-for="tax_pin"></small></label>
        <label class="field"><span>Currency</span><input name="currency" maxlength="8" autocapitalize="characters"></label>
      </div>
      <div class="row-2">
        <label class="field"><span>M-Pesa till number</span><input name="till_no" inputmode="numeric" maxlength="12"><small class="placeholder-flag" data-placeholder-for="till_no"></small></label>
        <label class="field"><span>M-Pesa paybill number</span><input name="paybill_no" inputmode="numeric" maxlength="12"><small class="placeholder-flag" data-placeholder-for="paybill_no"></small></label>
      </div>
      <label class="field"><span>Ticket footer</span><input name="receipt_footer" maxlength="200"></label>
    </fieldset>
    <fieldset>
      <legend>Look</legend>
      <div class="row-2">
        <div class="field">
          <label for="set-color-pick">Brand colour</label>
          <div class="color-row">
            <input type="color" id="set-color-pick" value="#0284c7">
            <input name="brand_color" id="set-color" placeholder="#0284c7" maxlength="32" aria-label="Brand colour code" spellcheck="false">
          </div>
          <small class="err" data-for="brand_color"></small>
        </div>
        <div class="field">
          <span>Logo (printed on tickets)</span>
          <div class="logo-row">
            <img id="set-logo-preview" class="logo-preview" alt="Current logo" hidden>
            <label class="btn btn-ghost file-btn" data-icon="upload">Upload
              <input type="file" id="set-logo-file" accept="image/png,image/jpeg,image/gif,image/webp,image/svg+xml">
            </label>
            <button type="button" class="btn btn-ghost" id="set-logo-remove">Remove</button>
          </div>
          <small class="err" id="set-logo-err"></small>
        </div>
      </div>
    </fieldset>
    <fieldset>
      <legend>Operations</legend>
      <div class="row-2">
        <label class="field"><span>Grace days before an uncollected order is overdue</span><input name="pickup_grace_days" type="number" min="1" step="1"></label>
        <label class="field"><span>Default turnaround (hours)</span><input name="default_turnaround_hrs" type="number" min="1" step="1"></label>
      </div>
      <label class="field">
        <span>Change limit: larger change is confirmed before a payment is recorded</span>
        <input name="change_limit" inputmode="decimal" maxlength="16" placeholder="10000">
        <small class="err" data-for="change_limit"></small>
      </label>
      <label class="field">
        <span>"Ready for pick-up" message</span>
        <textarea name="whatsapp_tpl" rows="3" maxlength="500"></textarea>
        <small class="hint">Placeholders: {customer} {ticket} {service} {shop} {rack} {balance}</small>
      </label>
    </fieldset>
    <div class="form-actions">
      <button type="submit" class="btn btn-primary" data-icon="check">Save settings</button>
      <span class="saved" role="status" aria-live="polite"></span>
    </div>
  </form>
`;
