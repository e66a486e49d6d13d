#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kv::test {

// A part of a test that runs in a child process of its own, for a condition that must reach
// neither the test process nor the machine: a small tmpfs mounted for the child only (in a
// mount namespace of its own, with a user namespace of its own where the user may not mount),
// or permission bits that stop the superuser as they stop anyone.
struct Apart {
  std::string disk_size; // "128k": a tmpfs of that size is mounted on `disk`; none when empty
  std::filesystem::path disk;
  bool bound_by_permissions = false; // the superuser's overrides of permission bits dropped

  static Apart small_disk(std::string size) {
    Apart how;
    how.disk_size = std::move(size);
    return how;
  }
  static Apart permissions_bind_root() {
    Apart how;
    how.bound_by_permissions = true;
    return how;
  }
};

// What the child's part came to: `fields` as the part gave them, or why the condition could
// not be made on this machine (`unavailable`, for the test to skip with). A child that did not
// finish fails the test.
struct ApartResult {
  std::string unavailable;
  std::vector<std::string> fields;

  static ApartResult gave(std::vector<std::string> fields) {
    ApartResult result;
    result.fields = std::move(fields);
    return result;
  }
  static ApartResult cannot(std::string why) {
    ApartResult result;
    result.unavailable = std::move(why);
    return result;
  }
};

ApartResult run_apart(const Apart& how, const std::function<ApartResult()>& part);

} // namespace kv::test
