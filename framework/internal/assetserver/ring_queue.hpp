#pragma once

// A growable first-in-first-out ring: a full ring doubles, and one that has emptied to half its
// size or less halves, never below its minimum size. Not safe for use from several tasks at once.
//
//   ringqueue<int> ring(50);
//   ring.Add(1);
//   std::optional<int> oldest = ring.Remove();

#include <algorithm>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

namespace fenro::internal::assetserver {

template <class T>
class ringqueue {
 public:
  // At least two slots.
  explicit ringqueue(std::size_t minSize)
      : nodes_(std::max<std::size_t>(minSize, 2)), minSize_(nodes_.size()) {}

  void Add(T item) {
    if (cnt_ == nodes_.size()) resize(nodes_.size() * 2);
    nodes_[tail_] = std::move(item);
    tail_ = (tail_ + 1) % nodes_.size();
    ++cnt_;
  }

  // The oldest element, or none when the ring is empty.
  std::optional<T> Remove() {
    if (cnt_ == 0) return std::nullopt;
    std::optional<T> item = std::move(nodes_[head_]);
    nodes_[head_] = std::nullopt;
    head_ = (head_ + 1) % nodes_.size();
    --cnt_;
    const std::size_t half = nodes_.size() / 2;
    if (half >= minSize_ && cnt_ <= half) resize(half);
    return item;
  }

  [[nodiscard]] const T* Peek() const { return cnt_ == 0 ? nullptr : &*nodes_[head_]; }
  [[nodiscard]] std::size_t Len() const { return cnt_; }
  [[nodiscard]] std::size_t Cap() const { return nodes_.size(); }

 private:
  // The elements oldest first at the front of a ring of `size` slots.
  void resize(std::size_t size) {
    std::vector<std::optional<T>> nodes(size);
    for (std::size_t i = 0; i < cnt_; ++i) {
      nodes[i] = std::move(nodes_[(head_ + i) % nodes_.size()]);
    }
    nodes_ = std::move(nodes);
    head_ = 0;
    tail_ = cnt_ % nodes_.size();
  }

  std::vector<std::optional<T>> nodes_;
  std::size_t minSize_;
  std::size_t head_ = 0;
  std::size_t tail_ = 0;
  std::size_t cnt_ = 0;
};

}  // namespace fenro::internal::assetserver
