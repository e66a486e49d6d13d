#include "app/replies.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/json_writer.h"

namespace kv {

std::string section_view_json(const SectionView& view) {
  // Where each scan's points start in the list, so a piece can begin inside any scan.
  std::vector<std::size_t> starts(view.positions.size() + 1, 0);
  for (std::size_t i = 0; i < view.positions.size(); ++i)
    starts[i + 1] = starts[i] + view.scans[i].size();
  return json_list_in_pieces(
      starts.back(), 24, [&view, &starts](ChunkedText& text, std::size_t begin, std::size_t end) {
        std::size_t i =
            static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), begin) - starts.begin()) -
            1;
        std::size_t n = begin;
        for (; n < end; ++i) {
          char position[kMaxJsonFloatChars];
          const std::size_t position_length =
              static_cast<std::size_t>(write_json_float_chars(position, view.positions[i]) - position);
          const SignalView& scan = view.scans[i];
          for (std::size_t k = n - starts[i]; k < scan.size() && n < end; ++k, ++n) {
            char* p = text.room(3 * kMaxJsonFloatChars + 5);
            if (n) *p++ = ',';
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
      });
}

} // namespace kv
