#include <gtest/gtest.h>
#include <translation/TranslationUtils.h>
TEST(Translation, Builds) { EXPECT_EQ(BTranslationUtils::GetBitmapFile("/nonexistent"), nullptr); }
