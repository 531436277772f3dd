// Fake outside providers on the loopback for the browser tests, started by
// run.sh before the programs (whose deployment files point "paystack" and
// "twilio" here).
// - Paystack: an M-Pesa prompt is "accepted"; its verification reads
//   "ongoing" once and then "success" with the amount charged (and, for the
//   prompt, an M-Pesa receipt code), as a customer paying on the phone would.
// - Twilio: every message is accepted (201), except on the account "ACdown",
//   whose every message is refused as a provider that is down would (503).
// GET /received lists what the fakes were sent, for the tests to check.
'use strict';

const http = require('node:http');

const charges = new Map();
const received = [];

function reply(res, status, body) {
  res.writeHead(status, { 'Content-Type': 'application/json' });
  res.end(JSON.stringify(body));
}

function paystack(req, res, raw) {
  if (req.method === 'POST' && (req.url === '/paystack/charge' || req.url === '/paystack/transaction/initialize')) {
    const body = JSON.parse(raw || '{}');
    // The M-Pesa prompt's payments get a receipt code; card checkouts none.
    const receipt_number = req.url === '/paystack/charge' ? `SLK${String(charges.size + 1).padStart(7, '0')}` : null;
    charges.set(body.reference, { amount: body.amount, verifies: 0, receipt_number });
    if (req.url === '/paystack/charge') return reply(res, 200, { status: true, data: { status: 'pay_offline' } });
    return reply(res, 200, { status: true, data: { authorization_url: `http://127.0.0.1:${server.address().port}/pay/${body.reference}` } });
  }
  const verify = /^\/paystack\/transaction\/verify\/([^/?]+)$/.exec(req.url);
  if (req.method === 'GET' && verify) {
    const charge = charges.get(decodeURIComponent(verify[1]));
    if (!charge) return reply(res, 400, { status: false, message: 'Transaction reference not found' });
    charge.verifies += 1;
    const status = charge.verifies < 2 ? 'ongoing' : 'success';
    // A mobile-money payment carries the M-Pesa code the customer was sent.
    const receipt_number = status === 'success' ? charge.receipt_number : null;
    return reply(res, 200, { status: true, data: { status, amount: charge.amount, gateway_response: 'Approved', receipt_number } });
  }
  return reply(res, 404, { status: false, message: 'Not found' });
}

const server = http.createServer((req, res) => {
  let raw = '';
  req.on('data', (chunk) => { raw += chunk; });
  req.on('end', () => {
    if (req.method === 'GET' && req.url === '/received') return reply(res, 200, received);
    received.push({ method: req.method, path: req.url, authorization: req.headers.authorization || '', body: raw });
    if (req.url.startsWith('/paystack/')) return paystack(req, res, raw);
    if (req.method === 'POST' && /^\/twilio\/2010-04-01\/Accounts\/[^/]+\/Messages\.json$/.test(req.url)) {
      if (req.url.includes('/Accounts/ACdown/')) return reply(res, 503, { code: 20503, message: 'Service temporarily unavailable' });
      return reply(res, 201, { sid: `SM${received.length}`, status: 'queued' });
    }
    return reply(res, 404, { status: false, message: 'Not found' });
  });
});

server.listen(0, '127.0.0.1', () => {
  console.log(`fake providers listening ${server.address().port}`);
});
process.on('SIGTERM', () => server.close(() => process.exit(0)));
