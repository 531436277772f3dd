// Due dates as the counter types them: the program's own form (2026-12-24),
// day first as Kenyan shops write dates (24/12, 24/12/2026, 24-12-26,
// 24.12.2026), a day and a month name (24 dec, Dec 24), and words (today,
// tomorrow, sat, +3, in 3 days). Pure: the day to count from is given.

import { localDate } from './dates.js';

const MONTHS = ['jan', 'feb', 'mar', 'apr', 'may', 'jun', 'jul', 'aug', 'sep', 'oct', 'nov', 'dec'];
const WEEKDAYS = ['sun', 'mon', 'tue', 'wed', 'thu', 'fri', 'sat'];
const LONG_WEEKDAYS = ['Sunday', 'Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday'];
const LONG_MONTHS = ['January', 'February', 'March', 'April', 'May', 'June', 'July', 'August', 'September',
  'October', 'November', 'December'];

// A month or weekday name, full or cut short to three letters or more
// ("sat", "satur", "saturday"), as its index; -1 when it is none.
function nameIndex(word, names, full) {
  const w = word.toLowerCase().replace(/\.$/, '');
  if (w.length < 3) return -1;
  return names.findIndex((short, i) => full[i].toLowerCase().startsWith(w) && w.startsWith(short));
}

function startOfDay(d) {
  return new Date(d.getFullYear(), d.getMonth(), d.getDate());
}

function addDays(d, n) {
  return new Date(d.getFullYear(), d.getMonth(), d.getDate() + n);
}

// The calendar day, or null when there is no such day (31/2).
function calendarDay(year, month, day) {
  if (month < 1 || month > 12 || day < 1 || day > 31) return null;
  const d = new Date(year, month - 1, day);
  return d.getMonth() === month - 1 && d.getDate() === day ? d : null;
}

function fullYear(text) {
  const y = Number(text);
  return text.length <= 2 ? 2000 + y : y;
}

// A day and month without a year is the next such day: a date already past
// this year is next year's.
function nextDayMonth(day, month, today) {
  const thisYear = calendarDay(today.getFullYear(), month, day);
  if (thisYear && thisYear >= today) return thisYear;
  return calendarDay(today.getFullYear() + 1, month, day);
}

function fromNumbers(text, today) {
  let m = /^(\d{4})-(\d{1,2})-(\d{1,2})$/.exec(text);
  if (m) return calendarDay(Number(m[1]), Number(m[2]), Number(m[3]));
  m = /^(\d{1,2})[/.-](\d{1,2})(?:[/.-](\d{2}|\d{4}))?$/.exec(text);
  if (!m) return null;
  const [day, month] = [Number(m[1]), Number(m[2])];
  return m[3] ? calendarDay(fullYear(m[3]), month, day) : nextDayMonth(day, month, today);
}

function fromMonthName(words, today) {
  let day;
  let month;
  let year = '';
  if (/^\d{1,2}$/.test(words[0])) {
    [day, month, year = ''] = [Number(words[0]), nameIndex(words[1] || '', MONTHS, LONG_MONTHS), words[2]];
  } else {
    [month, day, year = ''] = [nameIndex(words[0], MONTHS, LONG_MONTHS), Number(words[1]), words[2]];
  }
  if (month < 0 || !Number.isInteger(day) || words.length > 3 || (year && !/^(\d{2}|\d{4})$/.test(year))) return null;
  return year ? calendarDay(fullYear(year), month + 1, day) : nextDayMonth(day, month + 1, today);
}

function fromWords(text, today) {
  if (text === 'today') return today;
  if (['tomorrow', 'tmrw', 'tmr', 'tom'].includes(text)) return addDays(today, 1);
  const ahead = /^(?:\+|in )?(\d{1,3})(?: ?days?)?$/.exec(text);
  if (ahead && (text.startsWith('+') || /day/.test(text))) return addDays(today, Number(ahead[1]));
  // A weekday alone is the next one to come, never today: on a Friday, "fri"
  // is a week away.
  const weekday = nameIndex(text, WEEKDAYS, LONG_WEEKDAYS);
  if (weekday >= 0) return addDays(today, ((weekday - today.getDay() + 6) % 7) + 1);
  return null;
}

// The typed due date as YYYY-MM-DD, or null when it is not one.
export function readDueDate(typed, now = new Date()) {
  const text = String(typed ?? '').trim().toLowerCase().replace(/\s+/g, ' ').replace(/,/g, '');
  if (!text) return null;
  const today = startOfDay(now);
  const words = text.split(' ');
  // "Sat 19 Dec 2026": the weekday in front of a date says nothing more.
  if (words.length > 1 && nameIndex(words[0], WEEKDAYS, LONG_WEEKDAYS) >= 0) words.shift();
  const rest = words.join(' ');
  const day = fromNumbers(rest, today) || fromWords(rest, today) || (words.length > 1 ? fromMonthName(words, today) : null);
  return day ? localDate(day) : null;
}

// "Saturday 19 December 2026" for a YYYY-MM-DD date.
export function spelledDate(iso) {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(iso || '');
  if (!m) return '';
  const d = new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]));
  return `${LONG_WEEKDAYS[d.getDay()]} ${d.getDate()} ${LONG_MONTHS[d.getMonth()]} ${d.getFullYear()}`;
}
