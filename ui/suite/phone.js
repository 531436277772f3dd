// Phone numbers as staff type them ("0712 345 678", "+254 712-345-678",
// "712345678"): the key under which one number written any way finds the same
// customer, and the international form ("+254712345678") that WhatsApp and
// SMS dial. The server keeps the same rule (phone/phone_number.cpp); a change
// here belongs there too.

const CALLING_CODE = '254';         // the shop's country: Kenya
const NATIONAL_DIGITS = 9;          // after the trunk "0"
const SHORT_FORM_LEADS = '71';      // numbers often written without their "0"
export const MIN_PHONE_KEY_DIGITS = 3;

export function phoneDigits(text) {
  return String(text ?? '').replace(/\D/g, '');
}

// Digits and the separators people write numbers with: a search text that
// reads as (part of) a number rather than a name.
export function looksLikePhone(text) {
  return /^[\d \t\-./()+]*$/.test(String(text ?? ''));
}

// The digits with the calling code, then one trunk "0", taken from the front.
export function phoneKey(text) {
  let digits = phoneDigits(text);
  if (digits.startsWith(CALLING_CODE)) digits = digits.slice(CALLING_CODE.length);
  return digits.startsWith('0') ? digits.slice(1) : digits;
}

// The typed text reads as (part of) a number and the stored number holds it,
// so 0712 345 678, 712-345-678 and +254712345678 find each other.
export function phoneMatches(stored, typed) {
  if (!looksLikePhone(typed)) return false;
  const wanted = phoneKey(typed);
  return wanted.length >= MIN_PHONE_KEY_DIGITS && phoneKey(stored).includes(wanted);
}

export function samePhone(a, b) {
  return phoneKey(a) === phoneKey(b);
}

function homeNumber(national) {
  const digits = national.length === NATIONAL_DIGITS + 1 && national[0] === '0' ? national.slice(1) : national;
  return digits.length === NATIONAL_DIGITS && digits[0] !== '0' ? `+${CALLING_CODE}${digits}` : '';
}

function fromInternational(digits) {
  if (digits.startsWith(CALLING_CODE)) return homeNumber(digits.slice(CALLING_CODE.length));
  return digits.length >= 7 && digits.length <= 15 && digits[0] !== '0' ? `+${digits}` : '';
}

function fromLocal(digits) {
  if (digits.length === NATIONAL_DIGITS + 1 && digits[0] === '0') return homeNumber(digits.slice(1));
  if (digits.length === CALLING_CODE.length + NATIONAL_DIGITS && digits.startsWith(CALLING_CODE)) {
    return homeNumber(digits.slice(CALLING_CODE.length));
  }
  if (digits.length === NATIONAL_DIGITS && SHORT_FORM_LEADS.includes(digits[0])) return homeNumber(digits);
  return '';
}

// The number in E.164 form, or '' when it cannot be dialled.
export function internationalNumber(text) {
  const number = String(text ?? '').replace(/^[ \t\r\n]+|[ \t\r\n]+$/g, '');
  if (!number || !looksLikePhone(number) || number.indexOf('+', 1) !== -1) return '';
  const digits = phoneDigits(number);
  if (!digits) return '';
  if (number.startsWith('+')) return fromInternational(digits);
  if (digits.startsWith('00')) return fromInternational(digits.slice(2));
  return fromLocal(digits);
}

// The phone as WhatsApp's link wants it: international digits, no plus; empty
// when the number cannot be dialled (WhatsApp then asks whom to send it to).
export function whatsAppNumber(phone) {
  return internationalNumber(phone).slice(1);
}
