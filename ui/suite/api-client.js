// Every request the screens make to the program goes through send(): the
// request hooks below see it on its way out and its answer on its way back.
// The staff sign-in adds its session token and signs in again when the
// program asks for it; a phone keeps what it could not send. Each registers
// a hook here; the browser's own fetch stays untouched.

const hooks = [];
const connectionListeners = [];

// A hook is (path, init, next) => Promise<Response>: it may change the
// request, call next() (once, twice, or not at all) and change the answer.
// The hook added last sees a request first and its answer last.
export function addRequestHook(hook) {
  hooks.push(hook);
}

export function send(path, init = {}) {
  const pass = (i, p, it) => (i < 0 ? fetch(p, it) : hooks[i](p, it, (np, nit) => pass(i - 1, np, nit)));
  return pass(hooks.length - 1, path, init);
}

// Told true after any answer, false when the program could not be reached.
export function onConnection(listener) {
  connectionListeners.push(listener);
}

function setConnection(up) {
  for (const listener of connectionListeners) listener(up);
}

// answer: the program's whole answer to a refused request (a refusal that
// asks for a confirmation names it there), or null.
export class ApiError extends Error {
  constructor(message, status, answer = null) { super(message); this.status = status; this.answer = answer; }
}

const UNREACHABLE = 'Cannot reach the shop server. Check that Zalefi Wash is running, then try again.';

// send(), with the program's own failure told as an ApiError.
export async function reach(path, init) {
  try {
    const res = await send(path, init);
    setConnection(true);
    return res;
  } catch {
    setConnection(false);
    throw new ApiError(UNREACHABLE, 0);
  }
}

// A JSON request: GET without a body, POST with one. Answers the parsed
// answer; a refusal of the program throws with the program's message.
export async function api(path, body) {
  const init = body === undefined ? {} : {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(body),
  };
  const res = await reach(path, init);
  let data = null;
  try { data = await res.json(); } catch { data = null; }
  if (!data) throw new ApiError(`The server answered ${res.status} without details.`, res.status);
  if (!res.ok || data.ok === false) {
    throw new ApiError(data.error || `The server answered ${res.status}.`, res.status, data);
  }
  return data;
}
