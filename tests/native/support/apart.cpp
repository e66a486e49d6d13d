/*
 * Runs a part of a test in a forked child after making a condition there: a tmpfs in a mount
 * namespace of the child's own, or the loss of the capabilities that override permission bits. The
 * child sends back, through a pipe, first why the condition could not be made (empty when it was)
 * and then the part's fields, each framed as its decimal length, a newline and its bytes. The
 * parent reads until end of file, reaps the child, and rebuilds an `ApartResult` from the frames.
 */
#include "support/apart.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>

namespace kv::test {
namespace {

// Must run right after the failing call, before anything else changes errno.
std::string failed(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

// False when the file could not be opened or the write failed; the flush surfaces a write error
// before the check.
bool write_text(const std::string& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  out.flush();
  return static_cast<bool>(out);
}

// A mount namespace for this process alone: as root where it may; else (an unprivileged
// user, or root in a container without the right to) under a user namespace of its own
// that maps the user to itself.
std::string own_mount_namespace() {
  // `as_is` keeps the first reason, since the calls below overwrite errno.
  if (::unshare(CLONE_NEWNS) != 0) {
    const std::string as_is = failed("a mount namespace");
    const auto uid = ::getuid();
    const auto gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
      return as_is + "; " + failed("a user namespace (unshare)");
    // A process without privilege may write `gid_map` only after `setgroups` is denied; each map
    // line "id id 1" maps exactly one id to itself.
    if (!write_text("/proc/self/setgroups", "deny") ||
        !write_text("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1\n") ||
        !write_text("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1\n"))
      return failed("mapping the user into its namespace");
  }
  // Nothing mounted here may show outside.
  if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return failed("making the mounts private");
  return {};
}

std::string drop_permission_overrides() {
  // Version 3 carries the capability sets in `_LINUX_CAPABILITY_U32S_3` words; pid 0 names the
  // calling thread.
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct caps[_LINUX_CAPABILITY_U32S_3]{};
  if (::syscall(SYS_capget, &header, caps) != 0) return failed("reading the capabilities");
  for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
    // Cleared from the permitted set as well, so the part cannot raise them back.
    caps[CAP_TO_INDEX(cap)].effective &= ~CAP_TO_MASK(cap);
    caps[CAP_TO_INDEX(cap)].permitted &= ~CAP_TO_MASK(cap);
  }
  if (::syscall(SYS_capset, &header, caps) != 0) return failed("dropping the permission overrides");
  return {};
}

// "abc" goes out as "3\nabc", an empty field as "0\n"; a failed write stops sending, and the
// parent then reads what came.
void send(int fd, const std::string& field) {
  const std::string framed = std::to_string(field.size()) + "\n" + field;
  for (std::size_t at = 0; at < framed.size();) {
    const auto n = ::write(fd, framed.data() + at, framed.size() - at);
    if (n <= 0) return;
    at += static_cast<std::size_t>(n);
  }
}

// The child: makes the condition, runs the part, sends "unavailable" and the fields.
[[noreturn]] void child(int fd, const Apart& how, const std::function<ApartResult()>& part) {
  // The part's own output would mix with the parent's report.
  if (const int quiet = ::open("/dev/null", O_WRONLY); quiet >= 0) ::dup2(quiet, STDOUT_FILENO);
  ApartResult result;
  if (!how.disk_size.empty()) {
    result.unavailable = own_mount_namespace();
    const std::string options = "size=" + how.disk_size;
    if (result.unavailable.empty() && ::mount("tmpfs", how.disk.c_str(), "tmpfs", 0, options.c_str()) != 0)
      result.unavailable = failed("mounting a tmpfs");
  }
  if (result.unavailable.empty() && how.bound_by_permissions)
    result.unavailable = drop_permission_overrides();
  if (result.unavailable.empty()) result = part();
  // Sent even when empty, so the parent always finds it as the first field.
  send(fd, result.unavailable);
  for (const auto& field : result.fields)
    send(fd, field);
  ::_exit(0);
}

} // namespace

ApartResult run_apart(const Apart& how, const std::function<ApartResult()>& part) {
  int channel[2];
  if (::pipe(channel) != 0) {
    ADD_FAILURE() << failed("a pipe to the child");
    return {};
  }
  // Nothing left buffered is copied into the child.
  std::cout.flush();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(channel[0]);
    child(channel[1], how, part);
  }
  ::close(channel[1]);
  // Reads to end of file, which comes only once every write end is closed; the parent closes its
  // own first, else this read would never end.
  std::string bytes;
  char buffer[65536];
  for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;)
    bytes.append(buffer, static_cast<std::size_t>(n));
  ::close(channel[0]);
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    ADD_FAILURE() << "the child process did not finish (status " << status << ")";
    return {};
  }
  std::vector<std::string> fields;
  for (std::size_t at = 0; at < bytes.size();) {
    const auto line = bytes.find('\n', at);
    if (line == std::string::npos) break;
    // "3\nabc0\n" yields "abc" and then "".
    const auto size = std::stoul(bytes.substr(at, line - at));
    fields.push_back(bytes.substr(line + 1, size));
    at = line + 1 + size;
  }
  if (fields.empty()) {
    ADD_FAILURE() << "the child process sent nothing";
    return {};
  }
  // The first field was the reason; the rest are the part's own.
  auto result = ApartResult::gave({fields.begin() + 1, fields.end()});
  result.unavailable = fields.front();
  return result;
}

} // namespace kv::test
