/*
 * Keeps listeners by id and delivers each notice as a separate main-thread job. A job carries the
 * id and a copy of the user and looks the listener up again when it runs, so one removed in the
 * meantime is skipped. Jobs hold the list weakly and do nothing once the notifier is gone.
 */
#include "platform/board/AccountStateNotifier.h"

#include <vector>

#include "platform/core/MainThreadQueue.h"

namespace gh {

AccountStateNotifier::AccountStateNotifier() : listeners_(std::make_shared<Listeners>()) {}

int AccountStateNotifier::Add(BoardAccounts::StateListener listener,
                              const std::optional<BoardUser>& user) {
  int id;
  {
    MutexLock lock(listeners_->mutex);
    id = listeners_->nextId++;
    listeners_->byId[id] = std::make_shared<BoardAccounts::StateListener>(std::move(listener));
  }
  Post(id, user);
  return id;
}

void AccountStateNotifier::Remove(int id) {
  MutexLock lock(listeners_->mutex);
  listeners_->byId.erase(id);
}

void AccountStateNotifier::RemoveAll() {
  MutexLock lock(listeners_->mutex);
  listeners_->byId.clear();
}

void AccountStateNotifier::NotifyAll(const std::optional<BoardUser>& user) {
  std::vector<int> ids;
  {
    MutexLock lock(listeners_->mutex);
    for (const auto& [id, listener] : listeners_->byId) ids.push_back(id);
  }
  for (int id : ids) Post(id, user);
}

void AccountStateNotifier::Post(int id, const std::optional<BoardUser>& user) {
  std::weak_ptr<Listeners> weak = listeners_;
  PostToMainThread([weak, id, user] {
    std::shared_ptr<Listeners> listeners = weak.lock();
    if (!listeners) return;
    std::shared_ptr<BoardAccounts::StateListener> listener;
    {
      MutexLock lock(listeners->mutex);
      auto found = listeners->byId.find(id);
      if (found == listeners->byId.end()) return;
      // This copy keeps the function alive if it removes itself, and calling it after the lock
      // ends lets it use Add() or Remove().
      listener = found->second;
    }
    (*listener)(user);
  });
}

}  // namespace gh
