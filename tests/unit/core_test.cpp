/*
 * Checks hash64 against one fixed value, with no fixture or shared state.
 */
#include <gtest/gtest.h>

#include "hash.h"

TEST(Hash, Placeholder) {
    EXPECT_EQ(hash64(""), 0u);
}
