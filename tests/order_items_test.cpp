// Tickets taken item by item in the store: the money of the garments and the
// ticket row that sums them up, the refusals that store nothing, the tags,
// and the stages of garments and of their ticket.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/store_fixture.h"
#include "udb/order_corrections.h"
#include "udb/order_items.h"
#include "udb/order_search.h"
#include "udb/state_queries.h"
#include "udb/vocabulary.h"

namespace zalefi::testing {
namespace {

using udb::TExtraIntake;
using udb::TItemIntake;
using udb::TOrderIntake;
using udb::TOrderItem;
using udb::TOrderRecord;

// Creates garment tickets in a test store and checks what comes back from the order record, the
// garment list and the raw tables. Item builds one garment line, Itemized gathers lines into an
// intake, and the fixture's MustCreate stores it or db_.CreateOrder is called where a refusal is
// expected. Tickets are numbered from LW-2026-001 in each test's store, and a garment's tag is the
// ticket number plus its line number, so many tests spell tags out. Creating tickets in a
// different order would therefore break those literals. Money is compared for exact equality, so
// the store must return amounts already rounded to the cent.
TItemIntake Item(const std::string& service, const std::string& category, double qty,
                 double unit_price, std::vector<TExtraIntake> extras = {}) {
  TItemIntake item;
  item.service_name = service;
  item.category = category;
  item.qty = qty;
  item.unit_price = unit_price;
  item.extras = std::move(extras);
  return item;
}

class OrderItems : public TStoreTest {
 protected:
  // Custom supplies the customer, the deposit and a single line of 1 at price 1. Once items is
  // filled, the garments decide the ticket's name and total, and that single line must not show up
  // anywhere.
  TOrderIntake Itemized(std::vector<TItemIntake> items, double paid = 0) {
    TOrderIntake in = Custom(1, 1, paid, "ignored single line");
    in.items = std::move(items);
    return in;
  }

  // A ticket of three garments, all Received.
  TOrderRecord ThreeGarments() {
    // As the first ticket of a test it gets the tags LW-2026-001-1 to LW-2026-001-3, in this
    // order, which the stage tests rely on.
    return MustCreate(Itemized({Item("Shirt", "Laundry", 1, 100), Item("Suit", "Dry Cleaning", 1, 800),
                                Item("Trouser", "Pressing", 1, 150)}));
  }

  // EXPECT rather than ASSERT, because a function that returns a value cannot use ASSERT. A
  // refused move is reported with its message, and the test then goes on with the returned move.
  udb::TGarmentMove MustMove(const std::string& tag, const std::string& stage) {
    udb::TGarmentMove move;
    std::string message;
    EXPECT_EQ(udb::MoveGarmentStage(db_, tag, stage, move, message),
              udb::TGarmentMoveOutcome::kMoved)
        << message;
    return move;
  }

  // Stages come in line order, so position 0 is the garment whose tag ends in -1.
  std::vector<std::string> ItemStages(int order_id) {
    std::vector<std::string> stages;
    for (const TOrderItem& item : udb::ListOrderItems(db_, order_id)) stages.push_back(item.status);
    return stages;
  }
};

// ---- money --------------------------------------------------------------------

TEST_F(OrderItems, LinesAndTheTicketRowAreExactToTheCent) {
  struct Case {
    const char* name;
    std::vector<TItemIntake> items;
    std::vector<double> line_totals;
    double total;
    std::string service_name;
    std::string category;
  };
  // The first case: 3 x 120.10 = 360.30, plus 50 and 99.99, gives 510.29. In the third, the price
  // 33.333 becomes 33.33 before it is multiplied, so three make 99.99 and not 100.00, while the
  // weight 1.333 keeps its third decimal: 1.333 x 99.99 = 133.28667, stored as 133.29. In the
  // fourth, Pressing wins with 300 + 250 = 550 over the Coat's 500. The name follows the first
  // line, the category the largest sum.
  const std::vector<Case> cases = {
      {"extras are added after the line is rounded",
       {Item("Shirt", "Laundry", 3, 120.1, {{"Starch", 50}, {"Rush", 99.99}}),
        Item("Suit Dry Clean", "Dry Cleaning", 1, 850)},
       {510.29, 850},
       1360.29,
       "Shirt + 1 more",
       "Dry Cleaning"},
      {"tenths that do not add up in binary",
       {Item("Hanky", "Laundry", 3, 0.1, {{"Fold", 0.1}, {"Bag", 0.2}}),
        Item("Sock", "Laundry", 7, 0.7)},
       {0.6, 4.9},
       5.5,
       "Hanky + 1 more",
       "Laundry"},
      {"a weight and a price of fractions of a cent round to the cent",
       {Item("Wash by kg", "Laundry", 1.333, 99.99), Item("Tie", "Pressing", 3, 33.333)},
       {133.29, 99.99},
       233.28,
       "Wash by kg + 1 more",
       "Laundry"},
      {"a category's lines together outweigh the largest line",
       {Item("Coat", "Dry Cleaning", 1, 500), Item("Shirt", "Pressing", 3, 100),
        Item("Blouse", "Pressing", 1, 250)},
       {500, 300, 250},
       1050,
       "Coat + 2 more",
       "Pressing"},
      {"a tie goes to the category of the first such line",
       {Item("Hem", "Alteration", 1, 200), Item("Press", "Pressing", 2, 100),
        Item("Wash", "Laundry", 1, 199.99)},
       {200, 200, 199.99},
       599.99,
       "Hem + 2 more",
       "Alteration"},
      {"one item names its service alone",
       {Item("Wedding Dress", "Dry Cleaning", 1, 4500, {{"Stain treatment", 350.5}})},
       {4850.5},
       4850.5,
       "Wedding Dress",
       "Dry Cleaning"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TOrderRecord order = MustCreate(Itemized(c.items, 100));
    EXPECT_EQ(order.total_amount, c.total);
    // The ticket row of a garment ticket is written as one unit priced at the whole total, so
    // quantity times unit price still gives the total for code that reads the row alone.
    EXPECT_EQ(order.qty, 1);
    EXPECT_EQ(order.unit_price, c.total);
    EXPECT_EQ(order.service_name, c.service_name);
    EXPECT_EQ(order.category, c.category);
    // The deposit of 100 exceeds the 5.50 ticket, where 5.50 is taken and the balance is zero; the
    // other cases take the full 100.
    const double paid = std::min(100.0, c.total);
    EXPECT_EQ(order.paid_amount, paid);
    // Subtracting two doubles can leave a stray binary fraction, so the expected balance is
    // rounded before the exact comparison.
    EXPECT_EQ(order.balance_amount, udb::RoundMoney(c.total - paid));
    const std::vector<TOrderItem> items = udb::ListOrderItems(db_, order.id);
    // A wrong count must stop the test here, since the loop indexes the expected vectors by the
    // stored items.
    ASSERT_EQ(items.size(), c.line_totals.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
      EXPECT_EQ(items[i].line_total, c.line_totals[i]) << "line " << i + 1;
      EXPECT_EQ(items[i].line_no, static_cast<int>(i) + 1);
      EXPECT_EQ(items[i].extras.size(), c.items[i].extras.size());
    }
  }
}

TEST_F(OrderItems, CatalogueLinesTakeTheServiceAndTheLongestTurnaroundSetsTheDueDate) {
  const int suit = MustSaveService("Suit Dry Clean", 850, 72);
  const int shirt = MustSaveService("Shirt Press", 120, 24);
  // Quantity and price are left unset, so the line counts as one piece at the list price of 850.
  TItemIntake suit_line;
  suit_line.service_id = suit;
  suit_line.description = "Navy, wool";
  suit_line.notes = "Stain on the lapel\nMissing button";
  TItemIntake shirt_line;
  shirt_line.service_id = shirt;
  shirt_line.qty = 2;
  shirt_line.unit_price = 100;  // the counter's own price wins over the list's
  // The shirt with the short turnaround comes first, so a due date taken from the first line would
  // be wrong. The total is 2 x 100 + 850 = 1050.
  const TOrderRecord order = MustCreate(Itemized({shirt_line, suit_line}, 5000));

  // The ticket row carries the service of its first line, even though the suit costs more.
  EXPECT_EQ(order.service_id, shirt);
  EXPECT_EQ(order.service_name, "Shirt Press + 1 more");
  EXPECT_EQ(order.total_amount, 1050);
  EXPECT_EQ(order.paid_amount, 1050);  // a deposit is capped at the total
  // The suit's 72 hours bring the date three days past 14 March; the shirt's 24 would give the
  // 15th.
  EXPECT_EQ(order.due_date, "2026-03-17");
  const auto items = udb::ListOrderItems(db_, order.id);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].unit_price, 100);
  EXPECT_EQ(items[1].service_name, "Suit Dry Clean");
  EXPECT_EQ(items[1].unit_price, 850);
  EXPECT_EQ(items[1].description, "Navy, wool");
  EXPECT_EQ(items[1].notes, "Stain on the lapel\nMissing button");
  // The payment row must be capped as well: had it kept the 5000 handed in, payments and ticket
  // would disagree.
  EXPECT_EQ(db_.Query("SELECT COALESCE(SUM(amount), 0) AS s FROM payments WHERE order_id = :o;",
                      {{"o", std::int64_t{order.id}}})
                ->Float("s"),
            1050);
}

TEST_F(OrderItems, ARefusedLineNamesItselfAndStoresNothing) {
  // Comparisons with NaN are false, so a plain "less than or equal to zero" test would let it
  // through; the range checks have to catch it in both quantity and price.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // One more than the ten extras an item may carry.
  const std::vector<TExtraIntake> eleven_extras(11, TExtraIntake{"Starch", 10});
  struct Case {
    TItemIntake bad_line;
    std::string message;
  };
  TItemIntake unknown_service;
  unknown_service.service_id = 999;
  TItemIntake no_service;
  // The two services fail for different reasons: an id that is not in the catalogue, and a line
  // with neither id nor name. In the case of 1e6 at 1e7, the price passes its own check, and the
  // message speaks of the quantity or the amount, whose product is 1e13.
  const std::vector<Case> cases = {
      {unknown_service, "Item 3: the chosen service was not found."},
      {no_service, "Item 3: please choose a service or enter a custom service description."},
      {Item("Shirt", "Laundry", 0, 100), "Item 3: quantity / weight must be greater than zero."},
      {Item("Shirt", "Laundry", nan, 100), "Item 3: quantity / weight must be greater than zero."},
      {Item("Shirt", "Laundry", 1, -5), "Item 3: the unit price must not be negative."},
      {Item("Shirt", "Laundry", 1, nan), "Item 3: the unit price must not be negative."},
      {Item("Shirt", "Laundry", 1, 2e12),
       "Item 3: the unit price must be zero or more and within the shop's range."},
      {Item("Shirt", "Laundry", 1e6, 1e7),
       "Item 3: the quantity or the amount is beyond the shop's range."},
      {Item("Shirt", "Laundry", 1, 100, {{"  ", 10}}), "Item 3: every extra needs a name."},
      {Item("Shirt", "Laundry", 1, 100, {{"Rush", -0.01}}),
       "Item 3: the amount of the extra \"Rush\" must be zero or more and within the shop's "
       "range."},
      {Item("Shirt", "Laundry", 1, 100, eleven_extras),
       "Item 3: at most 10 extras may be added to one item."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    TOrderRecord order;
    std::string message;
    // The bad line stands behind two good ones, so the number in the message is tested, and the
    // good lines would show up in the table counts if a refusal kept them.
    EXPECT_FALSE(db_.CreateOrder(
        Itemized({Item("Coat", "Laundry", 1, 100), Item("Tie", "Laundry", 1, 50), c.bad_line},
                 100),
        order, message));
    EXPECT_EQ(message, c.message);
  }

  TOrderRecord order;
  std::string message;
  // One line over the limit. The refusal concerns the ticket as a whole, so no item number leads
  // the message.
  EXPECT_FALSE(db_.CreateOrder(Itemized(std::vector<TItemIntake>(101, Item("Sock", "Laundry", 1, 5))),
                               order, message));
  EXPECT_EQ(message, "A ticket takes between 1 and 100 items.");
  // A price of zero is allowed on a line; it is the ticket's total that must be above zero.
  EXPECT_FALSE(db_.CreateOrder(Itemized({Item("Free repair", "Alteration", 1, 0)}), order, message));
  EXPECT_EQ(message, "Order total must be greater than zero.");

  // Counted after all the refusals and before the first accepted ticket; moving the creation below
  // ahead of this loop would break it.
  for (const char* table : {"orders", "order_items", "order_item_extras", "payments"}) {
    EXPECT_EQ(Count(table), 0) << table;
  }
  // A hundred garments of ten extras each are taken.
  const TOrderRecord full = MustCreate(Itemized(std::vector<TItemIntake>(
      100, Item("Sock", "Laundry", 1, 5, std::vector<TExtraIntake>(10, {"Fold", 0.5})))));
  // Each sock is 5 plus ten folds at 0.50, so 10, and a hundred of them make 1000.
  EXPECT_EQ(full.total_amount, 1000);
  const auto full_items = udb::ListOrderItems(db_, full.id);
  ASSERT_EQ(full_items.size(), 100u);
  EXPECT_EQ(full_items[99].extras.size(), 10u);
  // The refused tickets used up no number, since this one is still 001. Line numbers in tags are
  // not padded.
  EXPECT_EQ(full_items[99].tag_code, "LW-2026-001-100");
}

TEST_F(OrderItems, AOneLineTicketKeepsItsRowAndHasNoItems) {
  // Here 2.5 x 120 = 300, less the 50 paid, leaves 250. Unlike a garment ticket, the row keeps its
  // real quantity and unit price.
  const TOrderRecord order = MustCreate(Custom(2.5, 120, 50, "Duvet"));
  EXPECT_EQ(order.ticket_no, "LW-2026-001");
  EXPECT_EQ(order.service_name, "Duvet");
  EXPECT_EQ(order.qty, 2.5);
  EXPECT_EQ(order.unit_price, 120);
  EXPECT_EQ(order.total_amount, 300);
  EXPECT_EQ(order.balance_amount, 250);
  EXPECT_EQ(Count("order_items"), 0);
  TOrderRecord moved;
  std::string message;
  // A stage change must also work where there are no garments to move along, and must not create
  // any.
  ASSERT_TRUE(db_.UpdateOrderStatus(order.id, "Ready", "", false, "", "", moved, message));
  EXPECT_EQ(moved.status, "Ready");
  EXPECT_TRUE(udb::ListOrderItems(db_, order.id).empty());
}

// ---- tags ----------------------------------------------------------------------

TEST_F(OrderItems, TagCodesAreUniqueAndFindTheirTicketInAnyCase) {
  const TOrderRecord first = ThreeGarments();
  const TOrderRecord second = MustCreate(Itemized({Item("Kitenge", "Laundry", 1, 300)}));
  const auto items = udb::ListOrderItems(db_, first.id);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[2].tag_code, "LW-2026-001-3");
  EXPECT_EQ(udb::ListOrderItems(db_, second.id).at(0).tag_code, "LW-2026-002-1");

  // Surrounding blanks and lower case are tolerated, as a typed or scanned tag may have them.
  const auto found = udb::FindItemByTag(db_, "  lw-2026-001-2 ");
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->id, items[1].id);
  // The ticket has three garments, so a tag ending in -4 finds nothing, though the ticket part of
  // it is real.
  EXPECT_FALSE(udb::FindItemByTag(db_, "LW-2026-001-4").has_value());
  EXPECT_FALSE(udb::FindItemByTag(db_, "").has_value());

  for (const char* typed : {"LW-2026-002-1", "lw-2026-002-1"}) {
    udb::TOrderSearch search;
    search.text = typed;
    udb::TOrderPage page;
    // The ordinary ticket search takes a garment tag too and returns the ticket it belongs to, not
    // the first ticket, whose tags differ in the ticket number.
    ASSERT_TRUE(udb::SearchOrders(db_, search, page));
    ASSERT_EQ(page.orders.size(), 1u) << typed;
    EXPECT_EQ(page.orders[0].id, second.id);
    EXPECT_EQ(page.total, 1);
  }
  // A second garment with an existing tag code is refused by the store itself.
  EXPECT_THROW(db_.ExecWrite("INSERT INTO order_items (order_id, line_no, tag_code, service_name, "
                             "category, qty, unit_price, line_total, status) VALUES "
                             "(:o, 9, 'lw-2026-001-1', 'x', 'Laundry', 1, 1, 1, 'Received');",
                             {{"o", std::int64_t{second.id}}}),
               udb::TDatabaseError);
}

TEST_F(OrderItems, ItemsOfManyTicketsComeTogetherWithTheirExtras) {
  const TOrderRecord one_line = MustCreate(Custom(1, 100));
  const TOrderRecord first = MustCreate(
      Itemized({Item("Shirt", "Laundry", 1, 100, {{"Starch", 20}, {"Rush", 50}}),
                Item("Tie", "Pressing", 1, 80)}));
  const TOrderRecord second = MustCreate(Itemized({Item("Coat", "Dry Cleaning", 1, 600, {{"Lining", 75}})}));
  // The ids are out of order and include a one-line ticket and an unknown id. A ticket without
  // garments gets no entry at all, not an empty list, so callers must look up with count or find
  // before using at.
  const auto by_order = udb::ListItemsOfOrders(db_, {second.id, one_line.id, first.id, 404});
  EXPECT_EQ(by_order.count(one_line.id), 0u);
  ASSERT_EQ(by_order.at(first.id).size(), 2u);
  const TOrderItem& shirt = by_order.at(first.id)[0];
  // Extras keep the order in which they were entered, and the Tie beside this shirt must not pick
  // any of them up.
  ASSERT_EQ(shirt.extras.size(), 2u);
  EXPECT_EQ(shirt.extras[1].name, "Rush");
  EXPECT_EQ(shirt.extras[1].amount, 50);
  EXPECT_TRUE(by_order.at(first.id)[1].extras.empty());
  EXPECT_EQ(by_order.at(second.id).at(0).extras.at(0).name, "Lining");
}

// ---- stages --------------------------------------------------------------------

TEST_F(OrderItems, TheTicketFollowsItsSlowestGarment) {
  const TOrderRecord order = ThreeGarments();
  struct Step {
    const char* tag;
    const char* stage;
    const char* ticket_stage;
    bool ticket_moved;
  };
  // Steps build on each other, so their order matters. Stages rank Received, Washing, Ironing,
  // Tailoring, Ready, and the ticket shows the lowest among its garments. After the third step the
  // garments are at Ready, Washing and Ironing, so the ticket leaves Received for Washing. Setting
  // Ready on a garment already there is accepted but reports no ticket move, and the last step
  // shows the ticket can go backwards.
  const Step steps[] = {
      {"LW-2026-001-1", "ready", "Received", false},
      {"LW-2026-001-2", "Washing", "Received", false},
      {"lw-2026-001-3", "Ironing", "Washing", true},
      {"LW-2026-001-2", "Tailoring", "Ironing", true},
      {"LW-2026-001-3", "Ready", "Tailoring", true},
      {"LW-2026-001-2", "Ready", "Ready", true},
      {"LW-2026-001-1", "Ready", "Ready", false},
      {"LW-2026-001-1", "Washing", "Washing", true},  // sent back for another wash
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string(step.tag) + " to " + step.stage);
    const udb::TGarmentMove move = MustMove(step.tag, step.stage);
    EXPECT_EQ(move.order.id, order.id);
    EXPECT_EQ(move.order.status, step.ticket_stage);
    EXPECT_EQ(move.ticket_moved, step.ticket_moved);
  }
  EXPECT_EQ(ItemStages(order.id), (std::vector<std::string>{"Washing", "Ready", "Ready"}));
}

TEST_F(OrderItems, MovingTheTicketMovesItsGarmentsAndACollectedTicketKeepsThem) {
  const TOrderRecord order = ThreeGarments();
  // A second ticket in the same store, there to show that moving the first leaves its garments
  // alone.
  const TOrderRecord other = ThreeGarments();
  // One garment runs ahead, so the move to Ironing below has to pull it back: a stage set on the
  // ticket overrides what its garments had.
  MustMove("LW-2026-001-2", "Ready");
  TOrderRecord moved;
  std::string message;
  ASSERT_TRUE(db_.UpdateOrderStatus(order.id, "Ironing", "", false, "", "", moved, message));
  EXPECT_EQ(ItemStages(order.id), (std::vector<std::string>{"Ironing", "Ironing", "Ironing"}));
  ASSERT_TRUE(db_.UpdateOrderStatus(order.id, "Collected", "", true, "Cash", "", moved, message));
  EXPECT_EQ(ItemStages(order.id),
            (std::vector<std::string>{"Collected", "Collected", "Collected"}));
  EXPECT_EQ(ItemStages(other.id), (std::vector<std::string>{"Received", "Received", "Received"}));

  udb::TGarmentMove move;
  // After collection the garment is frozen: the move is refused with its own outcome, and the
  // stages are read again to show nothing was written.
  EXPECT_EQ(udb::MoveGarmentStage(db_, "LW-2026-001-1", "Ready", move, message),
            udb::TGarmentMoveOutcome::kTicketCollected);
  EXPECT_EQ(message,
            "Ticket LW-2026-001 was already collected: garment LW-2026-001-1 went home with it.");
  EXPECT_EQ(ItemStages(order.id),
            (std::vector<std::string>{"Collected", "Collected", "Collected"}));
}

TEST_F(OrderItems, AGarmentMovesOnlyThroughTheWorkingStagesOfAKnownTag) {
  ThreeGarments();
  struct Case {
    const char* tag;
    const char* stage;
    udb::TGarmentMoveOutcome outcome;
    const char* message;
  };
  // "Collected" is a real ticket stage but has its own refusal here, apart from a word that is no
  // stage at all. A bare ticket number is not a tag, even though the ticket exists.
  const Case cases[] = {
      {"LW-2026-001-1", "Collected", udb::TGarmentMoveOutcome::kBadStage,
       "A garment moves up to Ready; the ticket as a whole is collected."},
      {"LW-2026-001-1", "Drying", udb::TGarmentMoveOutcome::kBadStage,
       "Invalid garment stage. Choose Received, Washing, Ironing, Tailoring, or Ready."},
      {"LW-2026-001-9", "Ready", udb::TGarmentMoveOutcome::kUnknownTag, "Garment tag not found."},
      {"LW-2026-001", "Ready", udb::TGarmentMoveOutcome::kUnknownTag, "Garment tag not found."},
  };
  for (const Case& c : cases) {
    udb::TGarmentMove move;
    std::string message;
    EXPECT_EQ(udb::MoveGarmentStage(db_, c.tag, c.stage, move, message), c.outcome) << c.stage;
    EXPECT_EQ(message, c.message);
  }
  // The literal 1 is the id of the first ticket in a new store. None of the refused moves may have
  // touched its garments.
  EXPECT_EQ(ItemStages(1), (std::vector<std::string>{"Received", "Received", "Received"}));
}

TEST_F(OrderItems, RevenueByCategorySplitsAGarmentTicketOverItsGarments) {
  MustCreate(Custom(2, 250, 0, "Wash & fold"));  // one line: 500 under Laundry
  // This ticket is split by garment: 2 x 150.25 = 300.50 goes to Laundry, and 900 + 50 = 950 to
  // Dry Cleaning.
  MustCreate(Itemized({Item("Shirt", "Laundry", 2, 150.25), Item("Suit", "Dry Cleaning", 1, 900),
                       Item("Tie", "Dry Cleaning", 1, 50)}));
  const TOrderRecord voided = MustCreate(Itemized({Item("Rug", "Household", 1, 2000)}));
  {
    // The braces end the write transaction before the totals are read.
    udb::TWriteTransaction transaction(db_);
    udb::AppendOrderVoid(db_, {voided.id, voided.ticket_no, "Taken twice", "", "2026-03-14 13:00:00", 0, "", 0});
    transaction.Commit();
  }

  std::vector<std::string> rows;
  // Laundry adds up to 500 + 300.50 = 800.50. The garment ticket counts once under each of its
  // categories, so the order counts come to 3 for two tickets, while its two Dry Cleaning garments
  // count as one order.
  for (const auto& c : udb::CategoryTotals(db_, db_.ReadOrderRollup())) {
    char revenue[32];
    // Two fixed decimals turn the revenue into text that can be compared in one go with the
    // category, the count and the order of the rows.
    std::snprintf(revenue, sizeof revenue, "%.2f", c.revenue);
    rows.push_back(c.category + " " + std::to_string(c.orders_count) + " " + revenue);
  }
  // The garment ticket's own category (Dry Cleaning, the largest share) keeps
  // only its garments there; the voided ticket is nowhere.
  EXPECT_EQ(rows, (std::vector<std::string>{"Dry Cleaning 1 950.00", "Laundry 2 800.50"}));
}

}  // namespace
}  // namespace zalefi::testing
