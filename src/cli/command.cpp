#include "cli/command.h"

namespace quorva::cli {

Command& Command::add(std::unique_ptr<Command> child) {
  child->parent_ = this;
  children_.push_back(std::move(child));
  return *children_.back();
}

std::string Command::name() const {
  auto end = use.find(' ');
  return use.substr(0, end);
}

std::string Command::path() const {
  if (parent_ == nullptr) return name();
  return parent_->path() + " " + name();
}

Command* Command::find(std::string_view wanted) const {
  for (const auto& child : children_) {
    if (child->name() == wanted) return child.get();
  }
  return nullptr;
}

}  // namespace quorva::cli
