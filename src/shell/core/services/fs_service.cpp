// The "fs" service: files and folders within the scopes, each operation run on a worker.

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <utility>

#include "base/json_writer.h"
#include "base/native_path.h"
#include "base/regular_file.h"
#include "base/text.h"
#include "base/trees.h"
#include "shell/core/capability.h"
#include "shell/core/services/service.h"
#include "shell/core/services/services.h"

namespace kv::shell {

namespace {

// Whether a file read as text is one: UTF-8 without NUL characters, since a NUL ends a text
// for the pages as for C.
bool is_text_file(std::string_view bytes) {
  return bytes.find('\0') == std::string_view::npos && is_utf8(bytes);
}

struct FileRequest {
  std::string path;     // as the page gave it
  std::string native;   // as the platform takes it
  std::string contents; // write_text_file
  bool recursive = false;
  std::string within;     // mkdir, remove: the native folder that every name on the way lies in
  std::uint64_t tail = 0; // read_text_file: only the last whole lines within this many bytes
};

// The most bytes a page may ask for at the end of a file: enough for the last lines of a
// progress file, however long the file has grown.
constexpr std::uint64_t max_tail_bytes = 1024 * 1024;

using FileOperation = Result<std::string> (*)(Desktop&, const FileRequest&);

Result<std::string> null_or_failure(const Result<>& result) {
  if (!result.ok()) return Failure{result.error()};
  return std::string("null");
}

// The file service's operations; each runs on a worker and gives its JSON answer.
constexpr std::array<std::pair<std::string_view, FileOperation>, 7> file_operations{{
    {"exists",
     [](Desktop& d, const FileRequest& r) -> Result<std::string> {
       return std::string(d.exists_impl(r.native) ? "true" : "false");
     }},
    {"mkdir",
     [](Desktop& d, const FileRequest& r) {
       if (!r.within.empty()) return null_or_failure(make_folder_within(r.within, r.native, r.recursive));
       return null_or_failure(d.make_folder_impl(r.native, r.recursive));
     }},
    {"read_dir",
     [](Desktop& d, const FileRequest& r) -> Result<std::string> {
       auto entries = d.read_folder_impl(r.native);
       if (!entries.ok()) return Failure{entries.error()};
       nlohmann::json list = nlohmann::json::array();
       for (const auto& e : entries.value())
         list.push_back({{"name", e.name},
                         {"isDirectory", e.is_folder},
                         {"isFile", e.is_file},
                         {"isSymlink", e.is_link}});
       return list.dump();
     }},
    {"read_file",
     [](Desktop& d, const FileRequest& r) -> Result<std::string> {
       auto data = d.read_file_impl(r.native);
       if (!data.ok()) return Failure{data.error()};
       // The list of the bytes' values, as the pages take it; never a parsed value per byte.
       return json_byte_list(data.value());
     }},
    {"read_text_file",
     [](Desktop& d, const FileRequest& r) -> Result<std::string> {
       auto data = r.tail ? read_regular_tail_lines(r.native, r.tail) : d.read_file_impl(r.native);
       if (!data.ok() && r.tail) return Failure{"cannot read " + r.path + ": " + data.error()};
       if (!data.ok()) return Failure{data.error()};
       if (!is_text_file(data.value())) return Failure{"the file is not valid UTF-8 text: " + r.path};
       return json_text(data.value());
     }},
    {"remove",
     [](Desktop& d, const FileRequest& r) {
       if (!r.within.empty()) return null_or_failure(remove_within(r.within, r.native, r.recursive));
       return null_or_failure(d.remove_impl(r.native, r.recursive));
     }},
    {"write_text_file",
     [](Desktop& d, const FileRequest& r) {
       return null_or_failure(d.write_file_impl(r.native, r.contents));
     }},
}};

class FsService final : public DesktopService {
public:
  explicit FsService(Desktop& desktop) : DesktopService("fs", desktop) {}
  bool handle(PluginCall& call) override {
    const auto& op = call.operation;
    const auto row = std::find_if(file_operations.begin(), file_operations.end(),
                                  [&](const auto& r) { return r.first == op; });
    if (row == file_operations.end()) return false;
    auto path = text_arg(call.args, "path");
    if (!path) return call.responder.reject("path missing"), true;
    const auto& cap = app_->context().capability;
    auto allowed = check_path(cap.fs, *path);
    if (allowed.ok() && op == "remove") allowed = check_path(cap.fs_remove, *path);
    if (!allowed.ok()) return call.responder.reject(allowed.error()), true;
    FileRequest request{*path, native_path(*path), {}, false};
    if (op == "write_text_file") {
      auto contents = text_arg(call.args, "contents");
      if (!contents) return call.responder.reject("contents missing"), true;
      request.contents = std::move(*contents);
    }
    request.recursive = call.args.value("recursive", false);
    // A folder the program makes and removes for itself (a run's) is reached through real
    // folders only: a link planted on the way is refused, never followed.
    if ((op == "mkdir" || op == "remove") && call.args.contains("within")) {
      auto within = text_arg(call.args, "within");
      if (!within) return call.responder.reject("within must be a path"), true;
      if (auto inside = check_path(cap.fs, *within); !inside.ok())
        return call.responder.reject(inside.error()), true;
      request.within = native_path(*within);
    }
    if (op == "read_text_file" && call.args.contains("tail")) {
      const auto& tail = call.args["tail"];
      if (!tail.is_number_unsigned() || tail.get<std::uint64_t>() == 0 ||
          tail.get<std::uint64_t>() > max_tail_bytes)
        return call.responder.reject("tail must be a whole number of bytes from 1 to " +
                                     std::to_string(max_tail_bytes)),
               true;
      request.tail = tail.get<std::uint64_t>();
    }
    desktop_.run_in_worker_impl(
        [&desktop = desktop_, operation = row->second, request = std::move(request)] {
          return operation(desktop, request);
        },
        [responder = std::make_shared<Responder>(std::move(call.responder))](Result<std::string> answer) {
          if (answer.ok())
            responder->resolve(std::move(answer.value()));
          else
            responder->reject(answer.error());
        });
    return true;
  }
};

} // namespace

std::unique_ptr<Plugin> make_fs_service(Desktop& desktop) {
  return std::make_unique<FsService>(desktop);
}

} // namespace kv::shell
