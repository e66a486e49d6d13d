#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kv::shell {

// One file of the built pages: its path under the page folder ("/index.html") and its bytes as
// one brotli stream. Records of identical files point at the same stream.
struct AssetRecord {
  std::string_view path;
  const unsigned char* data;
  std::size_t size;
};

// The embedded page files, sorted by path so that a lookup compares one candidate in full.
// Read-only: any thread may ask at any time; every answer decodes into its own buffer.
class AssetTable {
public:
  AssetTable() = default;
  explicit AssetTable(std::span<const AssetRecord> sorted_records) : records_(sorted_records) {}

  // The decoded bytes of the file at exactly `path` (case-sensitive), or nothing.
  std::optional<std::string> get(std::string_view path) const;
  // Every record, still compressed, in table order.
  std::span<const AssetRecord> list() const { return records_; }

private:
  std::span<const AssetRecord> records_;
};

// Decodes one whole brotli stream; nothing when it is damaged or has bytes after its end.
std::optional<std::string> brotli_decode(const unsigned char* data, std::size_t size, std::size_t reserve);

// What the custom scheme answers for one request.
struct ServedAsset {
  std::string body;
  std::string mime_type;
  std::string path; // the record that answered
};

// The candidate record paths for the path of a requested address, in the order they are tried:
// the path, with ".html", with "/index.html", then "/index.html".
std::vector<std::string> serve_candidates(std::string_view url_path);

// Answers a request of the application's own scheme by the serving rule; nothing when every
// candidate misses.
std::optional<ServedAsset> serve(const AssetTable& table, std::string_view url_path);

// The content type of a served file, from its name and, for unknown names, its first bytes.
std::string mime_type_for(std::string_view path, std::string_view body);

} // namespace kv::shell
