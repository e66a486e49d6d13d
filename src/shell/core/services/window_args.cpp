/*
 * Parses window sides from call arguments and bounds them, and renders the Desktop's window labels
 * as a JSON array.
 */
#include "shell/core/services/window_args.h"

#include <cmath>

namespace kv::shell {

Result<int> window_side(const nlohmann::json& args, const char* key, int fallback) {
  const auto it = args.find(key);
  if (it == args.end()) return fallback;
  double side = 0;
  // Out-of-range integers become -1 before conversion, so 0, a negative value or a huge one fails
  // like a non-number; a float must be whole, so 2e3 gives 2000 and 800.5 fails.
  if (it->is_number_unsigned())
    side = it->get<std::uint64_t>() > std::uint64_t(max_window_side) ? -1 : double(it->get<std::uint64_t>());
  else if (it->is_number_integer())
    side = it->get<std::int64_t>() < 1 ? -1 : double(it->get<std::int64_t>());
  else if (it->is_number_float())
    side = it->get<double>();
  else
    side = -1;
  if (!(side >= 1 && side <= max_window_side && side == std::floor(side))) {
    // Numbers are quoted as given and other kinds by type name, so a text width reads "invalid
    // window width string: ...".
    const std::string given = it->is_number() ? it->dump() : std::string(it->type_name());
    return Failure{std::string("invalid window ") + key + " " + given +
                   ": a window side is a whole number of pixels from 1 to " +
                   std::to_string(max_window_side)};
  }
  return static_cast<int>(side);
}

std::string labels_json(Desktop& desktop) {
  return nlohmann::json(desktop.window_labels_impl()).dump();
}

} // namespace kv::shell
