// The staff and roles screen: turning staff access on, accounts with their
// roles and PINs, what each role may do and see, and the audit log.
'use strict';

(() => {
  const S = window.ZalefiStaff;
  if (!S) return;
  const { el } = S;
  const FLAGS = [
    ['canCreate', 'Create'], ['canEdit', 'Edit'], ['canDelete', 'Delete'], ['canExport', 'Export'],
    ['canPrint', 'Print'], ['canViewFinancials', 'See money figures'],
    ['canManageSettings', 'Change settings'], ['canManageUsers', 'Manage staff'],
    ['canManagePrices', 'Change prices'], ['canVoidTickets', 'Void & re-issue tickets'],
  ];
  const $ = (sel, root = document) => root.querySelector(sel);

  const ui = { draft: null, dirty: false, filter: { actor: '', text: '', from: '', to: '' } };

  const clone = (v) => JSON.parse(JSON.stringify(v));
  const listText = (list) => (Array.isArray(list) ? list.join(', ') : '');
  const textList = (text) => String(text).split(',').map((s) => s.trim()).filter(Boolean);

  function startDraft(config) {
    ui.draft = {
      enabled: config.enabled === true,
      requireLoginOnStart: config.requireLoginOnStart === true,
      autoLockMinutes: Number(config.autoLockMinutes) || 0,
      roles: clone(config.roles || []),
      users: clone(config.users || []),
    };
    ui.dirty = false;
  }

  function touch() {
    ui.dirty = true;
    $('#staff-saved').textContent = '';
  }

  // An input bound to one member of an object of the draft.
  function bound(obj, key, attrs = {}) {
    const type = attrs.type || 'text';
    const input = el('input', { ...attrs, type });
    if (type === 'checkbox') input.checked = obj[key] === true || (key === 'active' && obj[key] !== false);
    else input.value = obj[key] ?? '';
    input.addEventListener(type === 'checkbox' ? 'change' : 'input', () => {
      obj[key] = type === 'checkbox' ? input.checked : (type === 'number' ? Number(input.value) || 0 : input.value);
      touch();
    });
    return input;
  }

  function labelled(text, input, cls = 'field') {
    return cls === 'check' ? el('label', { class: 'check' }, input, text) : el('label', { class: cls }, el('span', {}, text), input);
  }

  function flagBoxes(holder) {
    holder.actions = holder.actions && typeof holder.actions === 'object' ? holder.actions : {};
    return el('div', { class: 'staff-flags' }, FLAGS.map(([key, text]) => labelled(text, bound(holder.actions, key, { type: 'checkbox' }), 'check')));
  }

  function listInput(obj, key, label, hint) {
    const input = el('input', { value: listText(obj[key]), placeholder: hint });
    input.addEventListener('input', () => { obj[key] = textList(input.value); touch(); });
    return labelled(label, input);
  }

  // ---------- settings and accounts ----------

  function renderSwitches() {
    const d = ui.draft;
    return el('div', { class: 'card' },
      el('h2', {}, 'Staff access'),
      el('p', { class: 'hint' }, 'When it is on, every change needs a signed-in staff member whose role allows it. Set a PIN on the owner account first.'),
      labelled('Staff access is on', bound(d, 'enabled', { type: 'checkbox', id: 'staff-enabled' }), 'check'),
      labelled('Ask for a sign-in when the screen opens', bound(d, 'requireLoginOnStart', { type: 'checkbox' }), 'check'),
      labelled('Lock after minutes without use (0: never)', bound(d, 'autoLockMinutes', { type: 'number', min: '0', step: '1' })));
  }

  function roleOptions(current) {
    const select = el('select', {});
    for (const r of ui.draft.roles) select.append(el('option', { value: r.id }, r.name || r.id));
    select.value = current;
    return select;
  }

  function userRow(user, index) {
    const role = roleOptions(user.roleId);
    role.addEventListener('change', () => { user.roleId = role.value; touch(); });
    const pin = el('input', {
      type: 'password', inputmode: 'numeric', autocomplete: 'new-password', maxlength: '8',
      placeholder: user.hasPin ? 'PIN set (type to change)' : 'No PIN yet',
      'aria-label': `New PIN for ${user.name || 'new account'}`, 'data-pin-for': index,
    });
    pin.value = user.pin || '';
    pin.addEventListener('input', () => { user.pin = pin.value; touch(); });
    const custom = bound(user, 'useCustomPermissions', { type: 'checkbox' });
    const own = el('div', { class: 'staff-own', hidden: user.useCustomPermissions !== true },
      flagBoxes(user),
      el('div', { class: 'row-2' },
        listInput(user, 'allowedViews', 'Screens', '* for all, or dashboard, new, tickets…'),
        listInput(user, 'allowedSuiteTabs', 'Suite tabs', '* for all, or customers, hardware…')));
    custom.addEventListener('change', () => { own.hidden = !custom.checked; });
    const remove = el('button', { type: 'button', class: 'btn btn-ghost btn-sm', onclick: () => {
      ui.draft.users.splice(index, 1); touch(); render();
    } }, 'Remove');
    return el('div', { class: 'staff-user', 'data-user': user.username || user.id || `new-${index}` },
      el('div', { class: 'row-4' },
        labelled('Name', bound(user, 'name')),
        labelled('User name', bound(user, 'username', { autocapitalize: 'off' })),
        labelled('Role', role),
        labelled('PIN (4-8 digits)', pin)),
      el('div', { class: 'staff-line' },
        labelled('Active', bound(user, 'active', { type: 'checkbox' }), 'check'),
        labelled('Own permissions instead of the role\'s', custom, 'check'),
        user.id === 'usr-admin' ? null : remove),
      own);
  }

  function renderUsers() {
    const add = el('button', { type: 'button', class: 'btn btn-ghost', id: 'staff-add-user', onclick: () => {
      ui.draft.users.push({ name: '', username: '', roleId: 'cashier', active: true, useCustomPermissions: false,
        allowedViews: [], allowedSuiteTabs: [], actions: {}, createdAt: '' });
      touch();
      render();
    } }, 'Add staff member');
    return el('div', { class: 'card' }, el('h2', {}, 'Staff accounts'),
      ui.draft.users.map(userRow), el('div', { class: 'form-actions' }, add));
  }

  function roleCard(role, index) {
    const remove = role.isSystem ? null : el('button', { type: 'button', class: 'btn btn-ghost btn-sm', onclick: () => {
      ui.draft.roles.splice(index, 1); touch(); render();
    } }, 'Remove role');
    return el('details', { class: 'staff-role' },
      el('summary', {}, role.name || role.id || 'New role'),
      el('div', { class: 'row-2' }, labelled('Name', bound(role, 'name')), labelled('Description', bound(role, 'description'))),
      labelled('Full access to everything', bound(role, 'fullAccess', { type: 'checkbox' }), 'check'),
      flagBoxes(role),
      el('div', { class: 'row-2' },
        listInput(role, 'allowedViews', 'Screens', '* for all, or dashboard, new, tickets…'),
        listInput(role, 'allowedSuiteTabs', 'Suite tabs', '* for all, or customers, hardware…')),
      remove);
  }

  function renderRoles() {
    const add = el('button', { type: 'button', class: 'btn btn-ghost', onclick: () => {
      ui.draft.roles.push({ id: `role-${Date.now()}`, name: 'New role', description: '', isSystem: false, fullAccess: false,
        allowedViews: ['dashboard', 'tickets'], allowedSuiteTabs: [], actions: {} });
      touch();
      render();
    } }, 'Add role');
    return el('div', { class: 'card' }, el('h2', {}, 'Roles'), ui.draft.roles.map(roleCard), el('div', { class: 'form-actions' }, add));
  }

  // ---------- saving ----------

  function renderSave() {
    const access = S.currentAccess();
    const needsAdminPin = !!access && !(access.owner || access.flags.canManageUsers);
    return el('form', { class: 'card form', id: 'staff-save-form', novalidate: true, onsubmit: save },
      el('div', { class: 'form-error', id: 'staff-save-error', role: 'alert', hidden: true }),
      needsAdminPin ? el('label', { class: 'field' }, el('span', {}, 'Owner / administrator PIN'),
        el('input', { id: 'staff-admin-pin', type: 'password', inputmode: 'numeric', autocomplete: 'off' })) : null,
      el('label', { class: 'field' }, el('span', {}, 'Note for the audit log (optional)'), el('input', { id: 'staff-audit-note' })),
      el('div', { class: 'form-actions' },
        el('button', { type: 'submit', class: 'btn btn-primary', id: 'staff-save' }, 'Save staff & roles'),
        el('button', { type: 'button', class: 'btn btn-ghost', onclick: () => { startDraft(S.config()); render(); } }, 'Undo changes'),
        el('span', { class: 'saved', id: 'staff-saved', role: 'status', 'aria-live': 'polite' })));
  }

  async function save(event) {
    event.preventDefault();
    const error = $('#staff-save-error');
    error.hidden = true;
    const button = $('#staff-save');
    button.disabled = true;
    const d = ui.draft;
    const note = $('#staff-audit-note').value.trim();
    const body = {
      token: S.token(),
      adminPin: $('#staff-admin-pin') ? $('#staff-admin-pin').value : '',
      enabled: d.enabled, requireLoginOnStart: d.requireLoginOnStart, autoLockMinutes: d.autoLockMinutes,
      roles: d.roles,
      users: d.users.map((u) => { const copy = { ...u }; if (!copy.pin) delete copy.pin; return copy; }),
    };
    if (note) body.auditNote = note;
    try {
      const answer = await S.rbac('/api/zalefi/rbac/save', body);
      if (answer.token) S.setToken(answer.token);
      ui.dirty = false;
      S.useConfig(answer);
      $('#staff-saved').textContent = 'Saved';
    } catch (e) {
      error.textContent = e.message;
      error.hidden = false;
    } finally {
      button.disabled = false;
    }
  }

  // ---------- audit log ----------

  function auditRows() {
    const f = ui.filter;
    const text = f.text.trim().toLowerCase();
    return ((S.config() || {}).auditLog || []).filter((e) => {
      const day = String(e.ts || '').slice(0, 10);
      return (!f.actor || e.actor === f.actor) && (!f.from || day >= f.from) && (!f.to || day <= f.to) &&
        (!text || `${e.actor} ${e.event}`.toLowerCase().includes(text));
    });
  }

  function renderAuditTable() {
    const rows = auditRows();
    const body = $('#staff-audit-rows');
    if (!body) return;
    body.replaceChildren(...rows.map((e) => el('tr', {}, el('td', {}, e.ts || ''), el('td', {}, e.actor || ''), el('td', {}, e.event || ''))));
    $('#staff-audit-empty').hidden = rows.length > 0;
  }

  function renderAudit() {
    const actors = [...new Set(((S.config() || {}).auditLog || []).map((e) => e.actor))].sort();
    const actor = el('select', { id: 'staff-audit-actor' }, el('option', { value: '' }, 'Everyone'), actors.map((a) => el('option', { value: a }, a)));
    actor.value = actors.includes(ui.filter.actor) ? ui.filter.actor : '';
    const filter = (key, input) => { input.addEventListener('input', () => { ui.filter[key] = input.value; renderAuditTable(); }); return input; };
    const card = el('div', { class: 'card' }, el('h2', {}, 'Audit log'),
      el('div', { class: 'row-4' },
        labelled('Who', filter('actor', actor)),
        labelled('Contains', filter('text', el('input', { id: 'staff-audit-text', value: ui.filter.text, type: 'search' }))),
        labelled('From', filter('from', el('input', { type: 'date', value: ui.filter.from }))),
        labelled('To', filter('to', el('input', { type: 'date', value: ui.filter.to })))),
      // The log scrolls in its own box: a tab stop with a name lets the
      // keyboard reach and scroll it.
      el('div', { class: 'staff-audit', tabindex: '0', role: 'region', 'aria-label': 'Audit log entries' }, el('table', {},
        el('thead', {}, el('tr', {}, el('th', {}, 'When'), el('th', {}, 'Who'), el('th', {}, 'What'))),
        el('tbody', { id: 'staff-audit-rows' }))),
      el('p', { class: 'empty', id: 'staff-audit-empty', hidden: true }, 'Nothing recorded for this choice.'));
    return card;
  }

  // ---------- the screen ----------

  function render() {
    const root = $('#staff-admin');
    if (!root || !ui.draft) return;
    root.replaceChildren(renderSwitches(), renderUsers(), renderRoles(), renderSave(), renderAudit());
    renderAuditTable();
  }

  async function onShow() {
    const config = await S.loadConfig();
    if (!config) return;
    if (!ui.dirty) startDraft(config);
    render();
  }

  S.registerView('staff', onShow);
  S.onChange((config) => {
    if (window.ZalefiShell.viewOfAddress(location.hash) !== 'staff') return;
    if (!ui.dirty) startDraft(config);
    render();
  });
})();
