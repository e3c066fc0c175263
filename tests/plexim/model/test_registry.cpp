/*
 * Checks that a registry lookup needs both the id and its registered kind, and that colours pack
 * into one integer.
 */
#include "PlximTypes.h"

#include <gtest/gtest.h>

TEST(ObjectRegistry, IdsAreTypedAndNeverZero) {
    CObjectRegistry reg;
    int a = 0, b = 0;
    PlxId ia = reg.Register(&a, PlxObjKind::Layer);
    PlxId ib = reg.Register(&b, PlxObjKind::Shape);
    EXPECT_NE(ia, 0u);
    EXPECT_NE(ia, ib);
    EXPECT_EQ(reg.Get<int>(ia, PlxObjKind::Layer), &a);
    EXPECT_EQ(reg.Get<int>(ia, PlxObjKind::Shape), nullptr); // wrong kind
    EXPECT_EQ(reg.Register(nullptr, PlxObjKind::Layer), 0u);
    reg.Unregister(ia);
    EXPECT_EQ(reg.Find(ia, PlxObjKind::Layer), nullptr);
    // Only b remains: the null registration added no entry and a was removed.
    EXPECT_EQ(reg.Count(), 1u);
}

TEST(PlximTypes, ColourIsRedLowByte) {
    // Blue 3 << 16, green 2 << 8 and red 1 combine to 0x00030201.
    EXPECT_EQ(ColorRGB(1, 2, 3), 0x00030201u);
    EXPECT_EQ(ColorR(0x00030201u), 1u);
    EXPECT_EQ(ColorB(0x00030201u), 3u);
}
