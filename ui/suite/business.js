// Business profile: the shop's own details (name, tax PIN, contacts) kept by
// the suite and shown in the info document.
'use strict';

(() => {
  const shell = window.ZalefiShell;
  if (!shell) return;
  const { api, toast } = shell;

  const form = document.getElementById('business-form');

  async function load() {
    try {
      const { profile } = await api('/api/zalefi/business-profile');
      for (const input of form.elements) {
        if (input.name) input.value = String((profile || {})[input.name] || '');
      }
    } catch (e) { toast(e.message, true); }
  }

  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    try {
      const answer = await api('/api/zalefi/business-profile', Object.fromEntries(new FormData(form).entries()));
      toast(answer.message);
    } catch (e) { toast(e.message, true); }
  });
  shell.registerView('business', load);
})();
