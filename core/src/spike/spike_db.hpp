// The benchmark's database: its creation batch, connection set-up and page-cache setting.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "morvid/core/fallible.hpp"
#include "sqlite_db.hpp"

namespace morvid::core::spike_db {

// The creation batch: pragmas, the sealed log and the projection tables.
extern const char* const kCreate;
// Projection tables in the order a rebuild clears them.
inline constexpr const char* kProjectionTables[] = {"models", "items",   "item_sops", "units",
                                                    "stock",  "history", "flags"};

// "PRAGMA cache_size=-<kib>;" for a cache setting, or an empty text for none.
std::string cache_pragma(std::optional<std::int64_t> cache_kib);

// Opens the database at `path` and runs the creation batch and the cache pragma.
Fallible<std::unique_ptr<sql::Connection>> create(const std::string& path,
                                                  std::optional<std::int64_t> cache_kib);

// Opens an existing database as a cold start does: synchronous=NORMAL, the default cache, then
// the cache pragma.
Fallible<std::unique_ptr<sql::Connection>> reopen(const std::string& path,
                                                  std::optional<std::int64_t> cache_kib);

}  // namespace morvid::core::spike_db
