// Resources a page holds by number (open files of the file-system plugin), closed with
// `plugin:resources|close`. One table for the process; safe from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace halvi::framework {

class Resource {
 public:
  virtual ~Resource() = default;
};

class ResourceTable {
 public:
  std::uint32_t add(std::shared_ptr<Resource> resource) {
    std::lock_guard lock(mutex_);
    const std::uint32_t id = next_++;
    resources_[id] = std::move(resource);
    return id;
  }
  template <class T>
  std::shared_ptr<T> get(std::uint32_t id) const {
    std::lock_guard lock(mutex_);
    const auto it = resources_.find(id);
    return it == resources_.end() ? nullptr : std::dynamic_pointer_cast<T>(it->second);
  }
  // False when no resource has that number.
  bool close(std::uint32_t id) {
    std::shared_ptr<Resource> closing;  // released outside the lock
    std::lock_guard lock(mutex_);
    const auto it = resources_.find(id);
    if (it == resources_.end()) return false;
    closing = std::move(it->second);
    resources_.erase(it);
    return true;
  }

  static ResourceTable& shared() {
    static ResourceTable table;
    return table;
  }

 private:
  mutable std::mutex mutex_;
  std::uint32_t next_ = 1;
  std::unordered_map<std::uint32_t, std::shared_ptr<Resource>> resources_;
};

}  // namespace halvi::framework
