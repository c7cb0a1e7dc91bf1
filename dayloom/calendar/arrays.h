// Growable arrays of the calendar library. Every variable-length sequence of the calendar is held
// in one of these: Array<Elem, "Name"> is a value container with one layout and one set of
// operations, whose consistency checks name the array (Name) in their assertion messages.
// Elements are copied in and out by assignment; an array never owns what a pointer element
// points to.
#ifndef DAYLOOM_CALENDAR_ARRAYS_H
#define DAYLOOM_CALENDAR_ARRAYS_H

#include <assert.h>

#include <cstddef>
#include <memory>
#include <string>

namespace dayloom {

// The name an array's checks report under, given as a string literal template argument.
template <std::size_t N>
struct ArrayName {
    constexpr ArrayName(const char (&name)[N]) {
        for (std::size_t i = 0; i < N; i++) text[i] = name[i];
    }
    char text[N];
};

// Array<Elem, "Name">: elements of type Elem. Storage grows by doubling and shrinks only
// through reclaim(); new slots are default-initialised (class elements are default-constructed,
// plain ones left as they come).
template <class Elem, ArrayName Name>
class Array {
public:
    using value_type = Elem;
    explicit Array(int n = 0) : alloc_(0), size_(0) {
        range_check(n);
        if (n > 0) {
            data_ = std::make_unique_for_overwrite<value_type[]>(n);
            alloc_ = n;
        }
    }
    Array(const value_type* src, int n) : Array(n) { append(src, n); }
    Array(const Array& other) : Array(other.size_) { append(other); }
    Array(const value_type& x, int n) : Array(n) { append(x, n); }
    ~Array() = default;
    Array& operator=(const Array& other) {
        if (this != &other) {
            set_size(other.size_);
            for (int i = 0; i < other.size_; i++) data_[i] = other.data_[i];
        }
        return *this;
    }
    // x may be one of this array's own elements, which grow() frees: copy it first.
    void append(const value_type& x) {
        if (size_ >= alloc_) {
            value_type keep = x;
            grow(size_ + 1);
            data_[size_++] = keep;
            return;
        }
        data_[size_++] = x;
    }
    void append(const value_type& x, int n) {
        range_check(n);
        value_type keep = x;
        if (size_ + n > alloc_) grow(size_ + n);
        for (int i = 0; i < n; i++) data_[size_++] = keep;
    }
    void append(const Array& other) {
        int n = other.size_;
        if (size_ + n > alloc_) grow(size_ + n);
        for (int i = 0; i < n; i++) data_[size_++] = other.data_[i];
    }
    void append(const value_type* src, int n) {
        range_check(n);
        if (size_ + n > alloc_) {
            // src may point into the storage that grow() frees.
            Array keep(src, n);
            grow(size_ + n);
            for (int i = 0; i < n; i++) data_[size_++] = keep.data_[i];
            return;
        }
        for (int i = 0; i < n; i++) data_[size_++] = src[i];
    }
    void fill(const value_type& x, int start, int n) {
        bound_check(start);
        range_check(n);
        bound_check(start + n - 1);
        for (int i = 0; i < n; i++) data_[start + i] = x;
    }
    void set_size(int n) {
        if (n > alloc_) grow(n);
        size_ = n;
    }
    void grow(int n) {
        int count = 2 * alloc_ > n ? 2 * alloc_ : n;
        auto fresh = std::make_unique_for_overwrite<value_type[]>(count);
        for (int i = 0; i < size_; i++) fresh[i] = data_[i];
        data_ = std::move(fresh);
        alloc_ = count;
    }
    void reclaim() {
        if (size_ >= alloc_) return;
        if (size_ == 0) {
            data_.reset();
            alloc_ = 0;
            return;
        }
        auto fresh = std::make_unique_for_overwrite<value_type[]>(size_);
        for (int i = 0; i < size_; i++) fresh[i] = data_[i];
        data_ = std::move(fresh);
        alloc_ = size_;
    }
    void remove(int n) {
        size_check(n);
        size_ -= n;
    }
    void clear() { size_ = 0; }
    int size() const { return size_; }
    int allocated() const { return alloc_; }
    value_type& operator[](int i) {
        bound_check(i);
        return data_[i];
    }
    const value_type& operator[](int i) const {
        bound_check(i);
        return data_[i];
    }
    value_type* as_pointer() { return data_.get(); }
    const value_type* as_pointer() const { return data_.get(); }

private:
    // Checks stay on in every build type, as the library's other consistency checks do.
#define ARRAY_CHECK(expr, check) \
    ((expr) ? void(0) : check_failed(#expr, check, __LINE__))
    void bound_check(int val) const {
        ARRAY_CHECK(val >= 0, "bound_check");
        ARRAY_CHECK(val < size_, "bound_check");
    }
    void range_check(int val) const { ARRAY_CHECK(val >= 0, "range_check"); }
    void size_check(int val) const {
        ARRAY_CHECK(val >= 0, "size_check");
        ARRAY_CHECK(val <= size_, "size_check");
    }
#undef ARRAY_CHECK
    // The C library's assertion report, under "void Name::check(int) const".
    [[noreturn]] static void check_failed(const char* condition, const char* check, int line) {
        std::string function = std::string("void ") + Name.text + "::" + check + "(int) const";
        __assert_fail(condition, __FILE__, unsigned(line), function.c_str());
    }
    std::unique_ptr<value_type[]> data_;
    int alloc_;
    int size_;
};

using charArray = Array<char, "charArray">;
using intArray = Array<int, "intArray">;
using pointerArray = Array<void*, "pointerArray">;

}  // namespace dayloom

#endif
