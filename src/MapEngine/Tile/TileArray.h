// The elements of one geometry list: either its own vector (geometries that map
// layers build) or a view of a buffer shared by the features of a parsed stack.
#pragma once

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "MapEngine/Util/ArrayView.h"

namespace qel {

template <typename T>
class TileArray {
 public:
  TileArray() = default;
  TileArray(std::vector<T> v) { *this = std::move(v); }  // NOLINT: lists convert implicitly
  TileArray(const TileArray& o) { *this = o; }
  TileArray(TileArray&& o) noexcept { *this = std::move(o); }
  // A copy owns its elements, also when it copies a view: it may outlive the stack.
  TileArray& operator=(const TileArray& o) {
    if (this != &o) *this = std::vector<T>(o.begin(), o.end());
    return *this;
  }
  // The moved-from list is left empty.
  TileArray& operator=(TileArray&& o) noexcept {
    if (this != &o) {
      own_ = std::move(o.own_);
      data_ = o.data_;
      size_ = o.size_;
      o.data_ = nullptr;
      o.size_ = 0;
    }
    return *this;
  }
  TileArray& operator=(std::vector<T> v) {
    own_ = std::make_unique<std::vector<T>>(std::move(v));
    data_ = own_->data();
    size_ = own_->size();
    return *this;
  }

  // Shows elements owned elsewhere; they must outlive this list.
  void setView(ArrayView<T> view) {
    own_.reset();
    data_ = view.data();
    size_ = view.size();
  }
  // Appends to the list's own elements (a view is copied first).
  void push_back(const T& value) {
    if (!own_) own_ = std::make_unique<std::vector<T>>(data_, data_ + size_);
    own_->push_back(value);
    data_ = own_->data();
    size_ = own_->size();
  }

  ArrayView<T> view() const { return ArrayView<T>(data_, size_); }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const T& operator[](size_t i) const { return data_[i]; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }

 private:
  // Moving keeps the pointer valid: the owned vector stays where it is.
  const T* data_ = nullptr;
  size_t size_ = 0;
  std::unique_ptr<std::vector<T>> own_;
};

}  // namespace qel
