// Cloud sync: the team room's code and password, automatic sync from the
// refresh cycle, and an on-demand exchange with the relay with its result.
'use strict';

(() => {
  const shell = window.ZalefiShell;
  if (!shell) return;
  const { api, el, toast } = shell;

  const form = () => document.getElementById('sync-form');

  function field(label, input, hint) {
    return el('label', { class: 'field' }, el('span', {}, label), input,
      hint ? el('small', { class: 'hint' }, hint) : null);
  }

  function render(settings, vendor) {
    const configured = Boolean(settings.syncPasskeyConfigured);
    const last = String(settings.lastCloudSyncAt || '');
    const noVendor = vendor && vendor.configured === false;
    form().replaceChildren(
      el('h2', {}, 'Team room'),
      el('p', { class: 'hint' }, 'Phones signed in to the same room see this workstation\'s orders and send theirs here.'),
      noVendor ? el('p', { class: 'notice', id: 'sync-no-vendor' }, 'Cloud Sync is not available: no Zalefi vendor service is configured for this shop. Phones on the shop network can still use the workstation directly.') : null,
      field('Team Sync Code', el('input', {
        name: 'syncRoomCode', id: 'sync-code', autocapitalize: 'characters', minlength: '4',
        value: String(settings.syncRoomCode || ''),
      })),
      field('Team Sync Password', el('input', {
        name: 'syncPasskey', id: 'sync-passkey', type: 'password', minlength: '4',
        placeholder: configured ? 'Saved — type to replace' : '',
      })),
      el('label', { class: 'check' },
        el('input', { type: 'checkbox', name: 'cloudSyncEnabled', id: 'sync-enabled', checked: settings.cloudSyncEnabled === true }),
        ' Sync automatically'),
      el('div', { class: 'form-error', id: 'sync-error', role: 'alert', hidden: true }),
      el('p', { id: 'sync-last' }, last ? `Last successful sync: ${last}` : 'Not synced yet.'),
      el('p', { id: 'sync-result', role: 'status' }),
      el('div', { class: 'form-actions' },
        el('button', { class: 'btn', type: 'submit' }, 'Save'),
        el('button', { class: 'btn btn-primary', type: 'button', id: 'sync-now' }, 'Sync now')));
    document.getElementById('sync-now').addEventListener('click', syncNow);
  }

  function showError(message) {
    const box = document.getElementById('sync-error');
    box.textContent = message;
    box.hidden = !message;
  }

  async function load() {
    const error = document.getElementById('sync-load-error');
    try {
      const info = await api('/api/zalefi/info');
      error.hidden = true;
      render(info.integrations || {}, info.vendorService || null);
    } catch (e) {
      error.textContent = `Could not load the cloud sync settings: ${e.message}`;
      error.hidden = false;
    }
  }

  async function save(event) {
    event.preventDefault();
    const f = form();
    const body = {
      syncRoomCode: f.elements.syncRoomCode.value.trim(),
      cloudSyncEnabled: f.elements.cloudSyncEnabled.checked,
    };
    // An empty password box keeps the saved password.
    if (f.elements.syncPasskey.value) body.syncPasskey = f.elements.syncPasskey.value;
    try {
      await api('/api/zalefi/integrations', body);
      await load();
      toast('Cloud sync settings saved.');
    } catch (e) {
      showError(e.message);
    }
  }

  async function syncNow() {
    const f = form();
    const button = document.getElementById('sync-now');
    button.disabled = true;
    showError('');
    document.getElementById('sync-result').textContent = 'Syncing…';
    try {
      const answer = await api('/api/zalefi/sync/cloud-now', {
        syncRoomCode: f.elements.syncRoomCode.value.trim(),
        syncPasskey: f.elements.syncPasskey.value,
      });
      await load();
      document.getElementById('sync-result').textContent = `${answer.message} (${answer.syncedAt})`;
    } catch (e) {
      document.getElementById('sync-result').textContent = '';
      showError(e.message);
    } finally {
      button.disabled = false;
    }
  }

  shell.useStyles('/suite/suite.css');
  form().addEventListener('submit', save);
  shell.registerView('sync', load);
})();
