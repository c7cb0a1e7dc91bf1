// Growable arrays of the calendar library. Every variable-length sequence of the calendar is held
// in one of these: DECLARE_ARRAY(Name, Elem) stamps out a value container with one layout and one
// set of operations, whose consistency checks name the class in their assertion messages.
// Elements are copied in and out by assignment; an array never owns what a pointer element
// points to.
#ifndef DAYLOOM_CALENDAR_ARRAYS_H
#define DAYLOOM_CALENDAR_ARRAYS_H

#include <cassert>
#include <memory>

// DECLARE_ARRAY(Name, Elem): the class Name holding elements of type Elem. Storage grows by
// doubling and shrinks only through reclaim(); new slots are default-initialised (class
// elements are default-constructed, plain ones left as they come).
#define DECLARE_ARRAY(Name, Elem)                                                              \
    class Name {                                                                               \
    public:                                                                                    \
        using value_type = Elem;                                                               \
        explicit Name(int n = 0) : alloc_(0), size_(0) {                                       \
            range_check(n);                                                                    \
            if (n > 0) {                                                                       \
                data_ = std::make_unique_for_overwrite<value_type[]>(n);                             \
                alloc_ = n;                                                                    \
            }                                                                                  \
        }                                                                                      \
        Name(const value_type* src, int n) : Name(n) { append(src, n); }                             \
        Name(const Name& other) : Name(other.size_) { append(other); }                         \
        Name(const value_type& x, int n) : Name(n) { append(x, n); }                                 \
        ~Name() = default;                                                                     \
        Name& operator=(const Name& other) {                                                   \
            if (this != &other) {                                                              \
                set_size(other.size_);                                                         \
                for (int i = 0; i < other.size_; i++) data_[i] = other.data_[i];               \
            }                                                                                  \
            return *this;                                                                      \
        }                                                                                      \
        /* x may be one of this array's own elements, which grow() frees: copy it first. */ \
        void append(const value_type& x) {                                                     \
            if (size_ >= alloc_) {                                                             \
                value_type keep = x;                                                           \
                grow(size_ + 1);                                                               \
                data_[size_++] = keep;                                                         \
                return;                                                                        \
            }                                                                                  \
            data_[size_++] = x;                                                                \
        }                                                                                      \
        void append(const value_type& x, int n) {                                              \
            range_check(n);                                                                    \
            value_type keep = x;                                                               \
            if (size_ + n > alloc_) grow(size_ + n);                                           \
            for (int i = 0; i < n; i++) data_[size_++] = keep;                                 \
        }                                                                                      \
        void append(const Name& other) {                                                       \
            int n = other.size_;                                                               \
            if (size_ + n > alloc_) grow(size_ + n);                                           \
            for (int i = 0; i < n; i++) data_[size_++] = other.data_[i];                       \
        }                                                                                      \
        void append(const value_type* src, int n) {                                            \
            range_check(n);                                                                    \
            if (size_ + n > alloc_) {                                                          \
                /* src may point into the storage that grow() frees. */                        \
                Name keep(src, n);                                                             \
                grow(size_ + n);                                                               \
                for (int i = 0; i < n; i++) data_[size_++] = keep.data_[i];                    \
                return;                                                                        \
            }                                                                                  \
            for (int i = 0; i < n; i++) data_[size_++] = src[i];                               \
        }                                                                                      \
        void fill(const value_type& x, int start, int n) {                                           \
            bound_check(start);                                                                \
            range_check(n);                                                                    \
            bound_check(start + n - 1);                                                        \
            for (int i = 0; i < n; i++) data_[start + i] = x;                                  \
        }                                                                                      \
        void set_size(int n) {                                                                 \
            if (n > alloc_) grow(n);                                                           \
            size_ = n;                                                                         \
        }                                                                                      \
        void grow(int n) {                                                                     \
            int count = 2 * alloc_ > n ? 2 * alloc_ : n;                                       \
            auto fresh = std::make_unique_for_overwrite<value_type[]>(count);                        \
            for (int i = 0; i < size_; i++) fresh[i] = data_[i];                               \
            data_ = std::move(fresh);                                                          \
            alloc_ = count;                                                                    \
        }                                                                                      \
        void reclaim() {                                                                       \
            if (size_ >= alloc_) return;                                                       \
            if (size_ == 0) {                                                                  \
                data_.reset();                                                                 \
                alloc_ = 0;                                                                    \
                return;                                                                        \
            }                                                                                  \
            auto fresh = std::make_unique_for_overwrite<value_type[]>(size_);                        \
            for (int i = 0; i < size_; i++) fresh[i] = data_[i];                               \
            data_ = std::move(fresh);                                                          \
            alloc_ = size_;                                                                    \
        }                                                                                      \
        void remove(int n) {                                                                   \
            size_check(n);                                                                     \
            size_ -= n;                                                                        \
        }                                                                                      \
        void clear() { size_ = 0; }                                                            \
        int size() const { return size_; }                                                    \
        int allocated() const { return alloc_; }                                               \
        value_type& operator[](int i) {                                                              \
            bound_check(i);                                                                    \
            return data_[i];                                                                   \
        }                                                                                      \
        const value_type& operator[](int i) const {                                                  \
            bound_check(i);                                                                    \
            return data_[i];                                                                   \
        }                                                                                      \
        value_type* as_pointer() { return data_.get(); }                                             \
        const value_type* as_pointer() const { return data_.get(); }                                 \
                                                                                               \
    private:                                                                                   \
        void bound_check(int val) const {                                                      \
            assert(val >= 0);                                                                  \
            assert(val < size_);                                                               \
        }                                                                                      \
        void range_check(int val) const { assert(val >= 0); }                                  \
        void size_check(int val) const {                                                       \
            assert(val >= 0);                                                                  \
            assert(val <= size_);                                                              \
        }                                                                                      \
        std::unique_ptr<value_type[]> data_;                                                         \
        int alloc_;                                                                            \
        int size_;                                                                             \
    }

DECLARE_ARRAY(charArray, char);
DECLARE_ARRAY(intArray, int);
DECLARE_ARRAY(pointerArray, void*);

#endif
