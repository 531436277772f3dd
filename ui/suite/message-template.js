// The words of a message to a customer: a shop's template with the ticket's
// facts put in for {customer}, {ticket}, {service}, {shop}, {rack} and
// {balance} (and, in reminders, {days}: how long the garments have waited).
// The ticket sheet's "ready" message and the previews of the automatic
// messages fill their templates as the program fills the messages it sends.

import { money } from './numbers.js';

export const DEFAULT_READY_TEMPLATE =
  'Hello {customer}, your order {ticket} ({service}) is READY for pickup at {shop} ({rack}). Balance: {balance}.';

// settings: the shop's settings of the state document (its name); days: how
// long the ticket has been ready, for reminders.
export function fillTemplate(template, order, settings, days = '') {
  const values = {
    customer: order.customer_name, ticket: order.ticket_no, service: order.service_name,
    shop: settings.shop_name, rack: order.hanger_bin, balance: money(order.balance_amount), days: String(days),
  };
  return String(template || '').replace(/\{(customer|ticket|service|shop|rack|balance|days)\}/g, (_, key) => values[key] ?? '');
}
