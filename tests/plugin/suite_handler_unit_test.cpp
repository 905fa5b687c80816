// The suite access helper on its own, against a fake basic suite: what the
// loaded module cannot show, as no command acquires every suite at once.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host_arithmetic/ansi_services.h"
#include "plugin/suite_handler.h"

namespace {

// The fake host: answers every suite with a table, except the one named in
// `refused`, and records what it was asked.
struct FakeHost {
    // Each Acquire and Release in call order, as "+name version" or "-name version", compared
    // whole by the tests.
    std::vector<std::string> log;
    // Only a suite whose name equals this exactly is refused.
    std::string refused;
    // Returned for the refused suite; 0 in ARefusalThrowsAndReleasesWhatIsHeld, where the refusal
    // is only the null table.
    SPErr refusal_code = 0;
    // When set, the refused suite still receives a table pointer alongside refusal_code.
    bool table_with_refusal = false;
    // Only its address is used, as the table handed out.
    int table = 0;
};
// Acquire and Release are plain function pointers with no context argument, so they reach the
// fixture's host through this global, set and cleared by the fixture.
FakeHost* fake = nullptr;

SPErr Acquire(const char* name, A_long version, const void** suite) {
    fake->log.push_back("+" + std::string(name) + " " + std::to_string(version));
    if (fake->refused == name) {
        *suite = fake->table_with_refusal ? &fake->table : nullptr;
        return fake->refusal_code;
    }
    *suite = &fake->table;
    return 0;
}

SPErr Release(const char* name, A_long version) {
    fake->log.push_back("-" + std::string(name) + " " + std::to_string(version));
    // Every release answers nonzero; the expected logs show the handler releasing the rest
    // regardless.
    return 7;  // ignored
}

class SuiteHandlerUnit : public ::testing::Test {
  protected:
    SuiteHandlerUnit() {
        fake = &host;
        basic.AcquireSuite = Acquire;
        basic.ReleaseSuite = Release;
        utils.ansi = host_arithmetic::AnsiCallbacks();
        in_data.utils = &utils;
        in_data.pica_basicP = &basic;
        // Preset so the tests show AcquireOrReport adding the error flag to existing flags on
        // refusal and leaving them as they were on success.
        out_data.out_flags = PF_OutFlag_REFRESH_UI;
    }
    ~SuiteHandlerUnit() override { fake = nullptr; }

    FakeHost host;
    SPBasicSuite basic{};
    PF_UtilCallbacks utils{};
    PF_InData in_data{};
    PF_OutData out_data{};
};

TEST_F(SuiteHandlerUnit, AHandlerThatIsNotAskedAcquiresNothing) {
    { SuiteHandler suites(&basic); }
    EXPECT_TRUE(host.log.empty());
}

// Handle and Param Utils are each asked twice but acquired once, and the release order is the
// handler's own, not the order asked.
TEST_F(SuiteHandlerUnit, ReleasesParamUtilsThenUtilityThenHandleOnce) {
    {
        SuiteHandler suites(&basic);
        suites.HandleSuite();
        suites.UtilitySuite();
        suites.ParamUtilsSuite();
        suites.HandleSuite();
        suites.ParamUtilsSuite();
    }
    const std::vector<std::string> expected = {"+PF Handle Suite 2",      "+AEGP Utility Suite 7",
                                               "+PF Param Utils Suite 2", "-PF Param Utils Suite 2",
                                               "-AEGP Utility Suite 7",   "-PF Handle Suite 2"};
    EXPECT_EQ(host.log, expected);
}

TEST_F(SuiteHandlerUnit, ARefusalThrowsAndReleasesWhatIsHeld) {
    host.refused = "PF Param Utils Suite";
    host.refusal_code = 0;  // no error, but no table either
    PF_Err thrown = 0;
    try {
        SuiteHandler suites(&basic);
        suites.HandleSuite();
        suites.ParamUtilsSuite();
    } catch (PF_Err err) {
        thrown = err;
    }
    // A null table counts as a refusal even with code 0, and the thrown code is
    // PF_Err_BAD_CALLBACK_PARAM.
    EXPECT_EQ(thrown, PF_Err_BAD_CALLBACK_PARAM);
    const std::vector<std::string> expected = {"+PF Handle Suite 2", "+PF Param Utils Suite 2",
                                               "-PF Handle Suite 2"};
    // The Handle suite, already held, is released as the exception leaves the block; the refused
    // suite is never released.
    EXPECT_EQ(host.log, expected);
}

TEST_F(SuiteHandlerUnit, NoBasicSuiteThrowsBeforeAnything) {
    // The throw comes from the constructor, so there is no object to destroy and nothing is
    // released.
    EXPECT_THROW(SuiteHandler suites(nullptr), PF_Err);
    EXPECT_TRUE(host.log.empty());
}

TEST_F(SuiteHandlerUnit, ReleasesTheRenderSuitesInTheOrderAcquiredBeforeTheHandleSuite) {
    {
        SuiteHandler suites(&basic);
        suites.HandleSuite();
        suites.WorldSuite();
        suites.ColorSuite();
        suites.FillSuite();
        // A second ColorSuite request is served from what is held, with no new acquisition.
        suites.ColorSuite();
    }
    const std::vector<std::string> expected = {"+PF Handle Suite 2",     "+PF World Suite 2",
                                               "+PF ColorFloat Suite 1", "+PF Fill Matte Suite 2",
                                               "-PF World Suite 2",      "-PF ColorFloat Suite 1",
                                               "-PF Fill Matte Suite 2", "-PF Handle Suite 2"};
    EXPECT_EQ(host.log, expected);
}

// A refusal caught for the user: the thrown code returned, the message shown
// with the error flag added to what was there, and nothing acquired after it.
TEST_F(SuiteHandlerUnit, AcquireOrReportReturnsARefusalWithTheMessage) {
    host.refused = "PF ColorFloat Suite";
    host.refusal_code = 5;
    host.table_with_refusal = true;  // handed out with an error: still refused
    bool reached_fill = false;
    {
        SuiteHandler suites(&basic);
        // The lambda runs inside AcquireOrReport, which catches the throw; `suites` outlives the
        // call, so World is released only when the block ends.
        const PF_Err err = AcquireOrReport(&in_data, &out_data, "Couldn't load suite.", [&] {
            suites.WorldSuite();
            suites.ColorSuite();
            reached_fill = true;
            suites.FillSuite();
        });
        // The host's code 5 does not come back: the refusal is reported as
        // PF_Err_BAD_CALLBACK_PARAM.
        EXPECT_EQ(err, PF_Err_BAD_CALLBACK_PARAM);
    }
    EXPECT_FALSE(reached_fill);
    EXPECT_STREQ(out_data.return_msg, "Couldn't load suite.");
    EXPECT_EQ(out_data.out_flags, PF_OutFlag_REFRESH_UI | PF_OutFlag_DISPLAY_ERROR_MESSAGE);
    const std::vector<std::string> expected = {"+PF World Suite 2", "+PF ColorFloat Suite 1",
                                               "-PF World Suite 2"};
    EXPECT_EQ(host.log, expected);
}

TEST_F(SuiteHandlerUnit, AcquireOrReportSucceedsQuietly) {
    {
        SuiteHandler suites(&basic);
        const PF_ColorCallbacksFloatSuite1* color = nullptr;
        EXPECT_EQ(AcquireOrReport(&in_data, &out_data, "Couldn't load suite.",
                                  [&] { color = suites.ColorSuite(); }),
                  PF_Err_NONE);
        // The table reaches the caller through the lambda's capture.
        EXPECT_NE(color, nullptr);
    }
    EXPECT_STREQ(out_data.return_msg, "");
    EXPECT_EQ(out_data.out_flags, PF_OutFlag_REFRESH_UI);
    const std::vector<std::string> expected = {"+PF ColorFloat Suite 1", "-PF ColorFloat Suite 1"};
    EXPECT_EQ(host.log, expected);
}

}  // namespace
