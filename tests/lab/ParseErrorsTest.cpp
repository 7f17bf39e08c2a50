#include "app/ParseErrors.h"

#include <gtest/gtest.h>

#include <string>

namespace lab = minicasino::lab;

namespace {

TEST(LabParseErrors, SuggestsTheOptionMeantOnlyWhenOneIsNear) {
    CLI::App app;
    int value = 0;
    for (const char* name : {"--policy", "--runs", "--exp-a", "--exp-b", "--plays", "--threads"}) {
        app.add_option(name, value);
    }
    struct Case {
        const char* typed;
        const char* meant;
    };
    for (const Case& each : {
             Case{"--polcy", "--policy"},      // a letter left out
             Case{"--threadss", "--threads"},  // one too many
             Case{"--runz", "--runs"},         // one changed
             Case{"--plyas", "--plays"},       // two swapped
             Case{"-runs", "--runs"},          // a dash short
             Case{"--hepl", "--help"},         // CLI11's own option
             Case{"--exp", "--exp-a"},         // the start of two: the first
             Case{"--bogus", ""},              // nothing near
             Case{"--rn", ""},                 // two edits, but only two letters
             Case{"-x", ""},                   // one letter
             Case{"--pl", ""},                 // too short to be a start
         }) {
        EXPECT_EQ(lab::detail::nearestOption(each.typed, app), each.meant) << each.typed;
    }
}

}  // namespace
