// NeverDestroyed<T>: an object with static storage that is built on first use and never
// destroyed.
//
// For the few objects that code may still reach while the process exits. Static objects are
// destroyed in the reverse order of their construction, and a function-local static is built
// when it is first used, so an object built late (the sound device, when the first song plays)
// is destroyed early, before longer-lived objects that still use it on their way out. An object
// that is never destroyed has no place in that order. Its storage is part of the module, so
// nothing is left on the heap when the module is unloaded; the object's own resources must be
// ones the process may simply drop (memory, an unlocked mutex), never a thread or an open file.
//
// Use it as a function-local static: `static NeverDestroyed<Device> device; return *device;`.
#pragma once

#include <new>
#include <utility>

namespace plinkbox {

template <typename T>
class NeverDestroyed {
  public:
    template <typename... Args>
    explicit NeverDestroyed(Args&&... args) {
        ::new (static_cast<void*>(storage_)) T(std::forward<Args>(args)...);
    }
    NeverDestroyed(const NeverDestroyed&) = delete;
    NeverDestroyed& operator=(const NeverDestroyed&) = delete;
    // Trivial, so that a static NeverDestroyed registers nothing to run at exit.
    ~NeverDestroyed() = default;

    T& operator*() { return *Get(); }
    T* operator->() { return Get(); }

  private:
    T* Get() { return std::launder(reinterpret_cast<T*>(storage_)); }

    alignas(T) unsigned char storage_[sizeof(T)];
};

}  // namespace plinkbox
