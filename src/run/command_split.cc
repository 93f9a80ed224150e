#include "run/command_split.h"

namespace vukro {
namespace {

/// The argument being gathered: it exists once a character has joined it.
class Gatherer {
 public:
  explicit Gatherer(std::vector<std::string>& out) : out_(out) {}

  void Add(char ch) {
    inHand_ = true;
    if (text_.size() < kMaxArgumentLength) text_ += ch;
  }
  bool inHand() const { return inHand_; }
  /// Ends the argument in hand, if there is one.
  void End() {
    if (!inHand_) return;
    out_.push_back(std::move(text_));
    text_.clear();
    inHand_ = false;
  }
  /// An argument with no character, as a comma alone gives.
  void AddEmpty() { out_.emplace_back(); }

 private:
  std::vector<std::string>& out_;
  std::string text_;
  bool inHand_ = false;
};

std::vector<std::string> SplitDos(std::string_view tail) {
  std::vector<std::string> arguments;
  Gatherer argument(arguments);
  for (char ch : tail) {
    if (static_cast<unsigned char>(ch) <= ' ') {
      argument.End();
    } else {
      argument.Add(ch);
    }
  }
  argument.End();
  return arguments;
}

std::vector<std::string> SplitOs2(std::string_view tail) {
  std::vector<std::string> arguments;
  Gatherer argument(arguments);
  std::size_t i = 0;
  while (i < tail.size()) {
    const char ch = tail[i++];
    if (ch == ' ' || ch == '\t') {
      argument.End();
    } else if (ch == ',') {
      if (argument.inHand()) {
        argument.End();
      } else {
        argument.AddEmpty();
      }
    } else if (ch == '"') {
      // A quoted stretch: up to the closing quote or the end, a doubled
      // quote standing for one.
      while (i < tail.size()) {
        if (tail[i] != '"') {
          argument.Add(tail[i++]);
        } else if (i + 1 < tail.size() && tail[i + 1] == '"') {
          argument.Add('"');
          i += 2;
        } else {
          ++i;
          break;
        }
      }
    } else {
      argument.Add(ch);
    }
  }
  argument.End();
  return arguments;
}

}  // namespace

std::string_view SkipProgramName(std::string_view commandLine) {
  if (commandLine.starts_with('"')) {
    const auto close = commandLine.find('"', 1);
    return close == std::string_view::npos ? std::string_view() : commandLine.substr(close + 1);
  }
  const auto end = commandLine.find_first_of(" \t");
  return end == std::string_view::npos ? std::string_view() : commandLine.substr(end);
}

std::vector<std::string> SplitCommandTail(SplitRule rule, std::string_view tail) {
  return rule == SplitRule::kDos ? SplitDos(tail) : SplitOs2(tail);
}

}  // namespace vukro
