// Customer registry: regular customers kept for quick recall at the counter.
// Search by name or by phone written any way (0712…, +254 712…, 712 …),
// edit, delete, and fill the new-ticket form from a saved customer.
'use strict';

(() => {
  const shell = window.ZalefiShell;
  if (!shell) return;
  const { api, el, toast } = shell;

  let customers = [];
  // The phone rule the server keeps too; the list waits for it (see load).
  let phones = null;
  const phoneRule = import('/suite/phone.js').then((module) => { phones = module; });

  function matches(c, query) {
    const q = query.trim().toLowerCase();
    if (!q) return true;
    if (String(c.name || '').toLowerCase().includes(q)) return true;
    return Boolean(phones) && phones.phoneMatches(c.phone, q);
  }

  function findForIntake(name, phone) {
    if (phones && phones.internationalNumber(phone)) {
      const byPhone = customers.find((c) => phones.samePhone(c.phone, phone));
      if (byPhone) return byPhone;
    }
    const n = String(name || '').trim().toLowerCase();
    return n ? customers.find((c) => String(c.name || '').trim().toLowerCase() === n) : undefined;
  }

  function fillIntake(c) {
    const name = document.getElementById('o-customer');
    const phone = document.getElementById('o-phone');
    if (!name || !phone) return;
    name.value = c.name || '';
    phone.value = c.phone || '';
    for (const input of [name, phone]) input.dispatchEvent(new Event('input', { bubbles: true }));
  }

  function form() { return document.getElementById('customer-form'); }

  function edit(c) {
    const f = form();
    for (const key of ['id', 'name', 'phone', 'email', 'kraPin', 'address', 'nfcTag', 'notes']) {
      f.elements[key].value = c ? String(c[key] || '') : '';
    }
    document.getElementById('customer-form-title').textContent = c ? `Edit ${c.name}` : 'New customer';
    f.elements.name.focus();
  }

  async function remove(c) {
    if (!window.confirm(`Remove ${c.name} from the registry?`)) return;
    try {
      const answer = await api('/api/zalefi/customers', { action: 'delete', id: c.id });
      customers = answer.customers;
      render();
      toast(`${c.name} removed`);
    } catch (e) { toast(e.message, true); }
  }

  // Opted out, the customer gets no automatic message (ready, reminders);
  // messages sent by hand still go.
  async function setOptOut(c, optedOut) {
    try {
      const answer = await api('/api/messages/opt-out', { phone: c.phone, opted_out: optedOut });
      toast(answer.message);
      await load();
    } catch (e) { toast(e.message, true); }
  }

  function row(c) {
    const use = el('button', { type: 'button', class: 'btn btn-ghost' }, 'Use at intake');
    use.addEventListener('click', () => { window.location.hash = '#new'; fillIntake(c); });
    const change = el('button', { type: 'button', class: 'btn btn-ghost' }, 'Edit');
    change.addEventListener('click', () => edit(c));
    const drop = el('button', { type: 'button', class: 'btn btn-ghost' }, 'Delete');
    drop.addEventListener('click', () => remove(c));
    const optOut = c.phone
      ? el('button', { type: 'button', class: 'btn btn-ghost', 'data-action': 'opt-out', onclick: () => setOptOut(c, !c.optedOut) },
        c.optedOut ? 'Allow automatic messages' : 'No automatic messages')
      : null;
    return el('li', { class: 'card customer-row', dataset: { optedOut: c.optedOut ? '1' : '' } },
      el('div', {},
        el('strong', {}, String(c.name || '')),
        el('div', { class: 'hint' }, [c.phone, c.email, c.kraPin && `PIN ${c.kraPin}`].filter(Boolean).join(' · ')),
        c.optedOut ? el('div', { class: 'hint opted-out' }, 'Gets no automatic messages') : null),
      el('div', { class: 'row-actions' }, use, change, optOut, drop));
  }

  function render() {
    const query = document.getElementById('customer-search').value;
    const shown = customers.filter((c) => c && typeof c === 'object' && matches(c, query));
    document.getElementById('customer-list').replaceChildren(...shown.map(row));
    document.getElementById('customer-empty').hidden = shown.length > 0;
  }

  async function load() {
    try {
      const [answer] = await Promise.all([api('/api/zalefi/customers'), phoneRule]);
      customers = answer.customers || [];
      render();
    } catch (e) { toast(e.message, true); }
  }

  async function save(event) {
    event.preventDefault();
    const body = Object.fromEntries(new FormData(form()).entries());
    try {
      const answer = await api('/api/zalefi/customers', body);
      customers = answer.customers;
      render();
      edit(null);
      toast(answer.message);
    } catch (e) { toast(e.message, true); }
  }

  // Quick recall at intake: a known phone or name fills the other field.
  function recallAtIntake() {
    const name = document.getElementById('o-customer');
    const phone = document.getElementById('o-phone');
    if (!name || !phone) return;
    const recall = () => {
      const c = findForIntake(name.value, phone.value);
      if (!c) return;
      if (!name.value.trim()) name.value = c.name || '';
      if (!phone.value.trim()) phone.value = c.phone || '';
    };
    name.addEventListener('change', recall);
    phone.addEventListener('change', recall);
    load();
  }

  shell.useStyles('/suite/suite.css');
  document.getElementById('customer-search').addEventListener('input', render);
  form().addEventListener('submit', save);
  document.getElementById('customer-new').addEventListener('click', () => edit(null));
  recallAtIntake();
  shell.registerView('customers', load);
})();
