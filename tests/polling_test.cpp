// Cheaper polling and streamed downloads: the state document's ETag and 304,
// gzip when the client accepts it, and exports sent in chunks.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <zlib.h>

#include <string>
#include <thread>

#include "tests/support/http_client.h"
#include "tests/support/order_rows.h"
#include "tests/support/test_server.h"
#include "http/gzip.h"
#include "http/responses.h"
#include "uapi/state_cache.h"
#include "ureceipt/receipt_formatter.h"

namespace zalefi::uapi {
namespace {

using testing::THttpResult;
using testing::TTestServer;
using ureceipt::TLaundryReceiptFormatter;

// Inflates one gzip stream and returns its text. A body that is cut short or damaged fails the
// test at the Z_STREAM_END check, even if the text decoded so far looks right.
std::string Gunzip(const std::string& bytes) {
  z_stream z{};
  // 15 is the largest window; adding 16 makes zlib accept only a gzip wrapper, so a zlib or raw
  // deflate body fails here.
  EXPECT_EQ(inflateInit2(&z, 15 + 16), Z_OK);
  // next_in takes a non-const pointer by default, though inflate only reads through it.
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  std::string out;
  char buffer[16384];
  int rc = Z_OK;
  do {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    rc = inflate(&z, Z_NO_FLUSH);
    // avail_out is the room left, so the difference is what this round produced: a 20000-byte text
    // arrives as 16384 and then 3616. Truncated input ends the loop too, because inflate then
    // returns Z_BUF_ERROR instead of Z_OK.
    out.append(buffer, sizeof buffer - z.avail_out);
  } while (rc == Z_OK);
  EXPECT_EQ(rc, Z_STREAM_END);
  inflateEnd(&z);
  return out;
}

THttpResult GetWith(const TTestServer& server, const std::string& target,
                    const std::vector<std::pair<std::string, std::string>>& headers) {
  return testing::HttpRequest(server.port(), "GET", target, "", "", headers);
}

class PollingTest : public ::testing::Test {
 protected:
  // The clock reads now_ at each call, so a test moves the server's time just by assigning now_.
  PollingTest() { server_.store().SetClock([this] { return now_; }); }

  // Rows go straight into the store, not through the API. next_ runs on across calls, so a second
  // batch in the same test gets new ticket numbers.
  void AddOrders(int count, const std::string& name = "Customer") {
    for (int i = 0; i < count; ++i) {
      testing::TOrderRow row;
      row.ticket_no = "LW-2026-" + std::to_string(next_++);
      row.customer_name = name + " " + std::to_string(i);
      // The modulo keeps the day to one digit after the literal 0: i = 8 gives 2026-03-09 and i =
      // 9 starts again at 2026-03-01.
      row.created_at = "2026-03-0" + std::to_string(1 + i % 9) + " 10:00:00";
      testing::InsertOrderRow(server_.store(), row);
    }
  }

  TTestServer server_;
  // One minute before midnight, so that a test can cross into the next day without touching the
  // rows.
  udb::TLocalDateTime now_{2026, 3, 9, 23, 59, 0};
  int next_ = 100;
};

TEST_F(PollingTest, StateTagAnswers304UntilAWriteOrMidnight) {
  AddOrders(3);
  const THttpResult first = server_.Get("/api/state");
  ASSERT_EQ(first.status, 200);
  const std::string tag = first.Header("ETag");
  ASSERT_FALSE(tag.empty());

  const THttpResult again = GetWith(server_, "/api/state", {{"If-None-Match", tag}});
  EXPECT_EQ(again.status, 304);
  EXPECT_TRUE(again.body.empty());
  EXPECT_EQ(again.Header("ETag"), tag);
  // A 304 must save the transfer, so the whole answer, headers included, has to stay small.
  EXPECT_LT(again.raw.size(), 300u) << again.raw;
  // If-None-Match may hold a list, and a W/ prefix must not prevent a match. The first entry here
  // fails and the second has to be found.
  EXPECT_EQ(GetWith(server_, "/api/state", {{"If-None-Match", "\"other\", W/" + tag}}).status,
            304);

  // A write through the API: a new tag and a document that shows it.
  ASSERT_EQ(server_.Post("/api/order", R"({"customer_name":"Late","service_name":"Wash","unit_price":50})")
                .status,
            200);
  // The old tag is sent on purpose: a 304 here would leave the client showing a document without
  // the new order.
  const THttpResult after_write = GetWith(server_, "/api/state", {{"If-None-Match", tag}});
  EXPECT_EQ(after_write.status, 200);
  EXPECT_NE(after_write.Header("ETag"), tag);
  EXPECT_NE(after_write.body.find("\"customer_name\":\"Late\""), std::string::npos);

  // Nothing written, but the day turned: the seven-day flow moves on.
  const std::string before_midnight = after_write.Header("ETag");
  // From 23:59 to 00:01 with no row changed. A tag that followed writes alone would still answer
  // 304.
  now_ = {2026, 3, 10, 0, 1, 0};
  const THttpResult next_day = GetWith(server_, "/api/state", {{"If-None-Match", before_midnight}});
  EXPECT_EQ(next_day.status, 200);
  EXPECT_NE(next_day.Header("ETag"), before_midnight);
  EXPECT_NE(next_day.body.find("\"date\":\"2026-03-10\""), std::string::npos);
}

// The update goes through a second SQLite connection, so the server's own write path never sees it
// and the change must be noticed from the database itself.
TEST_F(PollingTest, WritesOfAnotherConnectionChangeTheTagWithinASecond) {
  const std::string tag = server_.Get("/api/state").Header("ETag");
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(server_.store().Path().c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "UPDATE settings SET shop_name = 'Restored Shop';", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(other);
  // The limit is one second; the extra 100 ms keeps a tag that is still within it from failing the
  // test.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  const THttpResult r = GetWith(server_, "/api/state", {{"If-None-Match", tag}});
  EXPECT_EQ(r.status, 200);
  EXPECT_NE(r.body.find("Restored Shop"), std::string::npos);
}

TEST_F(PollingTest, GzipOnlyWhenAcceptedAndWorthIt) {
  AddOrders(20);
  const THttpResult plain = server_.Get("/api/state");
  // If the document were too small to compress, the gzip checks below would prove nothing.
  ASSERT_GT(plain.body.size(), http::kGzipMinBytes);
  EXPECT_FALSE(plain.HasHeader("Content-Encoding"));
  // Needed on the plain answer as well, or a shared cache could hand one client's encoding to a
  // client that did not accept it.
  EXPECT_EQ(plain.Header("Vary"), "Accept-Encoding");

  const THttpResult packed = GetWith(server_, "/api/state", {{"Accept-Encoding", "br, gzip"}});
  EXPECT_EQ(packed.Header("Content-Encoding"), "gzip");
  EXPECT_LT(packed.body.size(), plain.body.size());
  EXPECT_EQ(Gunzip(packed.body), plain.body);

  // q=0 refuses a coding, so finding the word gzip in the header is not enough to compress.
  EXPECT_FALSE(GetWith(server_, "/api/state", {{"Accept-Encoding", "gzip;q=0, br"}})
                   .HasHeader("Content-Encoding"));
  // Other JSON answers too, but never a small one.
  const THttpResult search = GetWith(server_, "/api/orders?limit=20", {{"Accept-Encoding", "gzip"}});
  EXPECT_EQ(search.Header("Content-Encoding"), "gzip");
  EXPECT_EQ(Gunzip(search.body), server_.Get("/api/orders?limit=20").body);
  const THttpResult small = GetWith(server_, "/api/orders?q=nobody", {{"Accept-Encoding", "gzip"}});
  EXPECT_FALSE(small.HasHeader("Content-Encoding"));
  EXPECT_EQ(small.body, "{\"ok\":true,\"orders\":[],\"total\":0}\r\n");
}

// Enough rows for several chunks, and names with line breaks that the wire
// form turns into CR LF (in the spreadsheet) or blanks (in the CSV).
TEST_F(PollingTest, StreamedExportsAreTheSameFilesByteForByte) {
  // Quotes and a comma in the name make the CSV fields need quoting.
  AddOrders(900, "Wanjiru \"Shiku\", Kamau");
  AddOrders(3, "Line\r\nbreak\rand\nmore");
  auto& store = server_.store();
  // The expected texts are built after the rows are added and before the requests; a write in
  // between would make the comparison fail.
  const struct {
    std::string target;
    std::string whole;
  } exports[] = {
      {"/api/export/csv?type=revenue&from=2026-01-01&to=2026-12-31",
       TLaundryReceiptFormatter::ExportCsv(store, "revenue", "2026-01-01", "2026-12-31")},
      {"/api/export/excel?type=uncollected",
       TLaundryReceiptFormatter::ExportSpreadsheet(store, "uncollected", "", "")},
  };
  for (const auto& e : exports) {
    ASSERT_GT(e.whole.size(), 96u * 1024) << e.target;  // more than one chunk
    const THttpResult streamed = server_.Get(e.target);
    EXPECT_EQ(streamed.status, 200);
    EXPECT_EQ(streamed.Header("Transfer-Encoding"), "chunked");
    // The status goes out before the rows, so a stream that broke off could still say 200.
    // Completion is therefore checked separately.
    EXPECT_TRUE(streamed.chunked_complete);
    // What the answer was when the whole text went out at once.
    EXPECT_TRUE(streamed.body == http::TextAsCrLfLines(e.whole)) << e.target;
    const THttpResult packed = GetWith(server_, e.target, {{"Accept-Encoding", "gzip"}});
    EXPECT_EQ(packed.Header("Content-Encoding"), "gzip");
    // EXPECT_EQ would print both texts on a mismatch, and each is over 96 KB.
    EXPECT_TRUE(Gunzip(packed.body) == streamed.body) << e.target;
  }
  // The laundry lock went with the stream and came back.
  EXPECT_EQ(server_.Get("/api/orders?limit=1").status, 200);
}

TEST(WireText, LineBreaksSplitAcrossPiecesConvertAsOne) {
  for (const std::string text : {"a\r\nb", "a\rb\n", "\r\n\r\n", "x\r", "", "no break"}) {
    // Both ends are included, so one piece may be empty. Cutting "a\r\nb" at 2 leaves the CR in
    // the first piece and the LF in the second, which must still give one line break.
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
      std::string out;
      http::TCrLfLines lines;
      lines.Feed(std::string_view(text).substr(0, cut), out);
      lines.Feed(std::string_view(text).substr(cut), out);
      // A CR at the end of a piece may be half of a pair. For "x\r" only the end of the input
      // settles that no LF follows.
      lines.Finish(out);
      EXPECT_EQ(out, http::TextAsCrLfLines(text)) << cut;
    }
  }
}

}  // namespace
}  // namespace zalefi::uapi
