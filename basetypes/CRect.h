// The integer rectangle of the whole program: pixels of an image, a canvas, a window or a paint
// buffer, and the boxes of stored records. Right and bottom are exclusive: the rectangle covers
// left <= x < right, top <= y < bottom. Stored records that carry a rectangle write its four
// 32-bit values in the order left, top, right, bottom.
#pragma once

#include <cstddef>
#include <cstdint>

struct CRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;

    constexpr CRect() = default;
    constexpr CRect(std::int32_t l, std::int32_t t, std::int32_t r, std::int32_t b)
        : left(l), top(t), right(r), bottom(b) {}
    friend constexpr bool operator==(const CRect&, const CRect&) = default;

    constexpr int Width() const { return right - left; }
    constexpr int Height() const { return bottom - top; }
    constexpr bool IsEmpty() const { return right <= left || bottom <= top; }
    constexpr bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
    // Any point type with members x and y.
    template <class P> constexpr bool PtInRect(const P& p) const { return Contains(p.x, p.y); }
    constexpr void OffsetRect(int dx, int dy) {
        left += dx;
        right += dx;
        top += dy;
        bottom += dy;
    }
    // The common part of two rectangles; an empty result is (0, 0, 0, 0).
    constexpr CRect Intersected(const CRect& o) const {
        CRect r(left > o.left ? left : o.left, top > o.top ? top : o.top, right < o.right ? right : o.right,
                bottom < o.bottom ? bottom : o.bottom);
        return r.IsEmpty() ? CRect() : r;
    }
    // The smallest rectangle holding both; an empty rectangle adds nothing.
    constexpr CRect United(const CRect& o) const {
        if (IsEmpty()) return o;
        if (o.IsEmpty()) return *this;
        return CRect(left < o.left ? left : o.left, top < o.top ? top : o.top, right > o.right ? right : o.right,
                     bottom > o.bottom ? bottom : o.bottom);
    }
};

static_assert(sizeof(CRect) == 16 && offsetof(CRect, left) == 0 && offsetof(CRect, top) == 4 &&
              offsetof(CRect, right) == 8 && offsetof(CRect, bottom) == 12);
