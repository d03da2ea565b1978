/*
 * Checks the growable typed arrays by calling their C functions and reading the fields directly: n
 * is the number of elements in use, m the capacity and a the storage. Pushing grows the capacity
 * by doubling, while an explicit resize sets it exactly and never lowers it. The plain resize
 * leaves n alone, and the fixed one sets it too. A failed resize is reported to the caller, but a
 * failed push ends the process.
 */
#include <gtest/gtest.h>

#include "collections.h"

TEST(TypedArray, NewStartsAtEightAndDoubles) {
    uint32_array *a = uint32_array_new();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->n, 0u);
    EXPECT_EQ(a->m, 8u);
    for (uint32_t i = 0; i < 9; i++) uint32_array_push(a, i);
    EXPECT_EQ(a->m, 16u);
    EXPECT_EQ(a->n, 9u);
    for (uint32_t i = 0; i < 9; i++) EXPECT_EQ(a->a[i], i);
    uint32_array_destroy(a);
}

TEST(TypedArray, ZeroCapacityGrowsTwoFourEight) {
    uint32_array *a = uint32_array_new_size(0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->m, 0u);
    uint32_array_push(a, 1);
    // Doubling 0 would stay at 0, so the first push has to go to 2 as a special case.
    EXPECT_EQ(a->m, 2u);
    uint32_array_push(a, 2);
    EXPECT_EQ(a->m, 2u);
    uint32_array_push(a, 3);
    EXPECT_EQ(a->m, 4u);
    uint32_array_destroy(a);
}

TEST(TypedArray, ResizeIsExactAndNeverShrinks) {
    uint32_array *a = uint32_array_new_size(0);
    uint32_array_push(a, 7);
    ASSERT_EQ(a->m, 2u);
    EXPECT_TRUE(uint32_array_resize(a, 1));
    EXPECT_EQ(a->m, 2u);
    EXPECT_TRUE(uint32_array_resize(a, 5));
    EXPECT_EQ(a->m, 5u);
    EXPECT_EQ(a->n, 1u);
    EXPECT_EQ(a->a[0], 7u);
    // One element is already there, so the fifth push finds all 5 slots taken and doubles them to
    // 10.
    for (uint32_t i = 0; i < 5; i++) uint32_array_push(a, i);
    EXPECT_EQ(a->n, 6u);
    EXPECT_EQ(a->m, 10u);
    uint32_array_destroy(a);
}

TEST(TypedArray, ClearKeepsStorage) {
    int64_array *a = int64_array_new();
    int64_array_push(a, 1);
    int64_array_push(a, 2);
    int64_t *storage = a->a;
    int64_array_clear(a);
    EXPECT_EQ(a->n, 0u);
    EXPECT_EQ(a->m, 8u);
    EXPECT_EQ(a->a, storage);
    int64_array_push(a, 9);
    EXPECT_EQ(a->a[0], 9);
    int64_array_destroy(a);
}

TEST(TypedArray, FixedForms) {
    double_array *a = double_array_new_size_fixed(3);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->n, 3u);
    EXPECT_EQ(a->m, 3u);
    // Shrinking moves only n, from 3 to 2; the capacity stays.
    EXPECT_TRUE(double_array_resize_fixed(a, 2));
    EXPECT_EQ(a->m, 3u);
    EXPECT_EQ(a->n, 2u);
    EXPECT_TRUE(double_array_resize_fixed(a, 6));
    EXPECT_EQ(a->m, 6u);
    EXPECT_EQ(a->n, 6u);
    double_array_destroy(a);
}

TEST(TypedArray, DestroyNullIsIgnored) {
    uchar_array_destroy(nullptr);
    char_array_destroy(nullptr);
}

TEST(TypedArray, ResizeOverflowFailsAndKeepsArray) {
    double_array *a = double_array_new();
    double_array_push(a, 1.5);
    // This many eight-byte elements cannot be expressed as a byte count in size_t, so the request
    // must fail before anything is reallocated.
    EXPECT_FALSE(double_array_resize(a, SIZE_MAX / 2));
    EXPECT_EQ(a->n, 1u);
    EXPECT_EQ(a->m, 8u);
    EXPECT_EQ(a->a[0], 1.5);
    double_array_destroy(a);
}

TEST(TypedArrayDeathTest, PushFailureIsFatalWithMessage) {
    // A capacity whose doubling overflows makes the growth fail without allocating.
    EXPECT_EXIT(
        {
            uint32_array *a = uint32_array_new_size(0);
            a->m = SIZE_MAX / 2;
            a->n = a->m;
            uint32_array_push(a, 1);
        },
        ::testing::ExitedWithCode(1), "^realloc failed during uint32_array_push\n$");
}
