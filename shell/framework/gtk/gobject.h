// Owning wrappers for GLib objects, so no call site unrefs or frees by hand.
#pragma once

#include <glib-object.h>

#include <memory>
#include <utility>

namespace halvi::framework::gtk {

// Holds one reference to a GObject. Copy and move are deleted: an owner keeps its object for life.
template <class T>
class GObjectRef {
 public:
  GObjectRef() = default;
  // Takes over a reference the caller owns (a constructor's "transfer full" result).
  explicit GObjectRef(T* adopted) : object_(adopted) {}
  ~GObjectRef() { reset(nullptr); }
  GObjectRef(const GObjectRef&) = delete;
  GObjectRef& operator=(const GObjectRef&) = delete;

  // Floating references (widgets) are sunk, so the wrapper always owns exactly one.
  void take(T* object) { reset(object != nullptr ? static_cast<T*>(g_object_ref_sink(object)) : nullptr); }
  // Takes over a reference the caller owns, dropping the one held before.
  void reset(T* adopted) {
    if (object_ != nullptr) g_object_unref(object_);
    object_ = adopted;
  }
  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  T* object_ = nullptr;
};

struct GFreeDeleter {
  void operator()(void* memory) const { g_free(memory); }
};
// A string GLib allocated for us.
using GCharPtr = std::unique_ptr<char, GFreeDeleter>;

// Owns a GLib value that has its own free function (boxed types, lists, errors).
template <class T, auto Free>
struct GFreeWith {
  void operator()(T* value) const { Free(value); }
};
template <class T, auto Free>
using GOwned = std::unique_ptr<T, GFreeWith<T, Free>>;

using GVariantPtr = GOwned<GVariant, g_variant_unref>;
using GBytesPtr = GOwned<GBytes, g_bytes_unref>;
using GErrorPtr = GOwned<GError, g_error_free>;
using GListPtr = GOwned<GList, g_list_free>;  // the list's cells only, not what they point at

// Lists whose cells each hold a reference to a GObject: the objects are unreffed with the cells.
inline void free_object_list(GList* list) { g_list_free_full(list, g_object_unref); }
inline void free_object_slist(GSList* list) { g_slist_free_full(list, g_object_unref); }
using GObjectListPtr = GOwned<GList, free_object_list>;
using GObjectSListPtr = GOwned<GSList, free_object_slist>;

// The GError a call may set through `out()`, freed with its owner.
class GErrorSlot {
 public:
  GErrorSlot() = default;
  ~GErrorSlot() { g_clear_error(&error_); }
  GErrorSlot(const GErrorSlot&) = delete;
  GErrorSlot& operator=(const GErrorSlot&) = delete;

  GError** out() {
    g_clear_error(&error_);
    return &error_;
  }
  const GError* get() const { return error_; }

 private:
  GError* error_ = nullptr;
};

// A signal handler disconnected when its owner goes away (before the instance it is connected to).
class SignalConnection {
 public:
  SignalConnection() = default;
  ~SignalConnection() { disconnect(); }
  SignalConnection(const SignalConnection&) = delete;
  SignalConnection& operator=(const SignalConnection&) = delete;

  void connect(gpointer instance, const char* signal, GCallback callback, gpointer data) {
    disconnect();
    instance_ = instance;
    id_ = g_signal_connect(instance, signal, callback, data);
  }
  void disconnect() {
    if (instance_ != nullptr && id_ != 0 && g_signal_handler_is_connected(instance_, id_)) {
      g_signal_handler_disconnect(instance_, id_);
    }
    instance_ = nullptr;
    id_ = 0;
  }

 private:
  gpointer instance_ = nullptr;
  gulong id_ = 0;
};

}  // namespace halvi::framework::gtk
