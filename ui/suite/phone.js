// Phone numbers as staff type them: the form WhatsApp wants, and matching
// one typed form against another.

// The phone as WhatsApp wants it: international digits, no plus.
export function whatsAppNumber(phone) {
  const d = String(phone || '').replace(/\D/g, '');
  if (d.length === 10 && d.startsWith('0')) return `254${d.slice(1)}`;
  if (d.length === 12 && d.startsWith('254')) return d;
  if (d.length === 9 && (d.startsWith('7') || d.startsWith('1'))) return `254${d}`;
  return d;
}

// Phones match on their national digits, so 0712 345 678, 712-345-678 and
// +254712345678 find each other.
export function phoneMatches(phone, query) {
  if (!/^[\d\s().+-]+$/.test(query)) return false;
  const national = (text) => String(text || '').replace(/\D/g, '').replace(/^(254|0+)/, '');
  const wanted = national(query);
  return wanted.length >= 3 && national(phone).includes(wanted);
}
