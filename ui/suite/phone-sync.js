// Phones and other devices away from the workstation's own screen. While the
// workstation answers (the shop network), everything goes to it directly as
// usual. When it does not, a new ticket, a stage change or a payment is kept
// on the phone with an id of its own and handed to the cloud-sync relay's team
// room, which the workstation empties at its next sync. Back on the shop
// network, whatever is still waiting goes to the workstation's import route.
// The workstation skips an id it has already applied, so an action that
// travels both ways, or twice, still counts once.
'use strict';

(() => {
  const shell = window.ZalefiShell;
  if (!shell) return;
  // The workstation itself always uses the loopback address.
  if (['127.0.0.1', 'localhost', '[::1]', '::1'].includes(location.hostname)) return;
  const { el, toast } = shell;

  const OUTBOX_KEY = 'zalefi.phone.outbox';
  const DEVICE_KEY = 'zalefi.phone.device';
  const ROOM_KEY = 'zalefi.phone.room';
  // The password stays only for this tab's life, never on the phone for good.
  const PASSKEY_KEY = 'zalefi.phone.passkey';
  const STAFF_TOKEN_KEY = 'zalefi.staffToken';
  const QUEUED_ROUTES = ['/api/order', '/api/order-status', '/api/order-pay'];
  const RETRY_MS = 30000;
  const PROBE_MS = 5000;

  const status = { onShopNetwork: null, lastError: '', busy: false };

  // ---------- what waits on the phone ----------

  function readJson(storage, key, fallback) {
    try {
      const value = JSON.parse(storage.getItem(key));
      return value === null ? fallback : value;
    } catch { return fallback; }
  }

  function outbox() {
    const kept = readJson(localStorage, OUTBOX_KEY, []);
    return Array.isArray(kept) ? kept.filter((a) => a && typeof a.id === 'string') : [];
  }
  const saveOutbox = (actions) => localStorage.setItem(OUTBOX_KEY, JSON.stringify(actions));
  const room = () => readJson(localStorage, ROOM_KEY, {});
  const passkey = () => sessionStorage.getItem(PASSKEY_KEY) || '';

  function hex(bytes) {
    return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
  }

  // crypto.randomUUID needs a secure page; the shop network serves plain http.
  function deviceId() {
    let id = localStorage.getItem(DEVICE_KEY);
    if (!id) {
      id = `phone-${hex(crypto.getRandomValues(new Uint8Array(6)))}`;
      localStorage.setItem(DEVICE_KEY, id);
    }
    return id;
  }

  function newActionId() {
    return `${deviceId()}-${Date.now().toString(36)}-${hex(crypto.getRandomValues(new Uint8Array(4)))}`;
  }

  function queuedBody(init) {
    let body = {};
    try { body = JSON.parse(init.body); } catch { body = {}; }
    if (!body || typeof body !== 'object' || Array.isArray(body)) body = {};
    // A staff session is this workstation's secret; it never travels with an action.
    delete body._zlfToken;
    return body;
  }

  // Pressing save again while the first copy still waits must not make two tickets.
  function enqueue(path, init) {
    const body = queuedBody(init);
    const actions = outbox();
    const text = JSON.stringify(body);
    if (!actions.some((a) => a.path === path && JSON.stringify(a.body) === text)) {
      actions.push({ id: newActionId(), method: 'POST', path, body, queuedAt: new Date().toISOString() });
      saveOutbox(actions);
    }
    return actions.length;
  }

  function drop(ids) {
    saveOutbox(outbox().filter((a) => !ids.includes(a.id)));
  }

  // ---------- requests that find no workstation ----------

  function isQueueable(path, init) {
    const method = ((init && init.method) || 'GET').toUpperCase();
    return method === 'POST' && QUEUED_ROUTES.includes(String(path).split('?')[0]);
  }

  function savedAnswer(waiting) {
    const error = `No connection to the workstation. Saved on this phone (${waiting} waiting); `
      + 'it reaches the shop through Cloud sync, or as soon as this phone is back on the shop network.';
    return new Response(JSON.stringify({ ok: false, queued: true, error }), {
      status: 202, headers: { 'Content-Type': 'application/json' },
    });
  }

  // A request of the screens that got no answer at all is kept, never one
  // the workstation refused. Added after the staff sign-in's hook, this one
  // sees the request before the session token is put on it.
  shell.addRequestHook(async (path, init, next) => {
    try {
      return await next(path, init);
    } catch (e) {
      if (!isQueueable(path, init)) throw e;
      status.onShopNetwork = false;
      const waiting = enqueue(String(path).split('?')[0], init);
      render();
      setTimeout(flush, 0);
      return savedAnswer(waiting);
    }
  });

  // ---------- handing the actions over ----------

  async function probeWorkstation() {
    const abort = new AbortController();
    const timer = setTimeout(() => abort.abort(), PROBE_MS);
    try {
      await fetch('/api/zalefi/sync/ping', { cache: 'no-store', signal: abort.signal });
      return true;
    } catch { return false; } finally { clearTimeout(timer); }
  }

  // Learns, while the workstation answers, where its team room is and whether
  // staff access is on (a replayed action carries no sign-in, so with staff
  // access on only the shop network can take it).
  async function learnRoom() {
    try {
      const [info, staff] = await Promise.all([
        fetch('/api/zalefi/info', { cache: 'no-store' }).then((r) => r.json()),
        fetch('/api/zalefi/rbac/config', { cache: 'no-store' }).then((r) => r.json()),
      ]);
      // The product page lies on the vendor service, below the same base as
      // the relay the workstation pushes to.
      const suffix = `/apps/${info.appSlug}`;
      const page = String(info.productPageURL || '');
      if (!info.appSlug || !page.endsWith(suffix)) return;
      const relay = page.slice(0, -suffix.length);
      localStorage.setItem(ROOM_KEY, JSON.stringify({
        queueUrl: `${relay}/api/suite/${encodeURIComponent(info.appSlug)}/cloud-sync/queue`,
        roomCode: String((info.integrations || {}).syncRoomCode || ''),
        staffAccess: staff.enabled === true,
      }));
    } catch { /* keep what was learnt before */ }
  }

  // Each action carries the signed-in member's session, so the workstation's
  // staff-access check judges it like any request from this phone.
  async function handOver(actions) {
    const token = localStorage.getItem(STAFF_TOKEN_KEY) || '';
    const withSession = actions.map(({ id, method, path, body }) => ({
      id, method, path, body: token ? { ...body, _zlfToken: token } : body,
    }));
    const res = await fetch('/api/zalefi/sync/import', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(token ? { actions: withSession, _zlfToken: token } : { actions: withSession }),
    });
    const answer = await res.json().catch(() => null);
    if (!res.ok || !answer || answer.ok !== true) {
      throw new Error(res.status === 401 ? 'Sign in on this phone to send what is waiting.'
        : (answer && answer.error) || `The workstation answered ${res.status}.`);
    }
  }

  async function sendToRelay(actions) {
    const { queueUrl, roomCode, staffAccess } = room();
    if (staffAccess) throw new Error('Staff access is on: what is waiting goes to the workstation once this phone is back on the shop network.');
    if (!queueUrl || !roomCode || passkey().length < 4) {
      throw new Error('Enter the Team Sync Password on this phone to send what is waiting through Cloud sync.');
    }
    let res;
    try {
      res = await fetch(queueUrl, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ room_code: roomCode, passkey: passkey(), device_id: deviceId(), actions }),
      });
    } catch {
      throw new Error('Cloud sync cannot be reached either; this phone tries again shortly.');
    }
    const answer = await res.json().catch(() => null);
    if (!res.ok || !answer || answer.ok !== true) {
      throw new Error((answer && answer.error) || `Cloud sync answered ${res.status}.`);
    }
  }

  async function flush() {
    if (status.busy) return;
    status.busy = true;
    try {
      status.onShopNetwork = await probeWorkstation();
      if (status.onShopNetwork) await learnRoom();
      const actions = outbox();
      if (actions.length) {
        await (status.onShopNetwork ? handOver(actions) : sendToRelay(actions));
        drop(actions.map((a) => a.id));
        toast(status.onShopNetwork ? 'Waiting actions sent to the workstation.' : 'Waiting actions sent to Cloud sync.');
      }
      status.lastError = '';
    } catch (e) {
      status.lastError = e.message;
    } finally {
      status.busy = false;
      render();
    }
  }

  // ---------- the phone's card on the Cloud sync screen ----------

  function statusText() {
    const waiting = outbox().length;
    const where = status.onShopNetwork === null ? 'Checking the connection…'
      : status.onShopNetwork ? 'On the shop network.' : 'Away from the shop network.';
    return `${where} ${waiting} action(s) waiting on this phone.`;
  }

  function render() {
    const card = document.getElementById('phone-sync');
    if (!card) return;
    document.getElementById('phone-sync-status').textContent = statusText();
    const error = document.getElementById('phone-sync-error');
    error.textContent = status.lastError;
    error.hidden = !status.lastError;
    const code = room().roomCode;
    document.getElementById('phone-sync-room').textContent = code ? `Team room ${code}` : 'No team room set on the workstation yet.';
  }

  function keepPasskey(event) {
    event.preventDefault();
    const input = document.getElementById('phone-sync-passkey');
    if (input.value.trim().length < 4) {
      status.lastError = 'The Team Sync Password has at least 4 characters.';
      render();
      return;
    }
    sessionStorage.setItem(PASSKEY_KEY, input.value.trim());
    input.value = '';
    input.placeholder = 'Kept for this visit';
    flush();
  }

  function buildCard() {
    const view = document.getElementById('view-sync');
    if (!view) return;
    view.append(el('form', { class: 'card form', id: 'phone-sync', novalidate: true, autocomplete: 'off', onsubmit: keepPasskey },
      el('h2', {}, 'This phone'),
      el('p', { id: 'phone-sync-room' }),
      el('p', { id: 'phone-sync-status', role: 'status' }),
      el('div', { class: 'form-error', id: 'phone-sync-error', role: 'alert', hidden: true }),
      el('label', { class: 'field' }, el('span', {}, 'Team Sync Password for this phone'),
        el('input', { id: 'phone-sync-passkey', type: 'password', minlength: '4',
          placeholder: passkey() ? 'Kept for this visit' : '' }),
        el('small', { class: 'hint' }, 'Lets this phone send tickets and payments through Cloud sync while away from the shop.')),
      el('div', { class: 'form-actions' },
        el('button', { class: 'btn', type: 'submit' }, 'Keep on this phone'),
        el('button', { class: 'btn btn-primary', type: 'button', id: 'phone-sync-send', onclick: flush }, 'Send waiting now'))));
  }

  function start() {
    buildCard();
    render();
    flush();
    setInterval(() => { if (outbox().length || status.onShopNetwork === false) flush(); }, RETRY_MS);
    window.addEventListener('online', flush);
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
  else start();
})();
