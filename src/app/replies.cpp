#include "app/replies.h"

#include <cstring>

#include "base/json_writer.h"

namespace kv {

std::string section_view_json(const SectionView& view) {
  ChunkedText text(view.size() * 24 + 2);
  char* p = text.room(1);
  *p++ = '[';
  text.advance(p);
  bool first = true;
  for (std::size_t i = 0; i < view.positions.size(); ++i) {
    char position[kMaxJsonFloatChars];
    const std::size_t position_length =
        static_cast<std::size_t>(write_json_float_chars(position, view.positions[i]) - position);
    const SignalView& scan = view.scans[i];
    for (std::size_t k = 0; k < scan.size(); ++k) {
      p = text.room(3 * kMaxJsonFloatChars + 5);
      if (!first) *p++ = ',';
      first = false;
      *p++ = '[';
      std::memcpy(p, position, position_length);
      p += position_length;
      *p++ = ',';
      p = write_json_float_chars(p, static_cast<float>(k));
      *p++ = ',';
      p = write_json_float_chars(p, scan[k]);
      *p++ = ']';
      text.advance(p);
    }
  }
  p = text.room(1);
  *p++ = ']';
  text.advance(p);
  return text.take();
}

} // namespace kv
