/*
 * Collects an order, bounds and a limit in copies of the query and sends them to the database in
 * ReadOnce. A step that finds a mistake does not fail at once: WithError stores the message, later
 * steps carry it along, and ReadOnce returns it as a failed task. Steps may come in any order,
 * because the need for an order-by child alongside bounds is tested only at the read.
 */
#include "platform/board/BoardQuery.h"

#include <cmath>

namespace gh {

BoardQuery::BoardQuery(std::shared_ptr<BoardDatabase> database, BoardPath path,
                       QueryOptions options, std::string error)
    : database_(std::move(database)),
      path_(std::move(path)),
      options_(std::move(options)),
      error_(std::move(error)) {}

BoardQuery BoardQuery::WithError(std::string error) const {
  BoardQuery query = *this;
  // Keeps the first mistake, so a later one cannot hide it.
  if (query.error_.empty()) query.error_ = std::move(error);
  return query;
}

BoardQuery BoardQuery::OrderByChild(std::string child) const {
  if (!options_.orderByChild.empty()) return WithError("A query can have only one order.");
  // Both "" and "/" parse to the root, which names no child, so they are refused here too.
  if (Result<BoardPath> checked = BoardPath::Parse(child); !checked || checked->IsRoot()) {
    return WithError(checked ? "The order-by child cannot be empty." : checked.message());
  }
  BoardQuery query = *this;
  query.options_.orderByChild = std::move(child);
  return query;
}

BoardQuery BoardQuery::First(size_t count) const {
  if (options_.limit != 0) return WithError("A query can have only one limit.");
  // Zero is how options_ says "no limit", so a count of 0 would otherwise read without one.
  if (count == 0) return WithError("A query limit must be at least 1.");
  BoardQuery query = *this;
  query.options_.limit = count;
  query.options_.limitFrom = QueryOptions::LimitFrom::First;
  return query;
}

BoardQuery BoardQuery::Last(size_t count) const {
  // Relies on First for the checks; if they fail, the changed limitFrom goes unused, as ReadOnce
  // stops at the error.
  BoardQuery query = First(count);
  query.options_.limitFrom = QueryOptions::LimitFrom::Last;
  return query;
}

BoardQuery BoardQuery::WithBound(bool start, TreeValue value) const {
  const std::optional<TreeValue>& bound = start ? options_.startAt : options_.endAt;
  if (bound)
    return WithError(start ? "A query can have only one start-at."
                           : "A query can have only one end-at.");
  BoardQuery query = *this;
  (start ? query.options_.startAt : query.options_.endAt) = std::move(value);
  return query;
}

BoardQuery BoardQuery::StartAt(double value) const {
  if (!std::isfinite(value)) return WithError("Query bounds must be finite numbers.");
  return WithBound(true, TreeValue::Real(value));
}

BoardQuery BoardQuery::EndAt(double value) const {
  if (!std::isfinite(value)) return WithError("Query bounds must be finite numbers.");
  return WithBound(false, TreeValue::Real(value));
}

BoardQuery BoardQuery::StartAt(std::string value) const {
  return WithBound(true, TreeValue::String(std::move(value)));
}

BoardQuery BoardQuery::EndAt(std::string value) const {
  return WithBound(false, TreeValue::String(std::move(value)));
}

// The key narrows only ties: with children a and b at 5 and c at 7, StartAt(5, "b") keeps b and c.
BoardQuery BoardQuery::StartAt(double value, std::string key) const {
  if (Status valid = BoardPath::CheckKey(key); !valid) return WithError(valid.message());
  BoardQuery query = StartAt(value);
  query.options_.startAtKey = std::move(key);
  return query;
}

BoardQuery BoardQuery::EndAt(double value, std::string key) const {
  if (Status valid = BoardPath::CheckKey(key); !valid) return WithError(valid.message());
  BoardQuery query = EndAt(value);
  query.options_.endAtKey = std::move(key);
  return query;
}

Task<BoardSnapshot> BoardQuery::ReadOnce() const {
  if (!error_.empty()) return Task<BoardSnapshot>::Failed(error_);
  if ((options_.startAt || options_.endAt) && options_.orderByChild.empty()) {
    return Task<BoardSnapshot>::Failed("Start-at and end-at need an order-by child.");
  }
  return database_->Read(path_, options_);
}

// Passes on the path alone, so order, bounds and limit play no part here; a query with an error
// does nothing.
void BoardQuery::KeepInSync(bool on) const {
  if (error_.empty()) database_->KeepInSync(path_, on);
}

}  // namespace gh
