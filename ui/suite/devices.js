// Printers and the cash drawer: the scan's printers to choose the shop's
// default from, a test page, the modems found, and the cash-drawer buttons
// beside the payments of the counter.
'use strict';

(() => {
  const shell = window.ZalefiShell;
  if (!shell) return;
  const { api, el, toast } = shell;

  let chosen = '';

  function printerRow(p) {
    const id = `printer-${p.name}`;
    const radio = el('input', { type: 'radio', name: 'printer-choice', id, value: p.name });
    radio.checked = p.name === chosen;
    radio.addEventListener('change', () => choose(p.name));
    return el('li', { class: 'card device-row' },
      el('label', { for: id }, radio, ' ', el('strong', {}, p.name),
        p.isDefault ? el('span', { class: 'hint' }, ' (system default)') : ''),
      el('span', { class: p.status === 'Offline' ? 'sent-state waiting' : 'sent-state sent' }, p.status),
      el('div', { class: 'hint' }, p.port));
  }

  function modemRow(m) {
    return el('li', { class: 'card device-row' }, el('strong', {}, m.model),
      el('div', { class: 'hint' }, [m.port, m.imei && `IMEI ${m.imei}`, m.status].filter(Boolean).join(' · ')));
  }

  async function choose(name) {
    try {
      await api('/api/zalefi/integrations', { defaultPrinter: name });
      chosen = name;
      toast(`${name} is the shop's printer`);
    } catch (e) { toast(e.message, true); }
  }

  async function scan() {
    const state = document.getElementById('devices-state');
    state.textContent = 'Looking for printers and modems…';
    try {
      const info = await api('/api/zalefi/info');
      chosen = String((info.integrations || {}).defaultPrinter || '');
      const found = await api('/api/zalefi/hardware/scan');
      const printers = Array.isArray(found.printers) ? found.printers : [];
      const modems = Array.isArray(found.modems) ? found.modems : [];
      document.getElementById('printer-list').replaceChildren(...printers.map(printerRow));
      document.getElementById('modem-list').replaceChildren(...modems.map(modemRow));
      state.textContent = printers.length ? `Scanned at ${found.scannedAt}` : 'No printers found. Add one in the system printer settings, then scan again.';
    } catch (e) {
      state.textContent = e.message;
    }
  }

  async function run(path, body) {
    try {
      toast((await api(path, body)).message);
    } catch (e) { toast(e.message, true); }
  }

  shell.useStyles('/suite/suite.css');
  document.getElementById('devices-scan').addEventListener('click', scan);
  document.getElementById('devices-test-print').addEventListener('click', () => run('/api/zalefi/hardware/print', {}));
  const drawer = () => run('/api/zalefi/hardware/cash-drawer', { printerName: chosen });
  document.getElementById('devices-drawer').addEventListener('click', drawer);
  // The payment parts of the counter (the new-ticket form, a ticket's payment
  // sheet) carry data-action="open-drawer" buttons; the sheet is built later,
  // so the clicks are taken at the document.
  document.addEventListener('click', async (event) => {
    if (!event.target.closest('[data-action="open-drawer"]')) return;
    if (!chosen) {
      try { chosen = String(((await api('/api/zalefi/info')).integrations || {}).defaultPrinter || ''); } catch { /* system default */ }
    }
    drawer();
  });
  shell.registerView('devices', scan);
})();
