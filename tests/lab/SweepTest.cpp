/*
 * Checks how the text of a sweep becomes a list of values, and how several sweeps combine into
 * numbered points. Texts go through parse(), which hands parseSweep the callback kindOf to learn
 * which keys exist and which take whole numbers. Bad input raises a SweepError, which refusal()
 * and pointsRefusal() turn into its message, so that tables of cases can compare whole messages.
 * Values stay strings throughout and are compared as written, so "1" and "1.0" count as different
 * results.
 */
#include "plan/Sweep.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lab = minicasino::lab::detail;

namespace {

using Values = std::vector<std::string>;

// The keys of the tests: two numbers, a policy's setting and two whole ones.
std::optional<lab::SweepKind> kindOf(std::string_view key) {
    if (key == "exp-a" || key == "exp-b" || key == "ucb1.c") {
        return lab::SweepKind::number;
    }
    if (key == "money" || key == "plays") {
        return lab::SweepKind::wholeNumber;
    }
    // No kind means the key cannot be swept; parseSweep then refuses the text, as the exp-c case
    // below expects.
    return std::nullopt;
}

lab::Sweep parse(std::string_view text) { return lab::parseSweep(text, kindOf); }

// The message of the SweepError that `text` raises, or "" if it raises none.
std::string refusal(std::string_view text) {
    // Other exceptions pass through and fail the test. An empty result means the text was
    // accepted, so a case that expects a message also fails when nothing is raised.
    try {
        parse(text);
    } catch (const lab::SweepError& error) {
        return error.what();
    }
    return "";
}

struct Made {
    const char* text;
    Values values;
};

TEST(Sweep, MakesEvenlySpacedDecimalsAndKeepsListedValuesAsWritten) {
    // A range is worked out as FIRST plus multiples of (LAST - FIRST) / (COUNT - 1) and written in
    // plain form: 0.50:2.5e0:3 has the step 2 / 2 = 1 and gives 0.5, 1.5 and 2.5, without the
    // spare zero or the exponent. FIRST may be above LAST, which makes the step negative. Listed
    // values keep their spelling, sign and leading zeros included.
    const std::vector<Made> cases = {
        {"exp-b=0.6:1.6:11", {"0.6", "0.7", "0.8", "0.9", "1", "1.1", "1.2", "1.3", "1.4", "1.5", "1.6"}},
        {"exp-b=1.6:0.6:3", {"1.6", "1.1", "0.6"}},
        {"exp-a=-1:1:5", {"-1", "-0.5", "0", "0.5", "1"}},
        {"exp-a=-0.3:-0.1:3", {"-0.3", "-0.2", "-0.1"}},
        {"exp-a=0:0.000000001:2", {"0", "0.000000001"}},
        {"ucb1.c=0.50:2.5e0:3", {"0.5", "1.5", "2.5"}},
        {"ucb1.c=1e2:3e2:3", {"100", "200", "300"}},
        {"ucb1.c=2.5e-3:0.0035:3", {"0.0025", "0.003", "0.0035"}},
        {"exp-a=1.5:1.50:1", {"1.5"}},
        {"exp-a=1.5:1.5:3", {"1.5", "1.5", "1.5"}},
        {"money=100:200:5", {"100", "125", "150", "175", "200"}},
        {"money=-20:20:3", {"-20", "0", "20"}},
        {"exp-b=0.8,1.0,+2,.5,3.,1e-1", {"0.8", "1.0", "+2", ".5", "3.", "1e-1"}},
        {"plays=10,007", {"10", "007"}},
        // The widest exponents a value may have.
        {"exp-b=1e1000,-1E-1000", {"1e1000", "-1E-1000"}},
    };
    for (const Made& each : cases) {
        const lab::Sweep sweep = parse(each.text);
        EXPECT_EQ(sweep.values, each.values) << each.text;
    }
    EXPECT_EQ(parse("ucb1.c=1,2").key, "ucb1.c");
}

TEST(Sweep, AValueReadsAsTheSameDecimalWrittenOutWould) {
    const Values values = parse("exp-b=0.6:1.6:11").values;
    // Stepping by 0.1 in binary arrives at 0.8999999999999999 instead.
    double stepped = 0.6;
    for (int i = 0; i < 3; ++i) {
        stepped += 0.1;
    }
    EXPECT_EQ(std::stod(values[3]), 0.9);
    // Shows that the example tells the two ways apart: if stepping also arrived at 0.9, the check
    // above would prove nothing.
    EXPECT_NE(std::stod(values[3]), stepped);
}

struct Refused {
    const char* text;
    std::string message;
};

TEST(Sweep, RefusesWhatItCannotMake) {
    // Ends the message for a bad value in a list, where the text may have been meant as a range. A
    // bad FIRST or LAST is named without it.
    const std::string forms = "; a sweep is KEY=V1,V2,... or KEY=FIRST:LAST:COUNT";
    const std::string tooFine =
        "the step (LAST - FIRST) / (COUNT - 1) is not a decimal with at most 9 "
        "more places than FIRST and LAST";
    // Each message opens with the whole text in quotes. A COUNT that gives no usable step is
    // answered with the nearest ones below and above that do: money=0:12:6 has the step 12 / 5 =
    // 2.4, while 4 intervals give 3 and 6 give 2, hence COUNT 5 or 7. For 0:999999:999998 the one
    // below is 999001, since 999999 / 999000 is 1.001.
    const std::vector<Refused> cases = {
        {"exp-b", "'exp-b': a sweep is KEY=V1,V2,... or KEY=FIRST:LAST:COUNT"},
        {"=1,2", "'=1,2': the key is empty"},
        {"exp-c=1,2", "'exp-c=1,2': 'exp-c' is no setting that can be swept"},
        {"exp-b=", "'exp-b=': a value is empty"},
        {"exp-b=1,,2", "'exp-b=1,,2': a value is empty"},
        {"exp-b=1,2,", "'exp-b=1,2,': a value is empty"},
        {"exp-b=1,x", "'exp-b=1,x': 'x' is not a decimal number" + forms},
        {"exp-b=1e", "'exp-b=1e': '1e' is not a decimal number" + forms},
        {"exp-b=nan", "'exp-b=nan': 'nan' is not a decimal number" + forms},
        {"exp-b=1e1001", "'exp-b=1e1001': '1e1001' is not a decimal number" + forms},
        {"exp-b= 1", "'exp-b= 1': ' 1' is not a decimal number" + forms},
        {"exp-b=0.6-1.6", "'exp-b=0.6-1.6': '0.6-1.6' is not a decimal number" + forms},
        {"money=1.5", "'money=1.5': '1.5' is not a whole number" + forms},
        {"money=1e3", "'money=1e3': '1e3' is not a whole number" + forms},
        {"exp-b=0:1", "'exp-b=0:1': a sweep is KEY=V1,V2,... or KEY=FIRST:LAST:COUNT"},
        {"exp-b=0:1:2:3", "'exp-b=0:1:2:3': a sweep is KEY=V1,V2,... or KEY=FIRST:LAST:COUNT"},
        {"exp-b=a:1:2", "'exp-b=a:1:2': FIRST 'a' is not a decimal number"},
        {"exp-b=0::2", "'exp-b=0::2': LAST '' is not a decimal number"},
        {"money=0:1.0:2", "'money=0:1.0:2': LAST '1.0' is not a whole number"},
        {"exp-b=0:1:1",
         "'exp-b=0:1:1': COUNT must be a whole number from 2 to 1000000 unless FIRST equals LAST, "
         "not '1'"},
        {"exp-b=1:1:0", "'exp-b=1:1:0': COUNT must be a whole number from 1 to 1000000, not '0'"},
        {"exp-b=0:1:1000001",
         "'exp-b=0:1:1000001': COUNT must be a whole number from 2 to 1000000 unless FIRST "
         "equals LAST, not '1000001'"},
        {"exp-b=0:1:x",
         "'exp-b=0:1:x': COUNT must be a whole number from 2 to 1000000 unless FIRST equals LAST, "
         "not 'x'"},
        // The nearest COUNTs whose step works: 1/6 never ends, 1/5 and
        // 1/8 do; 0.6 to 1.6 in 19 steps, but in 16 or 20.
        {"exp-b=0:1:7", "'exp-b=0:1:7': " + tooFine + "; COUNT 6 or 9 works"},
        {"exp-a=0.6:1.6:20", "'exp-a=0.6:1.6:20': " + tooFine + "; COUNT 17 or 21 works"},
        // A span of 100 digits gets COUNTs, one of 101 none.
        {"exp-b=0:1e99:4", "'exp-b=0:1e99:4': " + tooFine + "; COUNT 3 or 5 works"},
        {"exp-b=0:1e100:4", "'exp-b=0:1e100:4': " + tooFine},
        // The nearest above at the most values a sweep may take: 999999
        // intervals divide 999999.
        {"exp-b=0:999999:999998", "'exp-b=0:999999:999998': " + tooFine + "; COUNT 999001 or 1000000 works"},
        // None above: 800000 intervals is the last that 10^9 divides.
        {"exp-b=0:1:999999", "'exp-b=0:1:999999': " + tooFine + "; COUNT 800001 works"},
        // Whole values: 1 in 2 intervals is no whole step, 1 in 1 is.
        {"money=100:101:3",
         "'money=100:101:3': the values must be whole numbers, and the step is 0.5; "
         "COUNT 2 works"},
        {"money=0:12:6",
         "'money=0:12:6': the values must be whole numbers, and the step is 2.4; "
         "COUNT 5 or 7 works"},
        // A whole span with no divisor near: 1000000006 is 2 times a prime.
        {"money=1:1000000007:999999",
         "'money=1:1000000007:999999': the step (LAST - FIRST) / (COUNT - 1) is not a decimal with at "
         "most 9 more places than FIRST and LAST; COUNT 3 works"},
    };
    for (const Refused& each : cases) {
        EXPECT_EQ(refusal(each.text), each.message) << each.text;
    }
}

TEST(Sweep, ListsAtMostAMillionValues) {
    std::string list = "plays=1";
    // The list starts with one value, so counting from 1 brings it to exactly maxSweepValues, the
    // longest that is accepted.
    for (int i = 1; i < lab::maxSweepValues; ++i) {
        list += ",1";
    }
    EXPECT_EQ(parse(list).values.size(), 1000000U);
    // The message quotes the whole text, some two million characters, so its end alone is compared
    // and a failure prints no more than the first 40.
    EXPECT_TRUE(refusal(list + ",1").ends_with("': more than 1000000 values"))
        << refusal(list + ",1").substr(0, 40);
}

TEST(Sweep, TakesTenPlacesBeyondTheEndsOnlyWhenTheyHaveOneMore) {
    // 1/1024 needs 10 places: refused from whole ends, made from ends of one.
    EXPECT_NE(refusal("exp-a=0:1:1025"), "");
    // The places count as written, not by value: 0.0 and 1.0 have one each, which allows 1 + 9 =
    // 10, while 0 and 1 allow 9. The results still drop spare zeros, so the last value is "1".
    const Values values = parse("exp-a=0.0:1.0:1025").values;
    EXPECT_EQ(values[1], "0.0009765625");
    EXPECT_EQ(values.back(), "1");
}

TEST(SweepPoints, VaryTheLastSweepFastest) {
    const lab::SweepPoints points({parse("exp-b=0.8,0.9"), parse("ucb1.c=1:3:3")});
    ASSERT_EQ(points.size(), 6);
    std::vector<std::string> seen;
    // With three values in the last sweep, point i takes value i / 3 of the first and i % 3 of the
    // last: point 4 is 0.9 and 2.
    for (std::int64_t i = 0; i < points.size(); ++i) {
        const std::vector<lab::SweptValue> point = points.point(i);
        ASSERT_EQ(point.size(), 2U);
        EXPECT_EQ(point[0].key, "exp-b");
        EXPECT_EQ(point[1].key, "ucb1.c");
        seen.push_back(std::string(point[0].value) + " " + std::string(point[1].value));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"0.8 1", "0.8 2", "0.8 3", "0.9 1", "0.9 2", "0.9 3"}));
}

TEST(SweepPoints, WithoutSweepsAreOnePointThatSetsNothing) {
    const lab::SweepPoints points;
    // A product over no sweeps is 1, not 0, so there is still one point to run, with no settings
    // to change.
    EXPECT_EQ(points.size(), 1);
    EXPECT_TRUE(points.point(0).empty());
}

std::string pointsRefusal(std::vector<lab::Sweep> sweeps) {
    try {
        // The constructor does all the checking, so building the object is the whole test.
        const lab::SweepPoints points(std::move(sweeps));
    } catch (const lab::SweepError& error) {
        return error.what();
    }
    return "";
}

TEST(SweepPoints, RefuseAKeySweptTwiceAndTooManyPoints) {
    // The two sweeps of exp-b differ in form and values and do not stand side by side; the key
    // alone makes them clash.
    EXPECT_EQ(pointsRefusal({parse("exp-b=1,2"), parse("money=1,2"), parse("exp-b=3:4:2")}),
              "'exp-b' is swept twice");
    // Built by hand, because parse() already refuses a text with an empty value and so cannot
    // produce this.
    EXPECT_EQ(pointsRefusal({{"exp-b", {}}}), "'exp-b' has no values");
    // 1000 * 1000 points fit, one more value does not; the count of points
    // is named exactly also where no 64 bits hold it.
    const lab::Sweep wide = parse("exp-a=1:1000:1000");
    // Keys such as b are unknown to kindOf, so these sweeps are also built directly; the points
    // are made without asking for a key's kind. Exactly 1000000 points are still accepted.
    EXPECT_EQ(pointsRefusal({wide, {"b", wide.values}}), "");
    EXPECT_EQ(pointsRefusal({wide, {"b", wide.values}, {"c", {"1", "2"}}}),
              "the sweeps make 2000000 points, more than the 1000000 an experiment may have");
    // Sweeps of one value multiply the count by 1 wherever they stand: 1 * 1000 * 1000 * 1 * 2 is
    // again 2000000.
    EXPECT_EQ(pointsRefusal({{"c", {"1"}}, wide, {"b", wide.values}, {"d", {"1"}}, {"e", {"1", "2"}}}),
              "the sweeps make 2000000 points, more than the 1000000 an experiment may have");
    const lab::Sweep widest = parse("exp-a=1:1000000:1000000");
    EXPECT_EQ(pointsRefusal({widest, {"b", widest.values}, {"c", widest.values}, {"d", widest.values}}),
              "the sweeps make 1000000000000 points, more than the 1000000 an experiment may have");
}

}  // namespace
