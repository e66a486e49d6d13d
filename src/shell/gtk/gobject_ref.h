#pragma once

#include <glib-object.h>

#include <utility>

namespace kv::shell::gtk {

// Owns one reference of a GObject and drops it when it goes, so that no early return leaks
// one. `adopt` takes over a reference the caller owns (what a *_new function gives); `share`
// adds one of its own.
template <typename T> class GObjectRef {
public:
  GObjectRef() = default;
  static GObjectRef adopt(T* object) { return GObjectRef(object); }
  static GObjectRef share(T* object) {
    if (object) g_object_ref(object);
    return GObjectRef(object);
  }
  GObjectRef(GObjectRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  GObjectRef& operator=(GObjectRef&& other) noexcept {
    if (this != &other) reset(std::exchange(other.object_, nullptr));
    return *this;
  }
  GObjectRef(const GObjectRef&) = delete;
  GObjectRef& operator=(const GObjectRef&) = delete;
  ~GObjectRef() { reset(); }

  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  // Hands the reference to the caller.
  T* release() { return std::exchange(object_, nullptr); }
  void reset(T* object = nullptr) {
    if (object_) g_object_unref(object_);
    object_ = object;
  }

private:
  explicit GObjectRef(T* object) : object_(object) {}
  T* object_ = nullptr;
};

} // namespace kv::shell::gtk
