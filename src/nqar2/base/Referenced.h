#pragma once

#include <boost/intrusive_ptr.hpp>

#include <atomic>
#include <cstdint>

namespace nqar {

/// Base of every AR-engine object: an atomic strong count, and a counter block that outlives the object for as
/// long as weak references (observer_ptr) to it exist. Objects are held by boost::intrusive_ptr.
class Referenced {
public:
    /// The counts that weak references keep. The object holds one weak count of its own while it lives.
    struct Counts {
        std::atomic<std::int64_t> strong{0};
        std::atomic<std::int64_t> weak{1};

        void releaseWeak()
        {
            if (weak.fetch_sub(1, std::memory_order_acq_rel) == 1)
                delete this;
        }
    };

    Referenced() : counts_(new Counts) {}
    Referenced(const Referenced&) : counts_(new Counts) {}
    // The counts belong to the object, not to its value: an assignment, to itself or not, keeps them.
    Referenced& operator=(const Referenced&) { return *this; } // NOLINT(bugprone-unhandled-self-assignment)
    virtual ~Referenced() { counts_->releaseWeak(); }

    void ref() const { counts_->strong.fetch_add(1, std::memory_order_relaxed); }

    /// Deletes the object when the last strong reference goes.
    void unref() const
    {
        if (counts_->strong.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }

    /// The number of strong references; only the owner of all of them can rely on it.
    std::int64_t referenceCount() const { return counts_->strong.load(std::memory_order_acquire); }

    Counts* counts() const { return counts_; }

private:
    Counts* counts_;
};

inline void intrusive_ptr_add_ref(const Referenced* object)
{
    object->ref();
}
inline void intrusive_ptr_release(const Referenced* object)
{
    object->unref();
}

template <class T>
using ref_ptr = boost::intrusive_ptr<T>;

/// A weak reference: lock() gives a strong reference, or null once the object is gone. Any thread may lock.
template <class T>
class observer_ptr {
public:
    observer_ptr() = default;
    observer_ptr(const T* object) { reset(object); }
    template <class U>
    observer_ptr(const boost::intrusive_ptr<U>& object)
    {
        reset(object.get());
    }
    observer_ptr(const observer_ptr& other) : object_(other.object_), counts_(other.counts_) { retain(); }
    observer_ptr(observer_ptr&& other) noexcept : object_(other.object_), counts_(other.counts_)
    {
        other.object_ = nullptr;
        other.counts_ = nullptr;
    }
    ~observer_ptr() { release(); }

    observer_ptr& operator=(observer_ptr other) noexcept
    {
        std::swap(object_, other.object_);
        std::swap(counts_, other.counts_);
        return *this;
    }

    boost::intrusive_ptr<T> lock() const
    {
        if (!counts_)
            return {};
        auto strong = counts_->strong.load(std::memory_order_acquire);
        while (strong > 0)
            if (counts_->strong.compare_exchange_weak(strong, strong + 1, std::memory_order_acq_rel))
                return boost::intrusive_ptr<T>(const_cast<T*>(object_), false);
        return {};
    }

    /// The address it was made from, for comparison only: the object may be gone.
    const T* get() const { return object_; }

    bool operator<(const observer_ptr& other) const { return object_ < other.object_; }
    bool operator==(const observer_ptr& other) const { return object_ == other.object_; }

private:
    void reset(const T* object)
    {
        object_ = object;
        counts_ = object ? object->counts() : nullptr;
        retain();
    }
    void retain()
    {
        if (counts_)
            counts_->weak.fetch_add(1, std::memory_order_relaxed);
    }
    void release()
    {
        // The analyzer does not see that the retain of a copy raised the count it lowers here.
        if (counts_)
            counts_->releaseWeak(); // NOLINT(clang-analyzer-cplusplus.NewDelete)
    }

    const T* object_ = nullptr;
    Referenced::Counts* counts_ = nullptr;
};

} // namespace nqar
