// A few browser tests change what the other files rely on (staff access, the
// sync relay, an update that restarts the program), so they run a program of
// their own instead of the one run.sh started. Starting it on a fresh folder,
// stopping it and checking its output for sanitizer reports is the same for
// each of them and lives here. Not a test file itself (run.sh and node --test
// only pick up *.test.js).
'use strict';

const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');

const UI = path.join(__dirname, '..', '..', 'ui');

function freePort() {
  return new Promise((resolve) => {
    const s = net.createServer();
    s.listen(0, '127.0.0.1', () => { const { port } = s.address(); s.close(() => resolve(port)); });
  });
}

// A fresh application folder with the ui copied in.
function newHome(name) {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), `zalefi-e2e-${name}-`));
  fs.cpSync(UI, path.join(home, 'ui'), { recursive: true });
  return home;
}

// Starts `binary --headless` on home and a free port, and resolves once the
// program prints the address it serves. env is added to this process's
// environment; a name set to undefined is left out of it.
async function startProgram(home, { binary = process.env.ZALEFI_BINARY, env = {} } = {}) {
  assert.ok(binary, 'ZALEFI_BINARY names the program (tests/e2e/run.sh sets it)');
  const fullEnv = { ...process.env, ZALEFI_HOME: home, ZALEFI_PORT: String(await freePort()), ...env };
  for (const name of Object.keys(fullEnv)) if (fullEnv[name] === undefined) delete fullEnv[name];

  const child = spawn(binary, ['--headless'], { env: fullEnv, stdio: ['ignore', 'pipe', 'pipe'] });
  const program = {
    url: '',
    log: '',
    // Resolves with the exit code once the program ends, on its own or stopped.
    exited: new Promise((resolve) => { child.on('exit', (code) => resolve(code)); }),
    // Stops the program if it still runs, then fails when its output holds a
    // sanitizer report; the folder is removed only when it does not.
    async stop(signal = 'SIGTERM') {
      if (child.exitCode === null && child.signalCode === null) child.kill(signal);
      await program.exited;
      if (/AddressSanitizer|runtime error:/.test(program.log)) assert.fail(`sanitizer report:\n${program.log}`);
      fs.rmSync(home, { recursive: true, force: true });
    },
  };
  const listening = new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`the program did not start:\n${program.log}`)), 30000);
    const onData = (chunk) => {
      program.log += chunk;
      const m = /Local engine listening at (http:\S+)/.exec(program.log);
      if (m) { clearTimeout(timer); resolve(m[1]); }
    };
    child.stdout.on('data', onData);
    child.stderr.on('data', onData);
    child.on('exit', () => { clearTimeout(timer); reject(new Error(`the program ended:\n${program.log}`)); });
  });
  try {
    program.url = await listening;
  } catch (e) {
    // Nothing else holds the program yet: end it, keep its folder to look at.
    if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
    await program.exited;
    throw e;
  }
  return program;
}

module.exports = { newHome, startProgram };
