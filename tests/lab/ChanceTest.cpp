#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <random>
#include <span>
#include <stdexcept>
#include <vector>

#include <minicasino/lab.h>

#include "core/LaneEngine.h"
#include "core/ZigguratTables.h"

namespace {

namespace lab = minicasino::lab;

// The sample's mean, variance and skewness (third central moment over the
// variance to the power 3/2), and its kurtosis (fourth over the square).
struct Moments {
    double mean;
    double variance;
    double skew;
    double kurtosis;
};

template <typename Draw>
Moments momentsOf(int count, Draw draw) {
    std::vector<double> values(static_cast<std::size_t>(count));
    double sum = 0.0;
    for (double& value : values) {
        value = draw();
        sum += value;
    }
    const double mean = sum / count;
    double m2 = 0.0;
    double m3 = 0.0;
    double m4 = 0.0;
    for (const double value : values) {
        const double d = value - mean;
        m2 += d * d;
        m3 += d * d * d;
        m4 += d * d * d * d;
    }
    m2 /= count;
    m3 /= count;
    m4 /= count;
    return {mean, m2, m3 / std::pow(m2, 1.5), m4 / (m2 * m2)};
}

TEST(Mt19937_64, GivesTheStandardEnginesSequence) {
    for (const std::uint64_t seed : {0ULL, 1ULL, 3690ULL, 4294967295ULL, 18446744073709551615ULL}) {
        std::mt19937_64 standard(seed);
        lab::detail::Mt19937_64 engine;
        engine.seed(seed + 1);
        engine();  // seeding again restarts the sequence, wherever it was
        engine.seed(seed);
        for (int i = 0; i < 2000; ++i) {
            ASSERT_EQ(engine(), standard()) << "seed " << seed << ", output " << i;
        }
    }
    // The standard's own check: the 10000th output for the default seed.
    lab::detail::Mt19937_64 engine;
    engine.seed(5489U);
    for (int i = 1; i < 10000; ++i) {
        engine();
    }
    EXPECT_EQ(engine(), 9981545732273789042ULL);
}

// Every lane gives its own engine's outputs, past several twists, for a full
// batch, a partial one (the lanes past it as seed 0) and seeds at the ends of
// 32 bits; seeding again restarts every lane.
TEST(LaneMt19937_64, EveryLaneGivesItsOwnEnginesSequence) {
    constexpr std::size_t lanes = lab::detail::LaneMt19937_64::lanes;
    std::vector<std::uint32_t> full(lanes);
    for (std::size_t i = 0; i < lanes; ++i) {
        full[i] = 4294967295U - static_cast<std::uint32_t>(i * 977);
    }
    const std::vector<std::vector<std::uint32_t>> seedSets{full, {0U, 1U, 3690U, 4294967295U}, {}};
    for (const std::vector<std::uint32_t>& seeds : seedSets) {
        std::vector<lab::detail::Mt19937_64> alone(lanes);
        for (std::size_t i = 0; i < lanes; ++i) {
            alone[i].seed(i < seeds.size() ? seeds[i] : 0U);
        }
        lab::detail::LaneMt19937_64 engines;
        engines.seed(std::vector<std::uint32_t>(lanes, 7U));
        std::array<std::uint64_t, lanes> out{};
        engines.next(out);
        engines.seed(seeds);
        for (int draw = 0; draw < 1000; ++draw) {
            engines.next(out);
            for (std::size_t i = 0; i < lanes; ++i) {
                ASSERT_EQ(out[i], alone[i]()) << seeds.size() << " seeds, lane " << i << ", output " << draw;
            }
        }
    }
    lab::detail::LaneMt19937_64 engines;
    EXPECT_THROW(engines.seed(std::vector<std::uint32_t>(lanes + 1, 0U)), std::invalid_argument);
}

// Each lane at its own pace gives its own engine's outputs: lanes draw
// different counts a step, up to the whole look-ahead, one at a time or
// skipped after looking at them, across many twists (past a twist's end
// within a skip as well), and the look-ahead shows the outputs to come.
TEST(PacedMt19937_64, EveryLaneGivesItsOwnEnginesSequenceAtItsOwnPace) {
    using Paced = lab::detail::PacedMt19937_64;
    const std::vector<std::uint32_t> seeds{4294967295U, 0U, 3690U, 17U, 123456789U};
    std::vector<std::mt19937_64> alone;
    for (std::size_t i = 0; i < Paced::lanes; ++i) {
        alone.emplace_back(i < seeds.size() ? seeds[i] : 0U);
    }
    Paced engines;
    engines.seed(std::vector<std::uint32_t>(Paced::lanes, 7U));
    (void)engines(0);
    engines.seed(seeds);
    for (int step = 0; step < 2000; ++step) {
        for (std::size_t lane = 0; lane < Paced::lanes; ++lane) {
            const std::size_t count = (lane * 7 + static_cast<std::size_t>(step)) % (Paced::ahead + 1);
            std::vector<std::uint64_t> expected(count);
            for (std::uint64_t& output : expected) {
                output = alone[lane]();
            }
            if (lane % 2 == 0) {
                for (std::size_t i = 0; i < count; ++i) {
                    ASSERT_EQ(lab::detail::Mt19937_64::temper(engines.words(lane)[i]), expected[i])
                        << "lane " << lane << ", step " << step;
                }
                engines.skip(lane, count);
            } else {
                for (std::size_t i = 0; i < count; ++i) {
                    ASSERT_EQ(engines(lane), expected[i]) << "lane " << lane << ", step " << step;
                }
            }
        }
    }
    EXPECT_THROW(engines.seed(std::vector<std::uint32_t>(Paced::lanes + 1, 0U)), std::invalid_argument);
}

// peek gives the next output without drawing it; drawPeeked draws it or not,
// across a twist.
TEST(Mt19937_64, PeekedOutputsAreDrawnOnlyWhenAsked) {
    std::mt19937_64 standard(3690U);
    lab::detail::Mt19937_64 engine;
    engine.seed(3690U);
    for (int i = 0; i < 700; ++i) {
        const std::uint64_t expected = standard();
        ASSERT_EQ(engine.peek(), expected) << i;
        engine.drawPeeked(false);
        ASSERT_EQ(engine.peek(), expected) << i;
        engine.drawPeeked(true);
    }
    EXPECT_EQ(engine(), standard());
}

TEST(Chance, NormalVariatesHaveTheStandardNormalsMoments) {
    lab::Chance chance;
    chance.seed(2026);
    constexpr int count = 2000000;
    int inTail = 0;
    const Moments moments = momentsOf(count, [&] {
        const double x = chance.normal();
        inTail += static_cast<int>(std::abs(x) > lab::ziggurat::tailStart);
        return x;
    });
    // Five standard errors each: sqrt(1/n), sqrt(2/n), sqrt(6/n), sqrt(96/n).
    EXPECT_NEAR(moments.mean, 0.0, 5 * std::sqrt(1.0 / count));
    EXPECT_NEAR(moments.variance, 1.0, 5 * std::sqrt(2.0 / count));
    EXPECT_NEAR(moments.skew, 0.0, 5 * std::sqrt(6.0 / count));
    EXPECT_NEAR(moments.kurtosis, 3.0, 5 * std::sqrt(96.0 / count));
    // Beyond the last layer, drawn apart: P(|x| > 3.654) = 2.58e-4.
    const double expectedTail = 2.5814e-4 * count;
    EXPECT_NEAR(inTail, expectedTail, 5 * std::sqrt(expectedTail));
}

class GammaVariates : public testing::TestWithParam<double> {};

INSTANTIATE_TEST_SUITE_P(Shapes, GammaVariates, testing::Values(0.05, 0.3, 0.7, 1.0, 1.5, 4.0, 30.0, 2000.0),
                         [](const testing::TestParamInfo<double>& info) {
                             std::string name = std::to_string(info.param);
                             name.erase(name.find_last_not_of('0') + 1);
                             for (char& c : name) {
                                 c = c == '.' ? '_' : c;
                             }
                             return "Shape" + name;
                         });

// A gamma of shape k and scale 1 has mean k, variance k and skewness
// 2 / sqrt(k).
TEST_P(GammaVariates, HaveTheDistributionsMoments) {
    const double shape = GetParam();
    lab::Chance chance;
    chance.seed(7);
    const lab::Chance::GammaShape gammaShape(shape);
    constexpr int count = 400000;
    const Moments moments = momentsOf(count, [&] { return chance.gamma(gammaShape); });
    // Five standard errors for the mean and the variance (the fourth central
    // moment is 3k^2 + 6k), and for the skewness about five of a normal
    // sample's, widened as the skewness grows.
    EXPECT_NEAR(moments.mean, shape, 5 * std::sqrt(shape / count));
    EXPECT_NEAR(moments.variance / shape, 1.0, 5 * std::sqrt((2.0 + 6.0 / shape) / count));
    const double skew = 2.0 / std::sqrt(shape);
    EXPECT_NEAR(moments.skew, skew, 5 * std::sqrt(6.0 / count) * (1.0 + skew * skew));
}

TEST(Chance, GammaShapesMustBeAboveZeroAndFinite) {
    for (const double shape : {0.0, -0.0, -1.0, std::numeric_limits<double>::infinity(),
                               std::numeric_limits<double>::quiet_NaN()}) {
        EXPECT_THROW(lab::Chance::GammaShape{shape}, std::invalid_argument) << shape;
        lab::Chance chance;
        EXPECT_THROW(chance.gamma(shape), std::invalid_argument) << shape;
    }
    EXPECT_EQ(lab::Chance::GammaShape(std::numeric_limits<double>::denorm_min()).value(),
              std::numeric_limits<double>::denorm_min());
}

// seed() restarts all that a variate depends on, the unused half of a
// squeeze's output included: after it, the variates are a fresh Chance's.
TEST(Chance, SeedingAgainRestartsTheVariates) {
    lab::Chance fresh;
    fresh.seed(11);
    std::vector<double> expected;
    for (int i = 0; i < 4; ++i) {
        expected.push_back(fresh.gamma(2.0));
    }
    // After each count of earlier variates, odd and even counts of the
    // squeeze's uniforms among them.
    for (int earlier = 1; earlier <= 4; ++earlier) {
        lab::Chance used;
        used.seed(12);
        for (int i = 0; i < earlier; ++i) {
            used.gamma(2.0);
        }
        used.seed(11);
        std::vector<double> drawn;
        for (int i = 0; i < 4; ++i) {
            drawn.push_back(used.gamma(2.0));
        }
        EXPECT_EQ(drawn, expected) << earlier << " earlier variates";
    }
}

// gammas draws what gamma draws for each shape in turn, and leaves the
// engine where gamma leaves it: shapes below 1 (a further uniform each), at
// 1 (the most tries sent to the logarithms) and large, after an odd and an
// even count of the squeeze's uniforms, over enough draws for rejected
// tries and the engine's twists.
TEST(Chance, GammasDrawWhatGammaDrawsInTurn) {
    const std::vector<double> values = {0.3, 1.0, 1.0, 2.5, 40.0, 1.0, 7.0, 1500.0};
    std::vector<lab::Chance::GammaShape> shapes;
    for (const double value : values) {
        shapes.emplace_back(value);
    }
    for (const std::size_t earlier : {std::size_t{0}, std::size_t{1}}) {
        lab::Chance inTurn;
        lab::Chance together;
        inTurn.seed(77);
        together.seed(77);
        for (std::size_t i = 0; i < earlier; ++i) {
            inTurn.gamma(shapes[0]);
            together.gamma(shapes[0]);
        }
        for (int round = 0; round < 2000; ++round) {
            // From 1 to all 8 shapes, starting at each in turn.
            const auto first = static_cast<std::size_t>(round) % shapes.size();
            const std::size_t count = 1 + static_cast<std::size_t>(round / 8) % shapes.size();
            std::vector<const lab::Chance::GammaShape*> drawnShapes;
            std::vector<double> expected;
            for (std::size_t i = 0; i < count; ++i) {
                drawnShapes.push_back(&shapes[(first + i) % shapes.size()]);
                expected.push_back(inTurn.gamma(*drawnShapes.back()));
            }
            std::vector<double> drawn(count);
            together.gammas(drawnShapes, drawn);
            ASSERT_EQ(drawn, expected) << earlier << " earlier, round " << round;
        }
        EXPECT_EQ(together.uniform(), inTurn.uniform()) << earlier << " earlier";
    }
}

// The exact variates of one seed, as every platform must give them: any
// difference in the arithmetic, the tables or the engine shows here.
TEST(Chance, GivesTheSameVariatesOnEveryPlatform) {
    lab::Chance chance;
    chance.seed(3690);
    const std::vector<double> expected = {0x1.213b8adc57684p-3,  -0x1.94320c511d66ap-2, 0x1.2298f396ef8b7p-2,
                                          0x1.92b1a13bd925bp-9,  0x1.46e0a08f64818p-2,  0x1.9b3cbe8f3a0cap-1,
                                          0x1.7ec30618a0866p+1,  0x1.20efa1bf46c8cp-4,  0x1.465a03205c153p-1,
                                          -0x1.73c9a6ba1a04cp-1, 0x1.19bad68a666d4p+2,  0x1.4c95abdf2ef38p+0,
                                          0x1.d4b90d3e9436p-4,   0x1.32471dadec381p-4,  0x1.0b9421f30919p+3,
                                          0x1.dcbeaaef590e2p-3,  0x1.2558bf55c3db5p+17};
    std::vector<double> drawn;
    for (int i = 0; i < 4; ++i) {
        drawn.push_back(chance.uniform());
        drawn.push_back(chance.normal());
        drawn.push_back(chance.gamma(1.0 + i));
        drawn.push_back(chance.gamma(0.25 * (i + 1)));
    }
    // Far enough into the sequence for the ziggurat's wedges and tail and
    // Marsaglia and Tsang's logarithms to have been taken.
    double sum = 0.0;
    for (int i = 0; i < 100000; ++i) {
        sum += chance.normal() + chance.gamma(1.5);
    }
    drawn.push_back(sum);
    ASSERT_EQ(drawn.size(), expected.size());
    for (std::size_t i = 0; i < drawn.size(); ++i) {
        EXPECT_EQ(drawn[i], expected[i]) << "value " << i << ": " << std::hexfloat << drawn[i];
    }
}

TEST(Chance, ZigguratLayersHaveEqualAreasUnderTheDensity) {
    using lab::ziggurat::edges;
    using lab::ziggurat::heights;
    const double area = lab::ziggurat::layerArea;
    EXPECT_EQ(edges[1], lab::ziggurat::tailStart);
    EXPECT_EQ(edges.back(), 0.0);
    EXPECT_EQ(heights.back(), 1.0);
    EXPECT_NEAR(edges[0] * heights[1], area, 1e-15);
    for (std::size_t i = 1; i + 1 < edges.size(); ++i) {
        ASSERT_GT(edges[i], edges[i + 1]) << i;
        ASSERT_NEAR(heights[i], std::exp(-0.5 * edges[i] * edges[i]), 1e-15) << i;
        ASSERT_NEAR(edges[i] * (heights[i + 1] - heights[i]), area, 1e-14) << i;
    }
}

}  // namespace
