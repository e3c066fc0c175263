// Basic value types of the data model shared by every module: points and rectangles in image
// pixels (doubles), colours in the 0x00BBGGRR layout, and the per-document registry of 32-bit
// object ids that undo records use to name layers, shapes, anchors and raster images.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>

#include "ColorRef.h"

// Older names of the colour helpers of ColorRef.h.
constexpr COLORREF PlxRGB(unsigned r, unsigned g, unsigned b) { return ColorRGB(r, g, b); }
constexpr unsigned PlxGetR(COLORREF c) { return ColorR(c); }
constexpr unsigned PlxGetG(COLORREF c) { return ColorG(c); }
constexpr unsigned PlxGetB(COLORREF c) { return ColorB(c); }

struct LFPOINT {
    double x = 0.0;
    double y = 0.0;
    friend bool operator==(const LFPOINT&, const LFPOINT&) = default;
};

struct LFRECT {
    double left = 0.0;
    double top = 0.0;
    double right = 0.0;
    double bottom = 0.0;
    friend bool operator==(const LFRECT&, const LFRECT&) = default;
    double Width() const { return right - left; }
    double Height() const { return bottom - top; }
};

// 32-bit id of a model object. 0 is "no object".
using PlxId = uint32_t;

enum class PlxObjKind : uint8_t { Layer = 1, Shape = 2, Anchor = 3, RasterImage = 4, Other = 5 };

// Per-document map from ids to live objects. The registry does not own the objects; an object
// that a reachable undo step names stays allocated (flagged removed) until its release.
class CObjectRegistry {
public:
    PlxId Register(void* obj, PlxObjKind kind) {
        if (!obj) return 0;
        PlxId id = ++m_last;
        if (id == 0) id = ++m_last; // skip 0 after wrap-around
        m_map[id] = Entry{obj, kind};
        return id;
    }
    void Unregister(PlxId id) { m_map.erase(id); }
    // The object with this id and kind, or nullptr when unknown or of another kind.
    void* Find(PlxId id, PlxObjKind kind) const {
        auto it = m_map.find(id);
        return (it != m_map.end() && it->second.kind == kind) ? it->second.obj : nullptr;
    }
    template <class T> T* Get(PlxId id, PlxObjKind kind) const { return static_cast<T*>(Find(id, kind)); }
    size_t Count() const { return m_map.size(); }
    void Clear() { m_map.clear(); }

private:
    struct Entry {
        void* obj;
        PlxObjKind kind;
    };
    std::unordered_map<PlxId, Entry> m_map;
    PlxId m_last = 0;
};
