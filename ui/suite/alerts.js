// Alert centre: the notifications the suite has logged (backups, restores,
// updates, tests from here), newest first, as the info document lists them.
'use strict';

(() => {
  const shell = window.ZalefiShell;
  if (!shell) return;
  const { api, el, toast } = shell;

  const KIND_LABELS = { info: 'Info', update: 'Update', backup: 'Backup', error: 'Problem', restore: 'Restore' };

  function entryCard(n) {
    const kind = String(n.kind || 'info');
    return el('li', { class: `card alert-entry alert-${KIND_LABELS[kind] ? kind : 'info'}` },
      el('div', { class: 'alert-head' },
        el('strong', {}, String(n.title || '')),
        el('span', { class: 'alert-kind' }, KIND_LABELS[kind] || kind)),
      el('p', {}, String(n.body || '')),
      el('time', { class: 'hint', datetime: String(n.createdAt || '').replace(' ', 'T') }, String(n.createdAt || '')));
  }

  function render(list) {
    const box = document.getElementById('alerts-list');
    const entries = Array.isArray(list) ? list.filter((n) => n && typeof n === 'object') : [];
    box.replaceChildren(...entries.map(entryCard));
    document.getElementById('alerts-empty').hidden = entries.length > 0;
  }

  async function load() {
    const error = document.getElementById('alerts-error');
    try {
      const info = await api('/api/zalefi/info');
      error.hidden = true;
      render(info.notifications);
    } catch (e) {
      error.textContent = `Could not load the alerts: ${e.message}`;
      error.hidden = false;
    }
  }

  async function sendTest() {
    try {
      const answer = await api('/api/zalefi/notify', { title: '', body: 'Test alert from the alert centre.', kind: 'info' });
      toast(answer.message);
    } catch (e) {
      toast(e.message, true);
    }
    await load();
  }

  shell.useStyles('/suite/suite.css');
  document.getElementById('alerts-refresh').addEventListener('click', load);
  document.getElementById('alerts-test').addEventListener('click', sendTest);
  shell.registerView('alerts', load);
})();
