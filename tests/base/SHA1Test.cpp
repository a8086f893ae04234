// The SHA-1 digest against the published FIPS 180-1 examples and coreutils sha1sum.
#include "base/SHA1.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

namespace {

// Prints the five words as eight upper-case digits each, joined by spaces: 44 characters and the
// terminator, which 48 bytes hold.
std::string hex(const unsigned* digest)
{
    char text[48];
    std::snprintf(text, sizeof text, "%08X %08X %08X %08X %08X", digest[0], digest[1], digest[2], digest[3],
                  digest[4]);
    return text;
}

std::string digestOf(const std::string& bytes)
{
    SHA1 sha;
    sha.Input(bytes.data(), static_cast<unsigned>(bytes.size()));
    unsigned digest[5];
    EXPECT_TRUE(sha.Result(digest));
    return hex(digest);
}

// sha1sum's lower-case 40 digits as our five upper-case words.
std::string asWords(const std::string& sum)
{
    std::string out;
    // Only the first 40 characters of the line are read, so the file name that sha1sum prints
    // after them plays no part. A space goes in before digits 8, 16, 24 and 32, which gives the
    // layout of hex().
    for (size_t i = 0; i < 40; ++i) {
        if (i && i % 8 == 0) out += ' ';
        out += static_cast<char>(std::toupper(static_cast<unsigned char>(sum[i])));
    }
    return out;
}

// A test hook to stand the message length just below the 2^64-bit limit.
class NearlyFull : public SHA1
{
public:
    void fillLength()
    {
        // The length is counted in bits and stands at 2^64 - 16 after this call. One more byte
        // brings it to 2^64 - 8; the byte after that would carry it past the limit.
        lengthLow = 0xFFFFFFF8u - 8;
        lengthHigh = 0xFFFFFFFFu;
    }
};

} // namespace

TEST(SHA1, PublishedDigests)
{
    const struct
    {
        const char* name;
        // The "two blocks" message has 56 bytes. The 0x80 byte and the eight length bytes no
        // longer fit behind it in 64 bytes, so the padding spills into a second block.
        std::string input;
        const char* digest;
    } cases[] = {
        {"abc", "abc", "A9993E36 4706816A BA3E2571 7850C26C 9CD0D89D"},
        {"empty", "", "DA39A3EE 5E6B4B0D 3255BFEF 95601890 AFD80709"},
        {"two blocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983E44 1C3BD26E BAAE4AA1 F95129E5 E54670F1"},
        {"one million a", std::string(1000000, 'a'), "34AA973C D4C4DAA4 F61EEB2B DBAD2731 6534016F"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(digestOf(c.input), c.digest);
    }
}

TEST(SHA1, PiecesBytesAndTextsGiveTheSameDigest)
{
    // The text is 80 bytes long, so each way of feeding it has to cross the 64-byte block
    // boundary.
    const std::string text =
        "The quick brown fox jumps over the lazy dog, then once more across a block edge.";
    const std::string whole = digestOf(text);

    SHA1 bytes;
    for (char c : text)
        bytes.Input(c);
    SHA1 streamed;
    streamed << text.substr(0, 30).c_str() << "" << text.substr(30).c_str();
    SHA1 mixed;
    mixed.Input(reinterpret_cast<const unsigned char*>(text.data()), 10);
    // A call with length zero must leave the running digest as it was.
    mixed.Input(text.data() + 10, 0);
    for (size_t i = 10; i < text.size(); ++i)
        mixed << static_cast<unsigned char>(text[i]);
    for (SHA1* sha : {&bytes, &streamed, &mixed}) {
        unsigned digest[5];
        ASSERT_TRUE(sha->Result(digest));
        EXPECT_EQ(hex(digest), whole);
    }
}

TEST(SHA1, ResultFinishesOnceAndLaterInputCorruptsUntilReset)
{
    SHA1 sha;
    sha << "abc";
    unsigned first[5], second[5];
    ASSERT_TRUE(sha.Result(first));
    // Asking again must give the same words; padding the message a second time would change them.
    ASSERT_TRUE(sha.Result(second));
    EXPECT_EQ(hex(first), hex(second));

    // Input after a finished digest corrupts the object. Result() then returns false and does not
    // write to the array, which the values 1 to 5 make visible.
    sha.Input('d');
    unsigned untouched[5] = {1, 2, 3, 4, 5};
    EXPECT_FALSE(sha.Result(untouched));
    EXPECT_EQ(hex(untouched), "00000001 00000002 00000003 00000004 00000005");

    sha.Reset();
    sha << "abc";
    ASSERT_TRUE(sha.Result(first));
    EXPECT_EQ(hex(first), "A9993E36 4706816A BA3E2571 7850C26C 9CD0D89D");
}

TEST(SHA1, MessagesBeyondTwoToTheSixtyFourBitsAreCorrupted)
{
    NearlyFull sha;
    sha.fillLength();
    sha.Input('a'); // the last byte that fits
    unsigned digest[5];
    EXPECT_TRUE(sha.Result(digest));

    sha.Reset();
    sha.fillLength();
    const char bytes[] = "abcdef";
    // The first of the six bytes still fits and the second passes the limit.
    sha.Input(bytes, 6);
    EXPECT_FALSE(sha.Result(digest));
}

TEST(SHA1, RandomInputsAgreeWithSha1sum)
{
    QxTest::TempDir dir;
    std::mt19937 random(180);
    // Sizes around the padding edges: 55 bytes and nine bytes of padding fill one block exactly,
    // 56 need a second, and 119 and 120 repeat this one block later.
    std::vector<size_t> sizes = {0, 1, 55, 56, 63, 64, 65, 119, 120, 128, 10000};
    for (int i = 0; i < 13; ++i)
        sizes.push_back(std::uniform_int_distribution<size_t>(0, 10000)(random));
    std::vector<std::string> inputs;
    std::string command = "sha1sum";
    for (size_t i = 0; i < sizes.size(); ++i) {
        std::string bytes(sizes[i], '\0');
        for (char& c : bytes)
            c = static_cast<char>(random());
        const std::string path = dir.file("input" + std::to_string(i));
        ASSERT_TRUE(QxTest::writeFile(path, bytes));
        command += " '" + path + "'";
        inputs.push_back(bytes);
    }
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buffer[4096];
    // The output is read to its end before pclose(), so sha1sum cannot stall on a full pipe.
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, n);
    ASSERT_EQ(pclose(pipe), 0);

    std::istringstream lines(out);
    std::string line;
    for (size_t i = 0; i < inputs.size(); ++i) {
        ASSERT_TRUE(std::getline(lines, line));
        SCOPED_TRACE("size " + std::to_string(inputs[i].size()));
        // sha1sum prints its lines in argument order, so line i belongs to input i.
        EXPECT_EQ(digestOf(inputs[i]), asWords(line));
    }
}
