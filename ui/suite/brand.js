// The shop's brand on every screen: name, branch, logo and colour.

import { $ } from './dom.js';
import { shopDoc } from './shop-state.js';

function readableInk(hex) {
  const m = /^#?([0-9a-f]{6})$/i.exec(hex || '');
  if (!m) return '#ffffff';
  const v = parseInt(m[1], 16);
  const [r, g, b] = [(v >> 16) & 255, (v >> 8) & 255, v & 255];
  return (0.299 * r + 0.587 * g + 0.114 * b) > 170 ? '#0f172a' : '#ffffff';
}

export function applyBrand() {
  const s = shopDoc().settings;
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
