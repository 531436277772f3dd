// Backups: the password and schedule, where copies go (this computer, a
// second folder such as a USB disk or synced drive, the Remote Cloud), a
// "Back up now" button, the saved archives with download and restore, and
// the Remote Cloud's own list.
'use strict';

(() => {
  const shell = window.ZalefiShell;
  if (!shell) return;
  const { api, el, toast } = shell;
  const $ = (id) => document.getElementById(id);

  const INTERVALS = [['hourly', 'Every hour'], ['6hours', 'Every 6 hours'], ['daily', 'Every day'], ['weekly', 'Every week']];
  let status = null;
  let vendor = null;  // the info document's "vendorService", when it could be read
  let removableDrives = [];  // USB drives and second disks mounted now

  function field(label, input, hint) {
    return el('label', { class: 'field' }, el('span', {}, label), input, hint ? el('small', { class: 'hint' }, hint) : null);
  }

  function sizeText(bytes) {
    const n = Number(bytes) || 0;
    if (n >= 1048576) return `${(n / 1048576).toFixed(1)} MB`;
    if (n >= 1024) return `${Math.round(n / 1024)} KB`;
    return `${n} B`;
  }

  // "zalefi-laundry-pos_20250314_093015.zlfbkp" -> "2025-03-14 09:30:15"
  function takenAt(entry) {
    const m = /_(\d{4})(\d{2})(\d{2})_(\d{2})(\d{2})(\d{2})\.zlfbkp$/i.exec(String(entry.fileName || ''));
    return m ? `${m[1]}-${m[2]}-${m[3]} ${m[4]}:${m[5]}:${m[6]}` : String(entry.modifiedAt || entry.fileName || '');
  }

  function settingsForm(config, drives) {
    const interval = el('select', { name: 'interval' }, ...INTERVALS.map(([v, t]) => el('option', { value: v }, t)));
    interval.value = INTERVALS.some(([v]) => v === config.interval) ? config.interval : 'daily';
    const network = el('input', { name: 'networkFolder', value: config.networkFolder || '', placeholder: 'Not used' });
    const pick = el('button', { type: 'button', class: 'btn btn-ghost', id: 'bk-pick' }, 'Choose folder…');
    pick.addEventListener('click', async () => {
      pick.disabled = true;
      try {
        // Through the shell, so that a signed-in session goes with it.
        const answer = await api('/api/zalefi/backup/pick-folder', { initialPath: network.value });
        if (answer && answer.ok && answer.path) network.value = answer.path;
      } catch (e) {
        toast('The folder dialog could not be opened on this computer.', true);
      } finally { pick.disabled = false; }
    });
    const driveButtons = (Array.isArray(drives) ? drives : []).map((d) =>
      el('button', { type: 'button', class: 'btn btn-ghost chip', onclick: () => { network.value = String(d.path || ''); } },
        `Use ${String(d.name || '')}`));
    const form = el('form', { id: 'bk-settings', class: 'card form', autocomplete: 'off', novalidate: true },
      el('h2', {}, 'Settings'),
      field('Backup password', el('input', {
        type: 'password', name: 'passphrase', id: 'bk-passphrase', autocomplete: 'new-password',
        placeholder: config.passphraseConfigured ? `${config.passphraseMask} (saved — type to change)` : 'At least 4 characters',
      }), 'Needed to open a backup. Keep it somewhere safe: without it a backup cannot be restored.'),
      el('label', { class: 'check' }, el('input', { type: 'checkbox', name: 'enabled', checked: !!config.enabled }), ' Back up automatically'),
      field('How often', interval),
      field('Backups to keep in each folder', el('input', { type: 'number', name: 'keepCount', min: 3, max: 365, value: config.keepCount || 30 })),
      field('Folder on this computer', el('input', { name: 'localFolder', value: config.localFolder || '' })),
      field('Second folder (USB disk, shared or cloud-drive folder)', el('div', { class: 'bk-row' }, network, pick)),
      driveButtons.length ? el('div', { class: 'bk-row', id: 'bk-drives' }, ...driveButtons) : null,
      el('label', { class: 'check' }, el('input', { type: 'checkbox', name: 'remoteCloudEnabled', checked: !!config.remoteCloudEnabled }), ' Also send each backup to the Remote Cloud'),
      field('Remote Cloud e-mail', el('input', { type: 'email', name: 'cloudEmail', value: config.cloudEmail || '' })),
      el('label', { class: 'check' }, el('input', { type: 'checkbox', name: 'notificationsEnabled', checked: config.notificationsEnabled !== false }), ' Desktop alerts'),
      el('div', { class: 'form-actions' },
        el('button', { type: 'submit', class: 'btn btn-primary' }, 'Save backup settings')));
    form.addEventListener('submit', async (e) => {
      e.preventDefault();
      const f = form.elements;
      const body = {
        enabled: f.enabled.checked, interval: f.interval.value, keepCount: Number(f.keepCount.value),
        localFolder: f.localFolder.value, networkFolder: f.networkFolder.value,
        remoteCloudEnabled: f.remoteCloudEnabled.checked, cloudEmail: f.cloudEmail.value,
        notificationsEnabled: f.notificationsEnabled.checked,
      };
      if (f.passphrase.value.trim()) body.passphrase = f.passphrase.value;
      try {
        status = await api('/api/zalefi/backup/config', body);
        toast('Backup settings saved.');
        render();
      } catch (err) { toast(err.message, true); }
    });
    return form;
  }

  function lastRun(config) {
    const when = config.lastBackupAt ? `Last backup ${config.lastBackupAt}` : 'No backup yet';
    return el('article', { class: 'card', id: 'bk-last' },
      el('h2', {}, 'Back up now'),
      el('p', {}, when, config.lastBackupMessage ? `: ${config.lastBackupMessage}` : '.'),
      config.nextBackupAt ? el('p', { class: 'hint' }, `Next automatic backup ${config.nextBackupAt}.`) : null,
      el('div', { class: 'form-actions' },
        el('button', { type: 'button', class: 'btn btn-primary', id: 'bk-run', onclick: runNow }, 'Back up now'),
        el('progress', { id: 'bk-progress', hidden: true })),
      el('p', { id: 'bk-result', role: 'status', 'aria-live': 'polite' }));
  }

  async function runNow() {
    const button = $('bk-run');
    const result = $('bk-result');
    button.disabled = true;
    $('bk-progress').hidden = false;
    result.textContent = 'Backing up…';
    result.className = '';
    try {
      const body = {};
      const typed = $('bk-passphrase').value;
      if (typed.trim()) body.passphrase = typed;
      const answer = await api('/api/zalefi/backup/run-now', body);
      status = await api('/api/zalefi/backup/status');
      render();
      $('bk-result').textContent = answer.message;
      $('bk-result').className = answer.status === 'ok' ? 'ok' : 'warn';
    } catch (e) {
      result.textContent = e.message;
      result.className = 'bad';
      button.disabled = false;
      $('bk-progress').hidden = true;
    }
  }

  // Asks for the password and a confirmation that names the backup's date.
  function confirmRestore(label) {
    return new Promise((resolve) => {
      const input = el('input', { type: 'password', id: 'bk-restore-pass', autocomplete: 'off', placeholder: 'Leave empty to use the saved password' });
      const dialog = el('dialog', { class: 'sheet', id: 'bk-restore-dialog' },
        el('form', { method: 'dialog', class: 'form' },
          el('h2', {}, 'Restore a backup'),
          el('p', { id: 'bk-restore-question' }, `Restore the backup taken ${label}? Tickets and changes made since then will be replaced.`),
          field('Backup password', input),
          el('div', { class: 'form-actions' },
            el('button', { value: 'restore', class: 'btn btn-primary', id: 'bk-restore-confirm' }, 'Restore'),
            el('button', { value: 'cancel', class: 'btn btn-ghost' }, 'Cancel'))));
      dialog.addEventListener('close', () => {
        dialog.remove();
        resolve(dialog.returnValue === 'restore' ? { passphrase: input.value } : null);
      });
      document.body.append(dialog);
      dialog.showModal();
    });
  }

  async function restore(label, body, path = '/api/zalefi/backup/restore') {
    const answer = await confirmRestore(label);
    if (!answer) return;
    try {
      const result = await api(path, { ...body, passphrase: answer.passphrase });
      toast(result.message || 'Backup restored.');
      window.dispatchEvent(new Event('zalefi:data-restored'));
      await load();
    } catch (e) { toast(e.message, true); }
  }

  async function download(entry) {
    try {
      const source = entry.location === 'On This Device' ? 'local' : 'network';
      const answer = await api(`/api/zalefi/backup/download?source=${source}&file=${encodeURIComponent(entry.fileName)}`);
      const bytes = Uint8Array.from(atob(answer.dataBase64), (c) => c.charCodeAt(0));
      const url = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
      const a = el('a', { href: url, download: answer.fileName });
      document.body.append(a);
      a.click();
      a.remove();
      setTimeout(() => URL.revokeObjectURL(url), 10000);
    } catch (e) { toast(e.message, true); }
  }

  function archiveList(backups) {
    const rows = (Array.isArray(backups) ? backups : []).map((b) => el('tr', {},
      el('td', {}, takenAt(b), b.matchesApp === false ? el('small', { class: 'hint' }, ' (another program)') : null),
      el('td', {}, String(b.location || '')),
      el('td', { class: 'num' }, sizeText(b.sizeBytes)),
      el('td', { class: 'actions' },
        el('button', { type: 'button', class: 'btn btn-ghost', onclick: () => download(b) }, 'Download'),
        el('button', { type: 'button', class: 'btn btn-ghost bk-restore', onclick: () => restore(takenAt(b), { filePath: b.fullPath }) }, 'Restore'))));
    const upload = el('input', { type: 'file', accept: '.zlfbkp', id: 'bk-upload' });
    upload.addEventListener('change', () => {
      const file = upload.files[0];
      if (!file) return;
      const reader = new FileReader();
      reader.onload = () => {
        const data = String(reader.result).replace(/^data:[^,]*,/, '');
        upload.value = '';
        restore(file.name, { dataBase64: data });
      };
      reader.readAsDataURL(file);
    });
    return el('article', { class: 'card', id: 'bk-archives' },
      el('h2', {}, 'Saved backups'),
      rows.length
        ? el('table', { class: 'table' }, el('thead', {}, el('tr', {}, el('th', {}, 'Taken'), el('th', {}, 'Where'), el('th', {}, 'Size'), el('th', {}, ''))), el('tbody', {}, ...rows))
        : el('p', { class: 'empty' }, 'No backups saved yet.'),
      field('Restore from a backup file', upload));
  }

  function vaultCard() {
    const list = el('div', { id: 'bk-vault-list' });
    const show = async () => {
      try {
        const answer = await api('/api/zalefi/backup/cloud/status', { passphrase: $('bk-passphrase').value });
        const entries = Array.isArray(answer.backups) ? answer.backups : [];
        list.replaceChildren(entries.length ? el('ul', { class: 'plain-list' }, ...entries.map((v) => {
          const id = String(v.id ?? v.backup_id ?? '');
          const label = String(v.created_at || v.createdAt || v.filename || id);
          return el('li', {}, label, ' ',
            el('button', { type: 'button', class: 'btn btn-ghost', onclick: () => restore(label, { backupId: id }, '/api/zalefi/backup/cloud/restore') }, 'Restore'),
            el('button', {
              type: 'button', class: 'btn btn-ghost',
              onclick: async () => {
                if (!window.confirm(`Delete the Remote Cloud backup ${label}?`)) return;
                try { await api('/api/zalefi/backup/cloud/delete', { backupId: id }); await show(); } catch (e) { toast(e.message, true); }
              },
            }, 'Delete'));
        })) : el('p', { class: 'empty' }, 'No Remote Cloud backups yet.'));
      } catch (e) { list.replaceChildren(el('p', { class: 'bad' }, e.message)); }
    };
    // Without a vendor service there is no Remote Cloud to ask: say so
    // rather than let every try blame the shop's internet connection.
    if (vendor && vendor.vaultConfigured === false) {
      return el('article', { class: 'card' }, el('h2', {}, 'Remote Cloud'),
        el('p', { class: 'notice', id: 'bk-no-vendor' }, 'Remote Cloud is not available: no Zalefi vendor service is configured for this shop. Backups are still saved in the folders above.'));
    }
    return el('article', { class: 'card' }, el('h2', {}, 'Remote Cloud'),
      el('button', { type: 'button', class: 'btn btn-ghost', onclick: show }, 'Show Remote Cloud backups'), list);
  }

  function render() {
    if (!status) return;
    const config = status.config || {};
    const drives = [...(Array.isArray(status.detectedDrives) ? status.detectedDrives : []), ...removableDrives];
    $('backups-body').replaceChildren(lastRun(config), settingsForm(config, drives), archiveList(status.backups), vaultCard());
  }

  async function load() {
    const error = $('backups-error');
    try {
      const [loaded, protection] = await Promise.all([
        api('/api/zalefi/backup/status'),
        api('/api/zalefi/backup/protection').catch(() => null),
      ]);
      status = loaded;
      removableDrives = protection && Array.isArray(protection.removableDrives) ? protection.removableDrives : [];
      try { vendor = (await api('/api/zalefi/info')).vendorService || null; } catch { vendor = null; }
      error.hidden = true;
      render();
    } catch (e) {
      error.textContent = `Could not load the backups: ${e.message}`;
      error.hidden = false;
    }
  }

  shell.useStyles('/suite/suite.css');
  shell.registerView('backups', load);
})();
