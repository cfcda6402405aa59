// BoardQuery: an ordered, bounded read of a node's children (QueryOptions), built step by step
// from a BoardNode. Cheap to copy; each step returns a new query; any thread.
// A query built with a mistake (bounds without an order, a second order, a zero limit) fails
// its read with a message saying what is wrong.
#pragma once

#include <memory>
#include <string>

#include "platform/board/BoardDatabase.h"

namespace gh {

class BoardQuery {
 public:
  BoardQuery(std::shared_ptr<BoardDatabase> database, BoardPath path, QueryOptions options,
             std::string error);

  BoardQuery OrderByChild(std::string child) const;
  BoardQuery First(size_t count) const;
  BoardQuery Last(size_t count) const;
  BoardQuery StartAt(double value) const;
  BoardQuery EndAt(double value) const;
  BoardQuery StartAt(std::string value) const;
  BoardQuery EndAt(std::string value) const;
  // Bounds with a key that breaks ties among children of equal value (see QueryOptions).
  BoardQuery StartAt(double value, std::string key) const;
  BoardQuery EndAt(double value, std::string key) const;

  Task<BoardSnapshot> ReadOnce() const;
  void KeepInSync(bool on) const;

  const QueryOptions& options() const { return options_; }

 private:
  BoardQuery WithError(std::string error) const;
  BoardQuery WithBound(bool start, TreeValue value) const;

  std::shared_ptr<BoardDatabase> database_;
  BoardPath path_;
  QueryOptions options_;
  std::string error_;
};

}  // namespace gh
