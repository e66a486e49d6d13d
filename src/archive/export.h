#pragma once

#include <optional>
#include <string>
#include <vector>

#include "results/results_store.h"

namespace kv::archive {

// Packs the roots (files, and folders with everything below them) into a new project archive
// at `destination_file`, file entries bzip2-compressed. Holds the store's lock throughout and
// writes one "adding file ..." line per file to standard output. Returns the error text of
// the first failure; the archive written up to then stays on disk, complete.
std::optional<std::string> export_bzip2(ResultsStore& store, const std::vector<std::string>& roots,
                                        const std::string& destination_file);

} // namespace kv::archive
