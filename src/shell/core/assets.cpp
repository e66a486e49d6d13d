/*
 * Serves the embedded page files. A request path becomes an ordered list of candidate record
 * paths. Each candidate is looked up by binary search in the path-sorted table, and the first hit
 * is decoded from its brotli stream into a fresh string. It is then answered with a content type
 * taken from its name or, failing that, from its first bytes.
 */
#include "shell/core/assets.h"

#include <algorithm>
#include <brotli/decode.h>
#include <memory>

namespace kv::shell {

// Decodes in 64 KiB chunks, each appended to `out`, so `reserve` only sizes the first allocation;
// `get` passes the compressed size as that hint.
std::optional<std::string> brotli_decode(const unsigned char* data, std::size_t size, std::size_t reserve) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!state) return std::nullopt;
  std::string out;
  out.reserve(reserve);
  const std::uint8_t* next_in = data;
  std::size_t avail_in = size;
  unsigned char chunk[1 << 16];
  for (;;) {
    std::uint8_t* next_out = chunk;
    std::size_t avail_out = sizeof chunk;
    const auto result =
        BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(chunk), sizeof chunk - avail_out);
    if (result == BROTLI_DECODER_RESULT_SUCCESS) break;
    // A full chunk with more output pending loops to drain it. Needing more input counts as
    // failure, because the whole stream was already supplied.
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
    return std::nullopt; // an error, or a stream that ends too early
  }
  // A stream is consumed exactly: trailing bytes mean the record is not what was stored.
  if (avail_in != 0) return std::nullopt;
  return out;
}

std::optional<std::string> AssetTable::get(std::string_view path) const {
  // The binary search holds only if the records are sorted by path in plain byte order, as
  // `string_view` compares them.
  const auto it = std::lower_bound(records_.begin(), records_.end(), path,
                                   [](const AssetRecord& r, std::string_view p) { return r.path < p; });
  if (it == records_.end() || it->path != path) return std::nullopt;
  return brotli_decode(it->data, it->size, it->size);
}

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent escapes decode to their bytes; a malformed escape stays as written.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both hex digits must exist: "%41" at i=0 has 0+2<3 and decodes to "A", while a trailing "%4"
    // is copied as written.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

} // namespace

std::vector<std::string> serve_candidates(std::string_view url_path) {
  // Query and fragment are not part of the file's name.
  if (const auto cut = url_path.find_first_of("?#"); cut != std::string_view::npos)
    url_path = url_path.substr(0, cut);
  // The query is cut before decoding, so an encoded "%3F" stays part of the name; only one
  // trailing slash is removed.
  if (!url_path.empty() && url_path.back() == '/') url_path.remove_suffix(1);
  std::string path = percent_decode(url_path);
  // "/docs/" gives "docs", tried as "/docs", "/docs.html", "/docs/index.html", "/index.html"; an
  // empty path tries "/index.html" twice.
  if (!path.empty() && path.front() == '/') path.erase(0, 1);
  if (path.empty()) path = "index.html";
  return {"/" + path, "/" + path + ".html", "/" + path + "/index.html", "/index.html"};
}

std::optional<ServedAsset> serve(const AssetTable& table, std::string_view url_path) {
  for (auto& candidate : serve_candidates(url_path)) {
    if (auto body = table.get(candidate)) {
      ServedAsset served;
      // The type comes from the candidate that answered, so "/docs" served as "/docs.html" is
      // text/html.
      served.mime_type = mime_type_for(candidate, *body);
      served.body = std::move(*body);
      served.path = std::move(candidate);
      return served;
    }
  }
  return std::nullopt;
}

std::string mime_type_for(std::string_view path, std::string_view body) {
  struct Kind {
    std::string_view suffix, type;
  };
  static constexpr Kind kinds[] = {
      {".html", "text/html"},    {".js", "text/javascript"},    {".mjs", "text/javascript"},
      {".css", "text/css"},      {".json", "application/json"}, {".png", "image/png"},
      {".svg", "image/svg+xml"}, {".ico", "image/x-icon"},      {".txt", "text/plain"},
      {".woff2", "font/woff2"},  {".wasm", "application/wasm"},
  };
  // Suffixes match case-sensitively, first match in table order. Sniffing runs only for names with
  // none of these suffixes.
  for (const auto& kind : kinds)
    if (ends_with(path, kind.suffix)) return std::string(kind.type);
  if (body.starts_with("\x89PNG")) return "image/png";
  if (body.starts_with("<!doctype html") || body.starts_with("<!DOCTYPE html")) return "text/html";
  return "application/octet-stream";
}

} // namespace kv::shell
