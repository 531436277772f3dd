// Support: a request for help to the vendor, and the tickets filed from this
// workstation with whether they have reached the vendor yet (unsent ones are
// sent again in the background about once a minute).
'use strict';

(() => {
  const shell = window.ZalefiShell;
  if (!shell) return;
  const { api, el, toast } = shell;

  const form = document.getElementById('support-form');
  let noVendor = false;  // no vendor service configured: tickets stay here

  function ticketRow(t) {
    const sent = t.synced === true;
    return el('li', { class: 'card ticket-row' },
      el('div', { class: 'alert-head' },
        el('strong', {}, String(t.subject || '')),
        el('span', { class: sent ? 'sent-state sent' : 'sent-state waiting' }, sent ? 'Sent' : noVendor ? 'Kept here' : 'Waiting to send')),
      el('p', {}, String(t.message || '')),
      el('span', { class: 'hint' }, `${t.ticketRef || ''} · ${t.createdAt || ''}`));
  }

  async function load() {
    try {
      const info = await api('/api/zalefi/info');
      noVendor = Boolean(info.vendorService && info.vendorService.configured === false);
      document.getElementById('support-no-vendor').hidden = !noVendor;
      const tickets = Array.isArray(info.tickets) ? info.tickets.filter((t) => t && typeof t === 'object') : [];
      document.getElementById('support-list').replaceChildren(...tickets.map(ticketRow));
      document.getElementById('support-empty').hidden = tickets.length > 0;
    } catch (e) { toast(e.message, true); }
  }

  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    const error = document.getElementById('support-error');
    try {
      const answer = await api('/api/zalefi/support-ticket', Object.fromEntries(new FormData(form).entries()));
      error.hidden = true;
      form.reset();
      toast(answer.synced ? `Sent to support (${answer.ticketRef})`
        : noVendor ? `Saved as ${answer.ticketRef}; no Zalefi support service is configured for this shop, so it stays on this computer`
          : `Saved as ${answer.ticketRef}; it will be sent when the workstation is online`);
    } catch (e) {
      error.textContent = e.message;
      error.hidden = false;
    }
    await load();
  });
  shell.useStyles('/suite/suite.css');
  shell.registerView('support', load);
})();
