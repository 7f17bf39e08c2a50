// The lab's JSON text: nlohmann's layout, with the shortest digits of every
// double.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/Decimal.h"
#include "output/Report.h"

namespace lab = minicasino::lab;

namespace {

using Json = nlohmann::ordered_json;

// A double and the exact text that jsonNumber must give for it.
struct Number {
    double value;
    const char* text;
};

// Each layout's edges; all but the first are also what nlohmann writes.
const std::vector<Number> numbers = {
    {916.010641603642, "916.010641603642"},  // nlohmann: 916.0106416036419
    {-1.3877787807814457e-17, "-1.3877787807814457e-17"},
    {0.0, "0.0"},
    {-0.0, "-0.0"},
    {1000.0, "1000.0"},
    {2.5, "2.5"},
    {0.1, "0.1"},
    {0.0001, "0.0001"},
    {-0.00012, "-0.00012"},
    {0.00001, "1e-05"},
    {1.5e-10, "1.5e-10"},
    {1e14, "100000000000000.0"},
    {123456789012345.6, "123456789012345.6"},
    {1e15, "1e+15"},
    {-1.5e15, "-1.5e+15"},
    {1e100, "1e+100"},
    {5e-324, "5e-324"},
    {1.7976931348623157e308, "1.7976931348623157e+308"},
};

// The table holds both sides of each change of layout: 0.0001 is written out but 0.00001 becomes
// 1e-05, and 1e14 is written out but 1e15 becomes 1e+15.
TEST(JsonNumber, WritesTheShortestDigitsInTheLibrarysLayout) {
    EXPECT_EQ(Json(numbers.front().value).dump(), "916.0106416036419");
    for (const Number& number : numbers) {
        EXPECT_EQ(lab::jsonNumber(number.value), number.text) << number.text;
        // Compares addresses, which works because the loop takes references into the vector. The
        // first entry is left out as its digits differ from the library's on purpose.
        if (&number != &numbers.front()) {
            EXPECT_EQ(lab::jsonNumber(number.value), Json(number.value).dump()) << number.text;
        }
    }
    // JSON has no literal for NaN or the infinities, so they become null.
    EXPECT_EQ(lab::jsonNumber(std::numeric_limits<double>::quiet_NaN()), "null");
    EXPECT_EQ(lab::jsonNumber(-std::numeric_limits<double>::infinity()), "null");
}

// The generator has a fixed seed, so every run of the test sees the same 20000 values.
TEST(JsonNumber, ReadsBackAsTheSameBitsInNoMoreDigitsThanTheLibrarysOwn) {
    std::mt19937_64 bits(7);
    int shorter = 0;
    for (int i = 0; i < 20000; ++i) {
        // Any bits, and as often a number of few digits that sums went into.
        const double value =
            i % 2 == 0 ? std::bit_cast<double>(bits()) : static_cast<double>(bits() % 100000) / 1000.0 * 3.0;
        // Random bits with an all-ones exponent are an infinity or NaN, which have no digits to
        // read back.
        if (!std::isfinite(value)) {
            continue;
        }
        const std::string text = lab::jsonNumber(value);
        const std::string theirs = Json(value).dump();
        const std::optional<double> read = lab::readDecimal(text);
        ASSERT_TRUE(read) << text;
        // Comparing bits, not values, tells -0.0 from 0.0.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(*read), std::bit_cast<std::uint64_t>(value)) << text;
        EXPECT_LE(text.size(), theirs.size()) << text << " " << theirs;
        // A shorter text must not come from a change of layout: both use an exponent or neither
        // does.
        EXPECT_EQ(text.find('e') == std::string::npos, theirs.find('e') == std::string::npos) << text;
        shorter += text.size() < theirs.size() ? 1 : 0;
    }
    // Grisu2 is one digit too long now and then.
    EXPECT_GT(shorter, 0);
}

TEST(JsonText, LaysOutADocumentAsTheLibraryDoesButForTheDigits) {
    Json document = {
        {"name", "a \"quoted\"\n\u00e9 text"},
        {"whole", -3},
        {"big", std::numeric_limits<std::uint64_t>::max()},
        {"yes", true},
        {"none", nullptr},
        {"empty", Json::object()},
        {"list", Json::array()},
        {"nested", {{"values", {0.5, 1000.0, 1e-05, -0.0}}, {"deeper", {{"x", Json::array({1, 2})}}}}}};
    // An indent of -1 puts everything on one line, while 0 breaks lines without indenting them.
    // The numbers in the document so far have the same digits in both writers, so whole texts can
    // be compared.
    for (const int indent : {-1, 0, 2, 4}) {
        EXPECT_EQ(lab::jsonText(document, indent), document.dump(indent)) << indent;
    }
    document["nested"]["values"].push_back(916.010641603642);
    std::string expected = document.dump(2);
    // Swaps the library's 17 characters for the 16 expected. If the library stopped writing the
    // longer form, find would return npos and replace would throw, failing the test.
    expected.replace(expected.find("916.0106416036419"), 17, "916.010641603642");
    EXPECT_EQ(lab::jsonText(document, 2), expected);
    // A bare number and an empty array check that the top level need not be an object.
    EXPECT_EQ(lab::jsonText(Json(2.5)), "2.5");
    EXPECT_EQ(lab::jsonText(Json::array()), "[]");
}

}  // namespace
