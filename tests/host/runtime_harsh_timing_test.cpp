// Harsh timing switched by a world: the seed it uses is printed on standard
// error and can be given back, the pool starts over with one worker, and a
// world without the option returns to what the environment set.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <vostrel_sim/control.h>
#include <vostrel_sim/control.hpp>

#include "support/host_library.hpp"

namespace {

// An empty variable counts as unset, while any other text counts as set, even "0".
bool harshFromEnvironment() {
    const char* value = std::getenv("VSIM_HARSH");
    return value && *value;
}

class HarshTiming : public ::testing::Test {
protected:
    // Harsh timing and the pool's size hold for the whole process, so they are reset before
    // another test runs.
    void TearDown() override { vsim::resetWorld(); }
};

TEST_F(HarshTiming, AWorldSeedIsUsedAndPrinted) {
    // Capturing has to begin before the world is loaded, because the seed is printed during the
    // load.
    host::StderrCapture stderrText;
    ASSERT_EQ(vsim_load_world_json(R"({"harsh": 424242, "radios": [{"kind": "Bluetooth", "state": "On"}]})"), 0)
        << vsim_last_error();
    EXPECT_TRUE(vsim::harshTiming());
    EXPECT_EQ(vsim::harshSeed(), 424242u);
    EXPECT_EQ(vsim::poolInfo().baseWorkers, 1u);
    EXPECT_NE(stderrText.text().find("seed 424242 (VSIM_HARSH=424242 replays it)"), std::string::npos)
        << stderrText.text();
    EXPECT_EQ(host::lib().checkBluetooth(), 1) << "the runtime works with one worker";
}

TEST_F(HarshTiming, ARandomSeedIsPrintedSoThatItCanBeGivenBack) {
    host::StderrCapture stderrText;
    ASSERT_EQ(vsim_load_world_json(R"({"harsh": "random"})"), 0) << vsim_last_error();
    ASSERT_TRUE(vsim::harshTiming());
    const std::string seed = std::to_string(vsim::harshSeed());
    EXPECT_NE(stderrText.text().find("VSIM_HARSH=" + seed + " replays it"), std::string::npos) << stderrText.text();
    // The seed goes back as a bare JSON number; in quotes it would be a string, and "random" is
    // the one string these tests see accepted.
    ASSERT_EQ(vsim_load_world_json(("{\"harsh\": " + seed + "}").c_str()), 0) << vsim_last_error();
    EXPECT_EQ(std::to_string(vsim::harshSeed()), seed);
}

TEST_F(HarshTiming, AWorldWithoutTheOptionReturnsToTheEnvironmentsSetting) {
    ASSERT_EQ(vsim_load_world_json(R"({"harsh": 7})"), 0);
    ASSERT_EQ(vsim_load_world_json(R"({"radios": []})"), 0);
    // Compared with the environment rather than with false, so that the test also holds in a run
    // started with VSIM_HARSH set.
    EXPECT_EQ(vsim::harshTiming(), harshFromEnvironment());
    // An explicit false differs from leaving the option out: it turns harsh timing off whatever
    // the environment says, and the pool has more than one base worker again.
    ASSERT_EQ(vsim_load_world_json(R"({"harsh": false})"), 0);
    EXPECT_FALSE(vsim::harshTiming());
    EXPECT_GT(vsim::poolInfo().baseWorkers, 1u);
}

TEST_F(HarshTiming, ASeedThatIsNeitherNumberNorRandomIsRefused) {
    // A string other than "random", a negative number and a value of the wrong JSON type are each
    // refused, with an error that names the option.
    for (const char* world : {R"({"harsh": "loud"})", R"({"harsh": -3})", R"({"harsh": [1]})"}) {
        EXPECT_EQ(vsim_load_world_json(world), -1) << world;
        EXPECT_NE(std::string(vsim_last_error()).find("harsh:"), std::string::npos) << vsim_last_error();
    }
}

}  // namespace
