/*
 * Checks that stored data is unscrambled with the right key bytes, and that the viewer's private
 * key can be got back but is not readable in the executable.
 */
#include "packages/SecureData.h"

#include "Helpers.h"

using nqi::SecureData;

namespace {

std::string unscramble(const std::string& name, std::uint64_t key)
{
    std::ostringstream stream;
    SecureData::get(name, stream, key);
    return stream.str();
}

TEST(SecureData, UnscramblesTheLastRecordOfANameFromTheLowestKeyByteUp)
{
    static constexpr unsigned char blanks[] = "          ";
    SecureData("blob", blanks, 1);
    SecureData("blob", blanks, 10);
    // The second record, ten blanks long, replaces the first. Blank 0x20 with the lowest byte 0x41
    // gives 0x61, 'a'; after eight bytes the key starts again.
    EXPECT_EQ(unscramble("blob", 0x4847464544434241), "abcdefghab");
    EXPECT_THAT([] { unscramble("other", 0); }, test::isRefusedWith("Secure data 'other' is not exist"));
}

TEST(SecureData, CarriesThePrivateKeyButNotInTheClear)
{
    const std::string key = test::readFile(test::buildDir() / "keys/viewer.key");
    SecureData::registerPa();
    // Compared so that a failure does not print the key.
    EXPECT_TRUE(unscramble("PA", SecureData::builtInKey()) == key);
    EXPECT_EQ(test::readFile("/proc/self/exe").find(key.substr(key.size() / 2, 32)), std::string::npos);
}

} // namespace
