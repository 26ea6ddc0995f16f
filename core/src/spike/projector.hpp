// Applies events to the plaintext projections (models, items, item_sops, units, stock, history,
// flags). Every statement comes from the connection's statement cache, looked up once when the
// projector is made.
#pragma once

#include <cstdint>
#include <vector>

#include "morvid/core/envelope.hpp"
#include "morvid/core/fallible.hpp"
#include "sqlite_db.hpp"

namespace morvid::core {

class Projector {
 public:
  // Prepares (or takes from the cache) every statement the projections need.
  static Fallible<Projector> make(sql::Connection& db);

  // Applies one event whose row in events is `seq`. Its history entry is held back until
  // flush_history(); nothing reads the history while events are applied.
  Status apply(const Envelope& event, std::int64_t seq);

  // Enters the held-back history entries in key order, so that each page of the history index
  // is visited once per batch instead of once per event. Call before committing.
  Status flush_history();

 private:
  Projector() = default;
  Status stock_upsert(std::int64_t item, std::int64_t location, std::int64_t qty,
                      std::int64_t* resulting);
  Status flag(std::int64_t seq, const char* kind, std::int64_t subject);
  Status unit_update(sql::Statement* st, std::int64_t value, bool value_null, std::int64_t unit);

  sql::Statement* model_ = nullptr;
  sql::Statement* item_ = nullptr;
  sql::Statement* stock_ = nullptr;
  sql::Statement* flag_ = nullptr;
  sql::Statement* serial_owner_ = nullptr;
  sql::Statement* unit_insert_ = nullptr;
  sql::Statement* unit_location_ = nullptr;
  sql::Statement* unit_installed_ = nullptr;
  sql::Statement* unit_assignee_ = nullptr;
  sql::Statement* unit_seen_ = nullptr;
  sql::Statement* item_sop_ = nullptr;
  sql::Statement* history_ = nullptr;

  struct HistoryEntry {
    std::int64_t subject, hlc, seq;
    auto operator<=>(const HistoryEntry&) const = default;
  };
  std::vector<HistoryEntry> pending_history_;
};

}  // namespace morvid::core
