// Update banner: when a verified update has been downloaded, it shows the new
// version and its release notes with "Restart to update"; after the restart
// it waits for the program to come back and reloads the page. A program
// installed from the Debian package is updated by the package manager, so
// there the banner says how to install the newer version instead.
'use strict';

(() => {
  const shell = window.ZalefiShell;
  if (!shell) return;
  const { api, el, toast } = shell;

  const banner = document.getElementById('update-banner');
  const CHECK_EVERY_MS = 60000;

  async function waitForRestart() {
    for (let i = 0; i < 60; i += 1) {
      await new Promise((resolve) => { setTimeout(resolve, 2000); });
      try {
        const info = await api('/api/zalefi/info');
        if (info && info.version) { window.location.reload(); return; }
      } catch { /* still restarting */ }
    }
    banner.replaceChildren(el('span', {}, 'The program has not come back yet. Start Zalefi Wash again if it does not.'));
  }

  async function restart() {
    banner.replaceChildren(el('span', {}, 'Restarting to install the update…'));
    try {
      await api('/api/zalefi/restart-update', {});
    } catch (e) {
      if (e.status !== 0) { toast(e.message, true); return; }
    }
    waitForRestart();
  }

  function show(update) {
    const notes = String(update.releaseNotes || '').trim();
    const button = el('button', { type: 'button', class: 'btn btn-primary' }, 'Restart to update');
    button.addEventListener('click', restart);
    banner.replaceChildren(
      el('div', {},
        el('strong', {}, `Version ${update.latestVersion} is ready to install.`),
        notes ? el('details', {}, el('summary', {}, 'Release notes'), el('p', { class: 'release-notes' }, notes)) : ''),
      button);
    banner.hidden = false;
  }

  function showInstallHint(update) {
    banner.replaceChildren(
      el('div', {},
        el('strong', {}, 'Update available'),
        el('p', { class: 'install-hint' }, String(update.installHint))));
    banner.hidden = false;
  }

  async function check() {
    try {
      const info = await api('/api/zalefi/info');
      const update = info.update || {};
      if (update.readyToRestart === true) show(update);
      else if (update.installHint) showInstallHint(update);
      else banner.hidden = true;
    } catch { /* offline: the shell shows that already */ }
  }

  shell.useStyles('/suite/suite.css');
  check();
  setInterval(check, CHECK_EVERY_MS);
})();
