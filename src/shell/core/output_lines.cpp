#include "shell/core/output_lines.h"

namespace kv::shell {

namespace {

// The longest start of `text` of at most `limit` bytes that does not split a UTF-8 character.
std::size_t character_cut(const std::string& text, std::size_t limit) {
  if (text.size() <= limit) return text.size();
  std::size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
    --cut;
  return cut;
}

} // namespace

void LineCutter::feed(std::string_view chunk, const std::function<void(std::string)>& line) {
  while (!chunk.empty()) {
    const std::size_t end = chunk.find('\n');
    const std::string_view piece = chunk.substr(0, end);
    length_ += piece.size();
    pending_ = true;
    // One byte past the limit is kept, so that the cut can tell where a character starts.
    if (kept_.size() <= limit_) kept_.append(piece.substr(0, limit_ + 1 - kept_.size()));
    if (end == std::string_view::npos) return;
    end_line(line);
    chunk.remove_prefix(end + 1);
  }
}

void LineCutter::finish(const std::function<void(std::string)>& line) {
  if (pending_) end_line(line);
}

void LineCutter::end_line(const std::function<void(std::string)>& line) {
  std::size_t length = length_;
  if (length <= limit_ && !kept_.empty() && kept_.back() == '\r') {
    kept_.pop_back();
    --length;
  }
  std::string text = std::move(kept_);
  if (length > limit_) {
    text.resize(character_cut(text, limit_));
    text += " [cut: " + std::to_string(length) + " bytes in all]";
  }
  kept_.clear();
  length_ = 0;
  pending_ = false;
  line(std::move(text));
}

void ErrorTail::add(std::string line) {
  lines_.push_back(std::move(line));
  if (lines_.size() > keep_) {
    lines_.pop_front();
    ++skipped_;
  }
}

ErrorTail::Taken ErrorTail::take() {
  Taken taken{{std::make_move_iterator(lines_.begin()), std::make_move_iterator(lines_.end())}, skipped_};
  lines_.clear();
  skipped_ = 0;
  return taken;
}

} // namespace kv::shell
