/*
 * Keeps one receipt code per payment reference in its own table, written and looked up under the
 * same cleaned, upper-cased key, so "ab12" finds what was noted as "AB12".
 */
#include "udb/provider_receipts.h"

#include "udb/vocabulary.h"

namespace zalefi::udb {
namespace {

// Receipt codes are ten characters; anything much longer is not one.
constexpr std::size_t kLongestCode = 40;

}  // namespace

// Has to run before the other functions here and before VisitPaymentsTakenIn, whose join names
// this table even when no code was ever noted.
void EnsureProviderReceipts(TLaundryDB& db) {
  db.ExecDirect(
      "CREATE TABLE IF NOT EXISTS provider_receipts (reference TEXT PRIMARY KEY, "
      "receipt_code TEXT NOT NULL, noted_at TEXT NOT NULL);");
}

void NoteProviderReceipt(TLaundryDB& db, const std::string& reference,
                         const std::string& receipt_code) {
  const std::string key = ToUpperAscii(CleanText(reference));
  const std::string code = ToUpperAscii(CleanText(receipt_code));
  // A code of 41 bytes or more is dropped without an error, and a code noted earlier for the
  // reference stays.
  if (key.empty() || code.empty() || code.size() > kLongestCode) return;
  db.ExecWrite(
      "INSERT INTO provider_receipts (reference, receipt_code, noted_at) VALUES (:ref, :code, :at) "
      "ON CONFLICT (reference) DO UPDATE SET receipt_code = excluded.receipt_code, "
      "noted_at = excluded.noted_at;",
      {{"ref", key}, {"code", code}, {"at", FormatDateTime(db.Now())}});
}

std::string ProviderReceiptCode(TLaundryDB& db, const std::string& reference) {
  const std::string key = ToUpperAscii(CleanText(reference));
  if (key.empty()) return {};
  auto rs = db.Query("SELECT receipt_code FROM provider_receipts WHERE reference = :ref;",
                     {{"ref", key}});
  return rs->Eof() ? std::string() : rs->Text("receipt_code");
}

}  // namespace zalefi::udb
