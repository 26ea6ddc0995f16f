/*
 * Turns decoded events into rows of the plaintext projection tables. make looks up each statement
 * once. apply dispatches on the body type to one or more statement runs, then queues a (subject,
 * hlc, seq) history entry for every body type except model definitions. flush_history sorts the
 * queue and inserts it. The projector holds only raw statement pointers obtained from db.cached,
 * so it is used with the connection that made it.
 */
#include "spike/projector.hpp"

#include <algorithm>
#include <type_traits>
#include <variant>

#include "spike/workload.hpp"

namespace morvid::core {

namespace {

using workload::as_int;

// Adds qty to any existing row for the same item and location, and RETURNING gives the resulting
// total. For example, 5 on hand plus -3 returns 2.
constexpr const char* kStockUpsert =
    "INSERT INTO stock(item, location, qty) VALUES (?1, ?2, ?3)\n"
    "             ON CONFLICT(item, location) DO UPDATE SET qty = qty + excluded.qty RETURNING qty";

// The subject entered into the history: the first identifier of the body. Model definitions
// have none.
bool subject_of(const EventBody& body, Id16& subject) {
  // Item-level bodies use their item as the subject. The final branch covers every remaining
  // unit-level body and uses its unit.
  return std::visit(
      [&subject](const auto& b) {
        using T = std::decay_t<decltype(b)>;
        if constexpr (std::is_same_v<T, ModelDefined>) {
          return false;
        } else if constexpr (std::is_same_v<T, ItemDefined> || std::is_same_v<T, StockAdjusted> ||
                             std::is_same_v<T, StockMoved> || std::is_same_v<T, ProcedureLinked>) {
          subject = b.item;
          return true;
        } else {
          subject = b.unit;
          return true;
        }
      },
      body);
}

}  // namespace

// Each lookup returns early on failure, so a Projector is only produced with every statement
// pointer set.
Fallible<Projector> Projector::make(sql::Connection& db) {
  Projector p;
  MORVID_TRY_INTO(p.model_, db.cached("INSERT OR REPLACE INTO models(model, tracked, name, "
                                      "maker) VALUES (?1, ?2, ?3, ?4)"));
  MORVID_TRY_INTO(p.item_, db.cached("INSERT OR REPLACE INTO items(item, model) VALUES "
                                     "(?1, ?2)"));
  MORVID_TRY_INTO(p.stock_, db.cached(kStockUpsert));
  MORVID_TRY_INTO(p.flag_, db.cached("INSERT INTO flags(seq, kind, subject) VALUES (?1, ?2, ?3)"));
  MORVID_TRY_INTO(p.serial_owner_, db.cached("SELECT unit FROM units WHERE serial = ?1"));
  // OR IGNORE turns a row the table's constraints reject into a no-op instead of an error.
  MORVID_TRY_INTO(p.unit_insert_, db.cached("INSERT OR IGNORE INTO units(unit, item, "
                                            "serial) VALUES (?1, ?2, ?3)"));
  // Moving a unit also clears installed_in, so a moved unit is no longer recorded as installed in
  // a host.
  MORVID_TRY_INTO(p.unit_location_, db.cached("UPDATE units SET location = ?1, "
                                              "installed_in = NULL WHERE unit = ?2"));
  MORVID_TRY_INTO(p.unit_installed_,
                  db.cached("UPDATE units SET installed_in = ?1 WHERE unit = ?2"));
  MORVID_TRY_INTO(p.unit_assignee_, db.cached("UPDATE units SET assignee = ?1 WHERE unit = ?2"));
  MORVID_TRY_INTO(p.unit_seen_, db.cached("UPDATE units SET location = ?1, last_seen = ?2 "
                                          "WHERE unit = ?3"));
  MORVID_TRY_INTO(p.item_sop_, db.cached("INSERT OR IGNORE INTO item_sops(item, lineage) "
                                         "VALUES (?1, ?2)"));
  MORVID_TRY_INTO(p.history_, db.cached("INSERT OR IGNORE INTO history(subject, hlc, seq) "
                                        "VALUES (?1, ?2, ?3)"));
  return p;
}

Status Projector::stock_upsert(std::int64_t item, std::int64_t location, std::int64_t qty,
                               std::int64_t* resulting) {
  // Every helper resets before binding, because cached statements are shared across calls.
  stock_->reset();
  stock_->bind_int(1, item).bind_int(2, location).bind_int(3, qty);
  MORVID_TRY_INTO(const bool row, stock_->step());
  // The first step yields the RETURNING row. When no row comes back, resulting is set to 0.
  if (resulting != nullptr) *resulting = row ? stock_->column_int(0) : 0;
  return stock_->run();
}

Status Projector::flag(std::int64_t seq, const char* kind, std::int64_t subject) {
  flag_->reset();
  flag_->bind_int(1, seq).bind_text(2, kind).bind_int(3, subject);
  return flag_->run();
}

Status Projector::unit_update(sql::Statement* st, std::int64_t value, bool value_null,
                              std::int64_t unit) {
  st->reset();
  // value_null binds SQL NULL instead of value, which is how UnitUnassigned clears the assignee.
  if (value_null) {
    st->bind_null(1);
  } else {
    st->bind_int(1, value);
  }
  st->bind_int(2, unit);
  return st->run();
}

Status Projector::apply(const Envelope& event, std::int64_t seq) {
  // The hlc is bound, and stored in history entries, as a signed 64-bit integer because SQLite
  // integers are signed.
  const auto hlc = static_cast<std::int64_t>(event.hlc);
  Status applied = std::visit(
      [&](const auto& b) -> Status {
        using T = std::decay_t<decltype(b)>;
        if constexpr (std::is_same_v<T, ModelDefined>) {
          model_->reset();
          model_->bind_int(1, as_int(b.model))
              .bind_int(2, b.tracked ? 1 : 0)
              .bind_text(3, b.name)
              .bind_text(4, b.maker);
          return model_->run();
        } else if constexpr (std::is_same_v<T, ItemDefined>) {
          item_->reset();
          item_->bind_int(1, as_int(b.item)).bind_int(2, as_int(b.model));
          return item_->run();
        } else if constexpr (std::is_same_v<T, StockAdjusted>) {
          return stock_upsert(as_int(b.item), as_int(b.location), b.qty, nullptr);
        } else if constexpr (std::is_same_v<T, StockMoved>) {
          const std::int64_t item = as_int(b.item);
          std::int64_t left = 0;
          // Negated in 64 bits: the lowest 32-bit quantity has no 32-bit negation.
          MORVID_TRY(stock_upsert(item, as_int(b.from), -std::int64_t{b.qty}, &left));
          if (left < 0) MORVID_TRY(flag(seq, "negative_stock", item));
          return stock_upsert(item, as_int(b.to), b.qty, nullptr);
        } else if constexpr (std::is_same_v<T, UnitReceived>) {
          const std::int64_t unit = as_int(b.unit);
          serial_owner_->reset();
          serial_owner_->bind_text(1, b.serial);
          // claimed is true when any unit row already has this serial, even the same unit received
          // again. The flag is raised and the insert is still attempted.
          MORVID_TRY_INTO(const bool claimed, serial_owner_->step());
          // Reset at once so the lookup does not stay open while the insert runs.
          serial_owner_->reset();
          if (claimed) MORVID_TRY(flag(seq, "serial_claimed_twice", unit));
          unit_insert_->reset();
          unit_insert_->bind_int(1, unit).bind_int(2, as_int(b.item)).bind_text(3, b.serial);
          return unit_insert_->run();
        } else if constexpr (std::is_same_v<T, UnitMoved> || std::is_same_v<T, UnitRemoved>) {
          // UnitRemoved is projected like a move to its location.
          return unit_update(unit_location_, as_int(b.location), false, as_int(b.unit));
        } else if constexpr (std::is_same_v<T, UnitInstalled>) {
          return unit_update(unit_installed_, as_int(b.host), false, as_int(b.unit));
        } else if constexpr (std::is_same_v<T, UnitAssigned>) {
          return unit_update(unit_assignee_, as_int(b.assignee), false, as_int(b.unit));
        } else if constexpr (std::is_same_v<T, UnitUnassigned>) {
          return unit_update(unit_assignee_, 0, true, as_int(b.unit));
        } else if constexpr (std::is_same_v<T, UnitSeen>) {
          unit_seen_->reset();
          unit_seen_->bind_int(1, as_int(b.location)).bind_int(2, hlc).bind_int(3, as_int(b.unit));
          return unit_seen_->run();
        } else {
          // Adding a body type without a branch here stops compilation at this assertion.
          static_assert(std::is_same_v<T, ProcedureLinked>);
          item_sop_->reset();
          item_sop_->bind_int(1, as_int(b.item)).bind_blob(2, b.lineage);
          return item_sop_->run();
        }
      },
      event.body);
  // History is queued only after the projection succeeded, so a failed event leaves no pending
  // entry.
  MORVID_TRY(std::move(applied));
  Id16 subject;
  if (!subject_of(event.body, subject)) return Status::success();
  pending_history_.push_back({as_int(subject), hlc, seq});
  return Status::success();
}

Status Projector::flush_history() {
  // The defaulted <=> compares subject, then hlc, then seq, so inserts run in history key order.
  std::sort(pending_history_.begin(), pending_history_.end());
  for (const HistoryEntry& h : pending_history_) {
    history_->reset();
    history_->bind_int(1, h.subject).bind_int(2, h.hlc).bind_int(3, h.seq);
    MORVID_TRY(history_->run());
  }
  // Cleared after a full pass so the next batch does not enter these entries again.
  pending_history_.clear();
  return Status::success();
}

}  // namespace morvid::core
