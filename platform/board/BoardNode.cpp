/*
 * Turns calls on one node into writes and queries for the shared database. The setters go through
 * Write, which fills in the node's path, while reads and queries start from AsQuery. A failed
 * Child step leaves its message in error_, and that message travels through further steps until a
 * read or write fails with it.
 */
#include "platform/board/BoardNode.h"

#include <cmath>

namespace gh {

BoardNode::BoardNode(std::shared_ptr<BoardDatabase> database, BoardPath path)
    : database_(std::move(database)), path_(std::move(path)) {}

BoardNode::BoardNode(std::shared_ptr<BoardDatabase> database, std::string error)
    : database_(std::move(database)), error_(std::move(error)) {}

std::string BoardNode::Key() const {
  return std::string(path_.LastKey());
}

std::string BoardNode::Path() const {
  return path_.ToString();
}

BoardNode BoardNode::Child(std::string_view relative) const {
  if (!IsValid()) return *this;
  Result<BoardPath> child = path_.Child(relative);
  if (!child) return BoardNode(database_, child.message());
  return BoardNode(database_, std::move(child).value());
}

BoardNode BoardNode::NewChild() const {
  if (!IsValid()) return *this;
  return Child(database_->MakeChildKey());
}

Task<Done> BoardNode::Write(BoardWrite write) const {
  if (!IsValid()) return Task<Done>::Failed(error_);
  // The setters pass {} as the path, which is the root; replacing it here keeps the change at this
  // node.
  write.path = path_;
  return database_->Write(std::move(write));
}

Task<Done> BoardNode::SetText(std::string text) const {
  return Write(BoardWrite::Set({}, TreeValue::String(std::move(text))));
}

Task<Done> BoardNode::SetFlag(bool flag) const {
  return Write(BoardWrite::Set({}, TreeValue::Bool(flag)));
}

Task<Done> BoardNode::SetNumber(double number) const {
  if (!std::isfinite(number)) return Task<Done>::Failed("Numbers must be finite.");
  double whole;
  // Whole numbers below 9.0e15 in size are exact in a double (the limit lies under 2^53), so the
  // cast loses nothing: 3.0 is stored as Integer 3, while 2.5 and 1e16 stay Real.
  if (std::modf(number, &whole) == 0.0 && std::fabs(whole) < 9.0e15) {
    return Write(BoardWrite::Set({}, TreeValue::Integer(static_cast<int64_t>(whole))));
  }
  return Write(BoardWrite::Set({}, TreeValue::Real(number)));
}

Task<Done> BoardNode::SetJson(std::string json) const {
  return Write(BoardWrite::SetJson({}, std::move(json)));
}

Task<Done> BoardNode::Remove() const {
  return Write(BoardWrite::Remove({}));
}

Task<BoardSnapshot> BoardNode::ReadOnce() const {
  return AsQuery().ReadOnce();
}

void BoardNode::KeepInSync(bool on) const {
  if (IsValid()) database_->KeepInSync(path_, on);
}

// Hands error_ on, so a query from an invalid node fails its read instead of reaching the
// database.
BoardQuery BoardNode::AsQuery() const {
  return BoardQuery(database_, path_, {}, error_);
}

BoardQuery BoardNode::OrderByChild(std::string child) const {
  return AsQuery().OrderByChild(std::move(child));
}

BoardQuery BoardNode::First(size_t count) const {
  return AsQuery().First(count);
}

BoardQuery BoardNode::Last(size_t count) const {
  return AsQuery().Last(count);
}

}  // namespace gh
