// Staff sign-in for every screen: the session token on each request, the
// sign-in sheet with its PIN keypad, the lock button, who is signed in, and
// hiding what the signed-in user's role does not show. The server refuses
// what a role forbids whatever the screen shows; hiding only keeps the
// screen honest about it.
'use strict';

(() => {
  const TOKEN_KEY = 'zalefi.staffToken';
  // The account id of the last person who signed in on this device (never a
  // PIN or a token): the sign-in sheet starts on them, so a cashier's
  // mistyped PIN does not count toward the owner's lock-out.
  const LAST_USER_KEY = 'zalefi.lastStaffUser';
  const COUNTER_VIEWS = ['dashboard', 'new', 'tickets', 'cards', 'services', 'reports', 'settings'];
  // Screen sets that the built-in roles name instead of listing screens.
  const VIEW_PRESETS = {
    __preset_frontdesk__: ['dashboard', 'new', 'tickets', 'cards', 'services'],
    __preset_finance__: ['dashboard', 'tickets', 'reports'],
    0: ['dashboard'],
  };
  const FLAGS = ['canCreate', 'canEdit', 'canDelete', 'canExport', 'canPrint', 'canViewFinancials',
    'canManageSettings', 'canManageUsers', 'canManagePrices', 'canVoidTickets'];

  const state = {
    config: null,
    token: localStorage.getItem(TOKEN_KEY) || '',
    waiters: [],          // resolvers of requests waiting for a sign-in
    lastActivity: Date.now(),
    listeners: [],        // called after each change of the configuration or session
  };

  const $ = (sel, root = document) => root.querySelector(sel);
  const $$ = (sel, root = document) => Array.from(root.querySelectorAll(sel));

  const shell = window.ZalefiShell;
  const { el } = shell;

  // ---------- the session token on every request ----------

  function setToken(token) {
    state.token = token || '';
    if (state.token) localStorage.setItem(TOKEN_KEY, state.token);
    else localStorage.removeItem(TOKEN_KEY);
  }

  // GET requests carry the token in the query, JSON bodies as "_zlfToken".
  function withToken(path, init) {
    if (!state.token) return [path, init];
    const method = ((init && init.method) || 'GET').toUpperCase();
    if (method !== 'GET' && init && typeof init.body === 'string') {
      try {
        const body = JSON.parse(init.body);
        if (body && typeof body === 'object' && !Array.isArray(body)) {
          return [path, { ...init, body: JSON.stringify({ ...body, _zlfToken: state.token }) }];
        }
      } catch { /* not JSON: the token goes in the query */ }
    }
    const sep = String(path).includes('?') ? '&' : '?';
    return [`${path}${sep}_zlf_tok=${encodeURIComponent(state.token)}`, init];
  }

  async function isSignInRefusal(res) {
    if (res.status !== 401) return false;
    try { return (await res.clone().json()).rbacRequired === true; } catch { return false; }
  }

  // Every request of the screens carries the session token. A request
  // refused for want of a session waits for a sign-in and is sent again, so
  // a half-filled form is never lost.
  shell.addRequestHook(async (path, init, next) => {
    const res = await next(...withToken(path, init));
    if (!(await isSignInRefusal(res))) return res;
    if (state.token) { setToken(''); await loadConfig(); } else if (!state.config) await loadConfig();
    const signedIn = await askToSignIn('Sign in to save this. What you typed is kept.');
    return signedIn ? next(...withToken(path, init)) : res;
  });

  async function rbac(path, body) {
    const res = await fetch(path, body === undefined ? {} : {
      method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body),
    });
    let data = null;
    try { data = await res.json(); } catch { data = null; }
    if (!data) throw Object.assign(new Error(`The server answered ${res.status} without details.`), { status: res.status });
    if (!res.ok || data.ok === false) {
      throw Object.assign(new Error(data.error || `The server answered ${res.status}.`), { status: res.status, data });
    }
    return data;
  }

  async function loadConfig() {
    try {
      const q = state.token ? `?_zlf_tok=${encodeURIComponent(state.token)}` : '';
      useConfig(await rbac(`/api/zalefi/rbac/config${q}`));
    } catch { /* offline: keep what we had */ }
    return state.config;
  }

  function useConfig(config) {
    state.config = config;
    if (config.enabled && state.token && !config.currentUser) setToken('');  // session ended
    applyAccess();
    renderWho();
    // A sheet opened before the list of people arrived gets them now.
    const open = document.querySelector('#staff-signin[open] #staff-signin-user');
    if (open) fillUsers(open);
    for (const fn of state.listeners) fn(config);
  }

  // ---------- what the signed-in user may see ----------

  function roleOf(config, user) {
    const id = String((user && user.roleId) || '').toLowerCase();
    return (config.roles || []).find((r) => String(r.id || '').toLowerCase() === id) || null;
  }

  function expandViews(list) {
    const names = new Set();
    for (const item of Array.isArray(list) ? list : []) {
      if (item === '*') return null;  // every screen
      for (const v of VIEW_PRESETS[item] || [item]) names.add(v);
    }
    return names;
  }

  // null: everything is shown (staff access off). Otherwise the screens, suite
  // tabs and flags of the current user; without a user, only the reading screens.
  function currentAccess() {
    const c = state.config;
    if (!c || !c.enabled) return null;
    const user = c.currentUser;
    if (!user) return { user: null, views: new Set(['dashboard', 'tickets']), tabs: new Set(), flags: {} };
    const role = roleOf(c, user) || {};
    const owner = role.fullAccess === true || String(user.roleId || '').toLowerCase() === 'admin';
    const custom = user.useCustomPermissions === true;
    const source = custom ? user : role;
    const actions = (custom && user.actions) || role.actions || {};
    const flags = {};
    for (const f of FLAGS) flags[f] = owner || actions[f] === true;
    // Roles saved before the price flag existed: as the server reads them.
    if (!owner && !('canManagePrices' in actions)) {
      flags.canManagePrices = String(user.roleId || '').toLowerCase() === 'manager' || actions.canManageSettings === true;
    }
    if (!owner && !('canVoidTickets' in actions)) {
      flags.canVoidTickets = String(user.roleId || '').toLowerCase() === 'manager';
    }
    return {
      user, role, owner, flags,
      views: owner ? null : expandViews(source.allowedViews),
      tabs: owner ? null : expandViews(source.allowedSuiteTabs),
    };
  }

  function viewAllowed(access, view) {
    if (!access) return true;
    if (view === 'staff') return access.owner || access.flags.canManageUsers === true;
    // The end of day shows the day's takings: whoever may see financial figures.
    if (view === 'cashup') return access.flags.canViewFinancials === true;
    if (COUNTER_VIEWS.includes(view)) {
      if (access.views && !access.views.has(view)) return false;
      if (view === 'settings') return access.flags.canManageSettings === true;
      if (view === 'reports') return access.flags.canViewFinancials === true;
      if (view === 'new') return access.flags.canCreate === true || access.flags.canEdit === true;
      return true;
    }
    return !access.tabs || access.tabs.has(view);
  }

  function applyAccess() {
    const access = currentAccess();
    for (const a of $$('.tabs a[data-view]')) a.hidden = !viewAllowed(access, a.dataset.view);
    const newBtn = $('.topbar .btn-new');
    if (newBtn) newBtn.hidden = !viewAllowed(access, 'new');
    const flags = access ? access.flags : null;
    document.body.classList.toggle('zlf-no-print', !!flags && !flags.canPrint);
    document.body.classList.toggle('zlf-no-financials', !!flags && !flags.canViewFinancials);
    document.body.classList.toggle('zlf-no-export', !!flags && !flags.canExport && !flags.canManageSettings);
    document.body.classList.toggle('zlf-no-prices', !!flags && !flags.canManagePrices);
    guardCurrentView();
  }

  // A screen the user may not see is left for the dashboard, also when its
  // address is typed in.
  function guardCurrentView() {
    const view = shell.viewOfAddress(location.hash);
    if (view && !viewAllowed(currentAccess(), view)) location.hash = '#dashboard';
  }

  // ---------- who is signed in, lock ----------

  function renderWho() {
    let box = $('#staff-who');
    if (!box) {
      box = el('div', { id: 'staff-who', class: 'staff-who' });
      const actions = $('.topbar-actions');
      if (actions) actions.prepend(box);
    }
    const c = state.config;
    box.replaceChildren();
    box.hidden = !c || !c.enabled;
    if (box.hidden) return;
    const user = c.currentUser;
    if (user) {
      const role = roleOf(c, user);
      box.append(
        el('span', { class: 'staff-chip', id: 'staff-current', title: 'Signed in' },
          el('strong', {}, user.name || user.username || 'Staff'),
          el('small', {}, role ? role.name : (user.roleId || ''))),
        el('button', { type: 'button', class: 'btn btn-ghost btn-sm', id: 'staff-lock', onclick: lock }, 'Lock'));
    } else {
      box.append(el('button', { type: 'button', class: 'btn btn-primary btn-sm', id: 'staff-signin-btn',
        onclick: () => askToSignIn('') }, 'Sign in'));
    }
  }

  async function lock() {
    const token = state.token;
    setToken('');
    try { await rbac('/api/zalefi/rbac/logout', { token }); } catch { /* signed out locally anyway */ }
    await loadConfig();
    askToSignIn('Workstation locked.');
  }

  // ---------- sign-in sheet with a PIN keypad ----------

  function sheet() {
    let dialog = $('#staff-signin');
    if (dialog) return dialog;
    const keys = ['1', '2', '3', '4', '5', '6', '7', '8', '9', 'Clear', '0', '⌫'];
    dialog = el('dialog', { id: 'staff-signin', class: 'sheet staff-signin', 'aria-labelledby': 'staff-signin-title' },
      el('form', { class: 'form', id: 'staff-signin-form', autocomplete: 'off', novalidate: true },
        el('h2', { id: 'staff-signin-title' }, 'Staff sign-in'),
        el('p', { class: 'hint', id: 'staff-signin-note' }),
        el('div', { class: 'form-error', id: 'staff-signin-error', role: 'alert', hidden: true }),
        el('label', { class: 'field' }, el('span', {}, 'Staff account'), el('select', { id: 'staff-signin-user', name: 'user' })),
        el('label', { class: 'field' }, el('span', {}, 'PIN'),
          el('input', { id: 'staff-signin-pin', name: 'pin', type: 'password', inputmode: 'numeric', autocomplete: 'off', maxlength: '12' })),
        el('div', { class: 'staff-keypad', role: 'group', 'aria-label': 'PIN keypad' },
          keys.map((k) => el('button', { type: 'button', class: 'btn', 'data-key': k, 'aria-label': k === '⌫' ? 'Delete last digit' : k }, k))),
        el('div', { class: 'form-actions' },
          el('button', { type: 'submit', class: 'btn btn-primary btn-lg', id: 'staff-signin-submit' }, 'Sign in'),
          el('button', { type: 'button', class: 'btn btn-ghost', id: 'staff-signin-cancel' }, 'Not now'))));
    document.body.append(dialog);
    const pin = $('#staff-signin-pin', dialog);
    $('.staff-keypad', dialog).addEventListener('click', (e) => {
      const key = e.target.closest('[data-key]');
      if (!key) return;
      const k = key.dataset.key;
      if (k === 'Clear') pin.value = '';
      else if (k === '⌫') pin.value = pin.value.slice(0, -1);
      else pin.value += k;
      pin.focus();
    });
    // Digits typed anywhere on the sheet go to the PIN; Enter signs in.
    dialog.addEventListener('keydown', (e) => {
      if (e.target === pin || e.ctrlKey || e.metaKey || e.altKey) return;
      if (/^[0-9]$/.test(e.key) && e.target.tagName !== 'SELECT') { e.preventDefault(); pin.value += e.key; pin.focus(); }
      if (e.key === 'Backspace' && e.target.tagName !== 'SELECT') { e.preventDefault(); pin.value = pin.value.slice(0, -1); }
    });
    dialog.addEventListener('cancel', (e) => { if (mustSignIn()) e.preventDefault(); else settleWaiters(false); });
    $('#staff-signin-cancel', dialog).addEventListener('click', () => { dialog.close(); settleWaiters(false); });
    $('#staff-signin-form', dialog).addEventListener('submit', submitSignIn);
    return dialog;
  }

  function mustSignIn() {
    const c = state.config;
    return !!(c && c.enabled && c.requireLoginOnStart && !c.currentUser);
  }

  function settleWaiters(ok) {
    const waiters = state.waiters;
    state.waiters = [];
    for (const resolve of waiters) resolve(ok);
  }

  // The sheet starts on the account already chosen on this page, else on the
  // last person who signed in on this device, else on the first account.
  function fillUsers(select) {
    const users = ((state.config && state.config.users) || []).filter((u) => u.active !== false);
    const keep = select.value;
    select.replaceChildren(...users.map((u) =>
      el('option', { value: u.id }, u.name ? `${u.name} (${u.username || u.id})` : (u.username || u.id))));
    const start = [keep, lastSignedIn()].find((id) => id && users.some((u) => String(u.id) === id));
    if (start) select.value = start;
  }

  function lastSignedIn() {
    try { return localStorage.getItem(LAST_USER_KEY) || ''; } catch { return ''; }
  }

  function rememberSignedIn(userId) {
    try { localStorage.setItem(LAST_USER_KEY, String(userId)); } catch { /* the sheet starts on the first account */ }
  }

  // Shows the sheet; resolves true once someone has signed in.
  function askToSignIn(note) {
    const dialog = sheet();
    fillUsers($('#staff-signin-user', dialog));
    $('#staff-signin-note', dialog).textContent = note || '';
    $('#staff-signin-error', dialog).hidden = true;
    $('#staff-signin-pin', dialog).value = '';
    $('#staff-signin-cancel', dialog).hidden = mustSignIn();
    if (!dialog.open) dialog.showModal();
    setTimeout(() => $('#staff-signin-pin', dialog).focus(), 0);
    return new Promise((resolve) => state.waiters.push(resolve));
  }

  async function submitSignIn(event) {
    event.preventDefault();
    const dialog = sheet();
    const error = $('#staff-signin-error', dialog);
    const button = $('#staff-signin-submit', dialog);
    error.hidden = true;
    button.disabled = true;
    const userId = $('#staff-signin-user', dialog).value;
    try {
      const answer = await rbac('/api/zalefi/rbac/login', { userId, pin: $('#staff-signin-pin', dialog).value });
      rememberSignedIn(userId);
      setToken(answer.token);
      useConfig(answer.config);
      dialog.close();
      settleWaiters(true);
    } catch (e) {
      error.textContent = e.message;
      error.hidden = false;
      $('#staff-signin-pin', dialog).value = '';
      $('#staff-signin-pin', dialog).focus();
    } finally {
      button.disabled = false;
    }
  }

  // ---------- exports as links, automatic lock ----------

  // Export and download links are plain links: they get the token as they are followed.
  document.addEventListener('click', (e) => {
    const a = e.target.closest && e.target.closest('a[href]');
    if (!a || !state.token) return;
    const url = new URL(a.href, location.href);
    if (url.origin !== location.origin || !url.pathname.startsWith('/api/')) return;
    url.searchParams.delete('_zlf_tok');
    a.href = withToken(url.pathname + url.search)[0];
  }, true);

  for (const type of ['pointerdown', 'keydown']) {
    document.addEventListener(type, () => { state.lastActivity = Date.now(); }, true);
  }
  setInterval(() => {
    const c = state.config;
    const minutes = Number(c && c.autoLockMinutes) || 0;
    if (!c || !c.enabled || !c.currentUser || minutes <= 0) return;
    if (Date.now() - state.lastActivity >= minutes * 60000) { state.lastActivity = Date.now(); lock(); }
  }, 15000);

  window.ZalefiStaff = {
    el, rbac, registerView: shell.registerView, askToSignIn, loadConfig, useConfig, setToken, currentAccess,
    config: () => state.config,
    token: () => state.token,
    onChange: (fn) => state.listeners.push(fn),
  };

  function start() {
    if (!$('link[href="/suite/staff.css"]')) document.head.append(el('link', { rel: 'stylesheet', href: '/suite/staff.css' }));
    window.addEventListener('hashchange', () => setTimeout(guardCurrentView, 0));
    loadConfig().then((c) => { if (mustSignIn()) askToSignIn(''); return c; });
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
  else start();
})();
