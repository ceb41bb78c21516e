/*
 * Pins down what decodeBase64 tolerates, blanks and padding anywhere, and what makes it throw.
 */
#include "foundation/Base64.h"

#include <gtest/gtest.h>

TEST(Base64, SkipsBlanksAndPaddingAndDropsLeftOverBits)
{
    // "Zm9vY" carries 30 bits: three bytes, six bits dropped. The explicit length 3 keeps the
    // trailing zero byte.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},         {"Zm9vYmFy", "foobar"},      {"Zm9vYg==", "foob"}, {" Zm=9v\r\n\tYmE", "fooba"},
        {"Zm9vY", "foo"}, {"+/8A", {"\xfb\xff\0", 3}},
    };
    for (const auto& [text, bytes] : cases)
        EXPECT_EQ(nqar::decodeBase64(text), bytes) << text;
}

TEST(Base64, RefusesOtherCharacters)
{
    // The URL-safe alphabet's two characters, a zero byte, and two bytes that Latin-1 counts as
    // blanks.
    for (const char character : {'-', '_', '\0', '\x85', '\xa0'})
        EXPECT_THROW(nqar::decodeBase64(std::string("Zm9v") + character), std::invalid_argument);
}
