#pragma once
// A child's output taken apart into lines as it arrives, without ever holding more of a line
// than is kept of it, and the error-stream lines on their way to the page.

#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kv::shell {

// As much of one line as a log line keeps.
constexpr std::size_t child_line_bytes = 64 * 1024;

// Splits a stream into lines at "\n" (a "\r" before it is dropped). A longer line keeps its
// first `limit` bytes, cut at a character, and ends with " [cut: <n> bytes in all]".
class LineCutter {
public:
  explicit LineCutter(std::size_t limit = child_line_bytes) : limit_(limit) {}
  // Takes the next piece of the stream; hands on each line it completes.
  void feed(std::string_view chunk, const std::function<void(std::string)>& line);
  // The stream has ended: an unfinished last line is handed on.
  void finish(const std::function<void(std::string)>& line);

private:
  void end_line(const std::function<void(std::string)>& line);

  std::size_t limit_;
  std::string kept_;
  std::size_t length_ = 0; // of the whole line so far
  bool pending_ = false;   // some of a line has arrived
};

// The error-stream lines of a child not yet sent to its page: the last `keep` of them, and how
// many were left out before those since the last send.
class ErrorTail {
public:
  explicit ErrorTail(std::size_t keep = 50) : keep_(keep) {}
  void add(std::string line);
  bool empty() const { return lines_.empty() && skipped_ == 0; }
  struct Taken {
    std::vector<std::string> lines;
    std::size_t skipped = 0;
  };
  // Gives what is held and starts again.
  Taken take();

private:
  std::size_t keep_;
  std::deque<std::string> lines_;
  std::size_t skipped_ = 0;
};

} // namespace kv::shell
