// indicators/runtime/series.h: the history of one per-step value (Series), one element per step, oldest first.
#pragma once

#include <algorithm>
#include <cmath>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

namespace zelto_core::indicators {

/// 0.0 for NaN: a missing value adds nothing to a sum.
inline double nz(double v) noexcept { return std::isnan(v) ? 0.0 : v; }

/// Room for `extra` more elements; growth stays geometric, so that repeated small reservations cost no
/// more than the appends themselves.
template <class V>
void reserve_geometric(std::vector<V>& v, size_t extra) {
    const size_t need = v.size() + extra;
    if (need > v.capacity()) v.reserve(std::max(need, 2 * v.capacity()));
}

/* A step opens a new element with advance() and then stores its value with set(); the last element
   is the current step's value. Nothing ever trims, clears or shortens a series: an indicator keeps
   its whole history for as long as it lives. */
template <class T>
class Series {
public:
    /// Opens a new step holding a copy of the last value; an empty series stays empty.
    void advance() {
        if (items_.empty()) return;
        const T last = items_.back();  // a copy: push_back may move the storage it came from
        items_.push_back(last);
    }
    /// The current step's value: replaces the last element, or appends to an empty series.
    void set(T value) {
        if (items_.empty()) items_.push_back(value);
        else items_.back() = value;
    }
    /// advance() then set(value), in one append.
    void push(T value) { items_.push_back(value); }

    /// The value n steps back (0: the current one), NaN when the series has no such element. n is
    /// taken as unsigned, so a negative n is always out of range.
    T get(int64_t n) const noexcept
        requires std::floating_point<T>
    {
        const auto back = static_cast<uint64_t>(n);
        return back < items_.size() ? items_[items_.size() - 1 - back] : std::numeric_limits<T>::quiet_NaN();
    }

    size_t len() const noexcept { return items_.size(); }
    std::span<const T> values() const noexcept { return items_; }

    /// Room for `extra` more steps without reallocating.
    void reserve_more(size_t extra) { reserve_geometric(items_, extra); }

private:
    std::vector<T> items_;
};

/* Optional integers are stored as two arrays, the values and one presence bit per element (8 bytes
   and a bit per step instead of the 16 that std::optional<int64_t> takes). An absent element holds
   value 0, so that equal histories compare equal element by element. */
template <>
class Series<std::optional<int64_t>> {
public:
    using Item = std::optional<int64_t>;

    void advance() {
        if (values_.empty()) return;
        push(get(0));
    }
    /// advance() then set(value), in one append.
    void push(Item value) {
        const size_t i = values_.size();
        values_.push_back(value.value_or(0));
        if (i % 64 == 0) present_.push_back(0);
        if (value) present_[i / 64] |= uint64_t{1} << (i % 64);
    }
    void set(Item value) {
        if (values_.empty()) {
            push(value);
            return;
        }
        const size_t i = values_.size() - 1;
        values_[i] = value.value_or(0);
        const uint64_t bit = uint64_t{1} << (i % 64);
        if (value) present_[i / 64] |= bit;
        else present_[i / 64] &= ~bit;
    }

    /// The value n steps back (0: the current one); absent when there is no such element.
    Item get(int64_t n) const noexcept {
        const auto back = static_cast<uint64_t>(n);
        if (back >= values_.size()) return std::nullopt;
        const size_t i = values_.size() - 1 - back;
        if (!(present_[i / 64] >> (i % 64) & 1)) return std::nullopt;
        return values_[i];
    }

    size_t len() const noexcept { return values_.size(); }
    /// Every element, oldest first (a copy, for inspection).
    std::vector<Item> values() const {
        std::vector<Item> out;
        out.reserve(values_.size());
        for (size_t i = 0; i < values_.size(); ++i)
            out.push_back(present_[i / 64] >> (i % 64) & 1 ? Item(values_[i]) : std::nullopt);
        return out;
    }

    void reserve_more(size_t extra) {
        reserve_geometric(values_, extra);
        reserve_geometric(present_, (values_.size() + extra + 63) / 64 - present_.size());
    }

private:
    std::vector<int64_t> values_;
    std::vector<uint64_t> present_;  ///< bit i % 64 of word i / 64: element i is present
};

}  // namespace zelto_core::indicators
