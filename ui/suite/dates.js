// Dates as the program writes them (YYYY-MM-DD, the shop's local day).

export function localDate(d) {
  const p = (n) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}`;
}

export function today() { return localDate(new Date()); }

export function daysSince(dateText) {
  const m = /^(\d{4})-(\d{2})-(\d{2})/.exec(dateText || '');
  if (!m) return 0;
  const then = new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]));
  const now = new Date();
  const start = new Date(now.getFullYear(), now.getMonth(), now.getDate());
  return Math.round((start - then) / 86400000);
}
