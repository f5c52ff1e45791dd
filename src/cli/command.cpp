#include "cli/command.h"

namespace quorva::cli {

Command& Command::add(std::unique_ptr<Command> child) {
  fillNow();  // the later ones keep their place after those already promised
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

void Command::fillNow() const {
  if (!fill_) return;
  auto fill = std::move(fill_);
  fill_ = nullptr;
  // Filling only adds children: what a caller sees is the same tree, built now.
  fill(const_cast<Command&>(*this));
}

Command* Command::find(std::string_view wanted) const {
  for (const auto& child : children()) {
    if (child->name() == wanted) return child.get();
  }
  return nullptr;
}

}  // namespace quorva::cli
