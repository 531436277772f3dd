// Backups the shop does not have to remember: a banner on every screen while
// no automatic backup is set up, with one button that opens the set-up; the
// password asked for by itself once per session to whoever may change settings;
// and a warning on the dashboard when the last good backup is old or the last
// run failed.
'use strict';

(() => {
  const shell = window.ZalefiShell;
  if (!shell) return;
  const { api, el, toast } = shell;

  const banner = document.getElementById('backup-banner');
  const warning = document.getElementById('backup-warning');
  const OFFERED_KEY = 'zalefi.backupSetupOffered';
  const CHECK_EVERY_MS = 5 * 60000;
  let formOpen = false;

  const staff = () => window.ZalefiStaff || null;

  // Staff access off, or a signed-in user with the settings right.
  function maySetUp() {
    const s = staff();
    const access = s && s.currentAccess ? s.currentAccess() : null;
    return !access || access.flags.canManageSettings === true;
  }

  // Read without the shell's helper: a signed-out counter is not asked to
  // sign in for a banner; it simply shows none.
  async function readProtection() {
    const s = staff();
    const token = s && s.token ? s.token() : '';
    const query = token ? `?_zlf_tok=${encodeURIComponent(token)}` : '';
    try {
      const res = await fetch(`/api/zalefi/backup/protection${query}`, { cache: 'no-store' });
      return res.ok ? await res.json() : null;
    } catch { return null; }
  }

  // The password form opens inside the banner, never over the screen, so the
  // counter keeps working while the owner decides.
  function setUpForm(protection) {
    const password = el('input', { type: 'password', id: 'backup-setup-pass', autocomplete: 'new-password', minlength: 4, required: true });
    const again = el('input', { type: 'password', id: 'backup-setup-again', autocomplete: 'new-password', required: true });
    const error = el('p', { class: 'form-error', id: 'backup-setup-error', role: 'alert', hidden: true });
    const form = el('form', { class: 'form backup-setup', id: 'backup-setup-form', novalidate: true },
      el('p', {}, protection.passphraseConfigured
        ? 'Type the backup password again to turn on daily backups on this computer.'
        : 'Choose a backup password: Zalefi Wash then saves an encrypted copy of every ticket and payment on this computer each day. Keep the password somewhere safe; without it a backup cannot be restored.'),
      el('div', { class: 'backup-setup-fields' },
        el('label', { class: 'field' }, el('span', {}, 'Backup password (at least 4 characters)'), password),
        el('label', { class: 'field' }, el('span', {}, 'Type it again'), again)),
      error,
      el('div', { class: 'form-actions' },
        el('button', { type: 'submit', class: 'btn btn-primary', id: 'backup-setup-save' }, 'Turn on daily backups'),
        el('button', { type: 'button', class: 'btn btn-ghost', id: 'backup-setup-later', onclick: () => { formOpen = false; renderBanner(protection); } }, 'Later')));
    const fail = (text) => { error.textContent = text; error.hidden = false; };
    form.addEventListener('submit', async (e) => {
      e.preventDefault();
      if (password.value.trim().length < 4) { fail('Enter a backup password of at least 4 characters.'); return; }
      if (password.value !== again.value) { fail('The two passwords differ. Type the same password twice.'); return; }
      form.querySelector('#backup-setup-save').disabled = true;
      try {
        const answer = await api('/api/zalefi/backup/first-use', { passphrase: password.value });
        formOpen = false;
        render(answer);
        toast('Daily backups are on. The first copy is being made now.');
      } catch (err) {
        fail(err.message);
        form.querySelector('#backup-setup-save').disabled = false;
      }
    });
    return form;
  }

  function renderBanner(protection) {
    banner.hidden = !protection.needsSetup;
    if (banner.hidden) { banner.replaceChildren(); return; }
    if (formOpen && banner.querySelector('#backup-setup-form')) return;  // keep what is typed
    const allowed = maySetUp();
    const action = !allowed
      ? el('span', { class: 'hint' }, 'Ask the shop owner to set up backups.')
      : formOpen ? null
        : el('button', { type: 'button', class: 'btn btn-primary', id: 'backup-setup-btn', onclick: () => { formOpen = true; renderBanner(protection); } }, 'Set up backups');
    banner.replaceChildren(
      el('div', { class: 'backup-banner-text' },
        el('strong', {}, 'This shop has no backup yet.'),
        ' If this computer or its disk fails, every ticket and payment is lost.'),
      action || '',
      allowed && formOpen ? setUpForm(protection) : '');
  }

  function renderWarning(protection) {
    warning.hidden = !protection.warning;
    if (warning.hidden) return;
    warning.replaceChildren(
      el('div', {},
        el('strong', {}, 'Backups need attention. '),
        String(protection.warning).replace(/\.?$/, '.'),
        protection.lastSuccessAt ? ` Last good backup: ${protection.lastSuccessAt}.` : ''),
      el('a', { class: 'btn btn-ghost', href: '#backups', id: 'backup-warning-open' }, 'Open Backups'));
  }

  function render(protection) {
    renderBanner(protection);
    renderWarning(protection);
  }

  async function check() {
    const protection = await readProtection();
    if (!protection) { banner.hidden = true; warning.hidden = true; return; }
    // Asked by itself once per browser session, once it is known who is
    // signed in (staff access may withhold the right to change settings).
    const s = staff();
    const accessKnown = !s || !s.config || s.config() !== null;
    if (protection.needsSetup && accessKnown && maySetUp() && !sessionStorage.getItem(OFFERED_KEY)) {
      sessionStorage.setItem(OFFERED_KEY, '1');
      formOpen = true;
    }
    render(protection);
  }

  shell.useStyles('/suite/suite.css');
  if (staff() && staff().onChange) staff().onChange(() => { check(); });
  window.addEventListener('zalefi:data-restored', () => { sessionStorage.removeItem(OFFERED_KEY); check(); });
  window.addEventListener('hashchange', () => { if (shell.viewOfAddress(location.hash) === 'dashboard') check(); });
  check();
  setInterval(check, CHECK_EVERY_MS);
})();
