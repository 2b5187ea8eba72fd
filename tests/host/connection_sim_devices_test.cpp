// The simulated devices on their own: what the "devices" section accepts and
// rejects, and the verbs' checks.
#include <stdexcept>

#include <gtest/gtest.h>
#include <vostrel_sim/control.h>
#include <vostrel_sim/control.hpp>
#include <vostrel_sim/devices.hpp>

#include "support/connection_fixture.hpp"

namespace host {
namespace {

// Feeds malformed device declarations to the world loader and expects each to be refused with a
// message that names the fault, then tries the device verbs on declared and undeclared addresses.
// The C++ verbs throw invalid_argument, while their C counterparts return -1 and leave the text
// for vsim_last_error. The simulated world is shared state, so the tests reset it around their
// work.
struct BadWorld {
    const char* name;
    const char* devices;
    const char* mentions;  // part of the message
};

void PrintTo(const BadWorld& b, std::ostream* os) { *os << b.name; }

class DevicesSection : public ::testing::TestWithParam<BadWorld> {
protected:
    // Runs after a failed test too, so a world that was wrongly accepted does not reach the next
    // test.
    void TearDown() override { vsim::resetWorld(); }
};

TEST_P(DevicesSection, RejectsWithAMessageNamingTheField) {
    const std::string world = std::string(R"({"devices": )") + GetParam().devices + "}";
    try {
        vsim::loadWorldJson(world);
        // Reached only when the load threw nothing; an exception of another type passes the
        // handler below and fails the test as well.
        FAIL() << "accepted " << world;
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find(GetParam().mentions), std::string::npos) << e.what();
    }
}

// In the case "twice" the number 5 and the string "0x5" are the same address, so duplicates are
// found by value and not by spelling.
INSTANTIATE_TEST_SUITE_P(
    Worlds, DevicesSection,
    ::testing::Values(BadWorld{"notAList", R"({"address": 1})", "must be a list"},
                      BadWorld{"noAddress", R"([{"name": "x"}])", "'address'"},
                      BadWorld{"badAddress", R"([{"address": "0xZZ"}])", "hexadecimal"},
                      BadWorld{"twice", R"([{"address": 5}, {"address": "0x5"}])", "declared twice"},
                      BadWorld{"badStatus", R"([{"address": 5, "discoveryStatus": "Sometimes"}])", "discoveryStatus"},
                      BadWorld{"badServiceUuid", R"([{"address": 5, "services": [{"uuid": "18"}]}])", "UUID"},
                      BadWorld{"serviceWithoutUuid", R"([{"address": 5, "services": [{}]}])", "'uuid'"}),
    [](const ::testing::TestParamInfo<BadWorld>& p) { return std::string(p.param.name); });

TEST(DeviceVerbs, NameOnlyDeclaredDevices) {
    vsim::resetWorld();
    EXPECT_THROW(vsim::linkLoss(kNowhere), std::invalid_argument);
    EXPECT_THROW(vsim::setMaxPduSize(kNowhere, 23), std::invalid_argument);
    EXPECT_EQ(vsim_link_loss(kNowhere, 3), -1);
    EXPECT_NE(std::string(vsim_last_error()).find("0000123456789ABC"), std::string::npos);
    EXPECT_EQ(vsim_set_max_pdu_size(kPulse, 100), 0);
    EXPECT_EQ(vsim::maxPduSize(kPulse), 100);
    EXPECT_EQ(vsim_set_session_status(kPulse, 1, 0), 0) << "no session open: nothing to tell";
    vsim::resetWorld();
    // The 100 set above is gone and the declared 247 is back.
    EXPECT_EQ(vsim::maxPduSize(kPulse), 247) << "a new world starts from its declaration";
}

}  // namespace
}  // namespace host
