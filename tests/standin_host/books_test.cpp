// The host's books, its suites, its handling of handles, and failure
// injection on the N-th call of every service.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/standin_host/fixture.h"

namespace {

using standin::EffectInstance;
using standin::Failure;
using standin::Host;
using standin::Service;
using standin_test::Describe;
using standin_test::FixtureEntryPoint;
using standin_test::RunInEffect;
using standin_test::ScriptedEntryPoint;

// Scans the problems in order and returns true as soon as one contains the phrase as a substring,
// so a test can match part of a longer message without its exact wording; an empty list yields
// false.
bool Mentions(const std::vector<std::string>& problems, const std::string& text) {
    for (const std::string& problem : problems) {
        if (problem.find(text) != std::string::npos) return true;
    }
    return false;
}

// Starts the fixture effect and stops it again, checking the books at each step and which handles
// the host holds between the two.
TEST(Books, BalanceOverAWellBehavedInstance) {
    Host host(FixtureEntryPoint());
    {
        // The instance lives in an inner block so that its destructor has run before the checks
        // that follow the block.
        EffectInstance instance(host);
        ASSERT_EQ(instance.Start(), PF_Err_NONE);
        EXPECT_TRUE(host.BooksBalanced()) << Describe(host.Problems());
        // The host holds what the effect handed over.
        EXPECT_TRUE(host.FindHandle(host.in_data.global_data).alive);
        EXPECT_TRUE(host.FindHandle(host.in_data.sequence_data).alive);
        // Exactly two live handles means Start left nothing behind beyond the global and sequence
        // data checked just above.
        EXPECT_EQ(host.LiveHandleCount(), 2);
        ASSERT_EQ(instance.Stop(), PF_Err_NONE);
    }
    // Once the instance is stopped and destroyed, the host is expected to have cleared both
    // pointers it held for the effect.
    EXPECT_EQ(host.in_data.global_data, nullptr);
    EXPECT_EQ(host.in_data.sequence_data, nullptr);
    EXPECT_EQ(host.LiveHandleCount(), 0);
    EXPECT_TRUE(host.BooksBalanced()) << Describe(host.Problems());
}

// Pairs an action word, which the fixture effect acts on when sent PF_Cmd_COMPLETELY_GENERAL, with
// a phrase the host's problem list must then contain.
struct Misbehaviour {
    const char* action;
    const char* problem;  // a phrase the books must show
};

// Lets gtest print just the action when a case fails, rather than the raw bytes of the struct.
void PrintTo(const Misbehaviour& misbehaviour, std::ostream* out) { *out << misbehaviour.action; }

class BooksCatch : public testing::TestWithParam<Misbehaviour> {};

// The books are checked before the action is sent, so any problem found afterwards comes from that
// one action. The action word travels as the command's extra pointer argument, which is not const,
// hence the cast.
TEST_P(BooksCatch, TheFault) {
    Host host(FixtureEntryPoint());
    EffectInstance instance(host);
    ASSERT_EQ(instance.Start(), PF_Err_NONE);
    ASSERT_TRUE(host.BooksBalanced()) << Describe(host.Problems());
    host.Send(PF_Cmd_COMPLETELY_GENERAL, nullptr, nullptr, const_cast<char*>(GetParam().action));
    EXPECT_TRUE(Mentions(host.Problems(), GetParam().problem)) << Describe(host.Problems());
}

// The name lambda turns each action into the test name, so every action must consist only of
// characters gtest accepts in a name, such as letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Standin, BooksCatch,
    testing::Values(Misbehaviour{"leak_handle", "a handle of 4 bytes was not disposed"},
                    Misbehaviour{"release_unacquired", "without an acquisition"},
                    Misbehaviour{"keep_suite", "acquired 1 more time(s) than released"},
                    Misbehaviour{"dispose_unknown", "a handle the host did not make"},
                    Misbehaviour{"dispose_twice", "already disposed"},
                    Misbehaviour{"checkin_unchecked", "not checked out"},
                    Misbehaviour{"keep_checkout", "without checkin_param"},
                    Misbehaviour{"foreign_ref", "effect_ref"},
                    Misbehaviour{"add_param", "add_param outside parameter set-up"},
                    Misbehaviour{"keep_world", "PF_NewWorld not disposed"}),
    [](const testing::TestParamInfo<Misbehaviour>& info) { return info.param.action; });

// The host keeps its suite books per version. Acquiring version 2 and releasing version 1
// therefore yields two problems, not a balance: version 2 is still held once, and version 1 was
// released without an acquisition.
TEST(Books, ReleaseUnderAnotherVersionIsUnbalanced) {
    Host host(FixtureEntryPoint());
    host.Send(PF_Cmd_COMPLETELY_GENERAL, nullptr, nullptr,
              const_cast<char*>("release_other_version"));
    const std::vector<std::string> problems = host.Problems();
    EXPECT_TRUE(Mentions(problems, "\"PF Handle Suite\" version 2 acquired 1 more"))
        << Describe(problems);
    EXPECT_TRUE(Mentions(problems, "\"PF Handle Suite\" version 1 without an acquisition"))
        << Describe(problems);
    // SuitesHeld confirms that the version 2 acquisition is still counted as outstanding.
    EXPECT_EQ(host.SuitesHeld("PF Handle Suite", 2), 1);
}

// Refuses the first acquisition of the handle suite after Start, so the effect cannot dispose its
// global data during Stop and returns PF_Err_BAD_CALLBACK_PARAM.
TEST(Books, AFailedSetDownKeepsTheHandleForAnotherTry) {
    Host host(FixtureEntryPoint());
    {
        EffectInstance instance(host);
        ASSERT_EQ(instance.Start(), PF_Err_NONE);
        host.InjectFailure(Failure::RefuseSuite("PF Handle Suite", 1));
        EXPECT_EQ(instance.Stop(), PF_Err_BAD_CALLBACK_PARAM);
    }
    // The effect could not give its global data back: the host still holds it.
    ASSERT_NE(host.in_data.global_data, nullptr);
    // The books still balance because the host still owns the handle as global data; an undisposed
    // handle is not counted as a leak while the host holds it.
    EXPECT_TRUE(host.BooksBalanced()) << Describe(host.Problems());
    // The refusal was armed for one call and has been used, so a second set-down can acquire the
    // suite and give the handle back.
    EXPECT_EQ(host.Send(PF_Cmd_GLOBAL_SETDOWN), PF_Err_NONE);
    EXPECT_EQ(host.in_data.global_data, nullptr);
    EXPECT_EQ(host.LiveHandleCount(), 0);
    EXPECT_TRUE(host.BooksBalanced()) << Describe(host.Problems());
}

TEST(Books, ASetDownThatKeepsItsHandleLeaksIt) {
    // The scripted entry point runs whatever body SetEffectBody installs, so this test can script
    // a set-down that skips disposal.
    Host host(&ScriptedEntryPoint);
    standin_test::SetEffectBody([](PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, void*) {
        // Only global set-up allocates; every other command, set-down included, falls through and
        // returns success without touching the handle.
        if (cmd == PF_Cmd_GLOBAL_SETUP) out_data->global_data = in_data->utils->host_new_handle(8);
        return PF_Err_NONE;  // and set-down forgets to dispose it
    });
    ASSERT_EQ(host.Send(PF_Cmd_GLOBAL_SETUP), PF_Err_NONE);
    // Right after set-up the 8-byte handle is held as global data, so nothing is reported yet.
    EXPECT_TRUE(host.BooksBalanced()) << Describe(host.Problems());
    ASSERT_EQ(host.Send(PF_Cmd_GLOBAL_SETDOWN), PF_Err_NONE);
    // Clears the scripted body before the expectations, so later tests in this process do not run
    // this lambda.
    standin_test::SetEffectBody(nullptr);
    // After set-down the host expects global data to be gone. The 8-byte handle it still finds is
    // reported as a leak with its size.
    EXPECT_TRUE(Mentions(host.Problems(), "a handle of 8 bytes was not disposed"))
        << Describe(host.Problems());
}

TEST(Books, ParameterSetUpMustDeclareWhatItAdded) {
    Host host(&ScriptedEntryPoint);
    // The same body answers every command, and PF_Cmd_PARAMS_SETUP is the only one this test
    // sends.
    standin_test::SetEffectBody([](PF_Cmd, PF_InData*, PF_OutData* out_data, void*) {
        out_data->num_params = 3;  // but adds nothing
        return PF_Err_NONE;
    });
    host.Send(PF_Cmd_PARAMS_SETUP);
    standin_test::SetEffectBody(nullptr);
    // The host compares the declared count with the parameters it actually holds; with none added,
    // it holds only the single one it has without the effect's help.
    EXPECT_TRUE(Mentions(host.Problems(), "declared 3 parameters but the host holds 1"))
        << Describe(host.Problems());
}

// No command is running here, so each service is expected to refuse instead of acting.
TEST(Host, ServicesOutsideACommandRefuseQuietly) {
    Host host(FixtureEntryPoint());
    EXPECT_EQ(host.in_data.utils->host_new_handle(8), nullptr);
    // table starts out non-null. The test checks only the error code of the refused acquisition,
    // not what happens to table.
    const void* table = &host;
    EXPECT_NE(host.in_data.pica_basicP->AcquireSuite("PF Handle Suite", 2, &table), 0);
    EXPECT_NE(host.in_data.inter.progress(host.in_data.effect_ref, 0, 1), PF_Err_NONE);
    // A refused call outside a command is expected to leave the call count at zero.
    EXPECT_EQ(host.CallCount(Service::UtilsNewHandle), 0);
}

TEST(Host, SpeaksItsInterfaceGenerationAndOffersBothSuiteVersions) {
    Host host(&ScriptedEntryPoint);
    // The host reports the same interface generation the headers were built with.
    EXPECT_EQ(host.in_data.version_major, PF_PLUG_IN_VERSION);
    EXPECT_EQ(host.in_data.version_minor, PF_PLUG_IN_SUBVERS);
    struct Offer {
        const char* name;
        A_long version;
        bool offered;
    };
    // The first nine entries must be offered. The last three are not: handle suite version 3,
    // utility suite version 6, and a name the host does not know.
    const Offer offers[] = {
        {kPFHandleSuite, 1, true},     {kPFHandleSuite, 2, true},
        {kPFParamUtilsSuite, 1, true}, {kPFParamUtilsSuite, 2, true},
        {kPFANSISuite, 1, true},       {kAEGPUtilitySuite, 7, true},
        {kPFWorldSuite, 2, true},      {kPFColorCallbacksFloatSuite, 1, true},
        {kPFFillMatteSuite, 2, true},  {kPFHandleSuite, 3, false},
        {kAEGPUtilitySuite, 6, false}, {"PF Nonexistent Suite", 1, false},
    };
    for (const Offer& offer : offers) {
        // Each acquisition runs in its own command, because services outside a command refuse.
        RunInEffect(host, [&](PF_InData* in_data) {
            // table starts as a non-null address, so expecting null after a refusal shows the host
            // writes null on refusal rather than leaving the value untouched.
            const void* table = &offer;
            const SPErr err = in_data->pica_basicP->AcquireSuite(offer.name, offer.version, &table);
            if (offer.offered) {
                EXPECT_EQ(err, 0) << offer.name << " " << offer.version;
                EXPECT_NE(table, nullptr) << offer.name << " " << offer.version;
                // Offered suites are released at once, so the final balance check covers every
                // acquisition.
                in_data->pica_basicP->ReleaseSuite(offer.name, offer.version);
            } else {
                EXPECT_EQ(err, standin::kSuiteNotOffered) << offer.name << " " << offer.version;
                EXPECT_EQ(table, nullptr) << offer.name << " " << offer.version;
            }
            return PF_Err_NONE;
        });
    }
    // Refused acquisitions are expected to leave no entry in the books.
    EXPECT_TRUE(host.BooksBalanced()) << Describe(host.Problems());
}

TEST(Host, LogsSuiteCallsInOrder) {
    Host host(FixtureEntryPoint());
    // With no call number given, the refusal is expected to hit the fixture's first acquisition of
    // the utility suite during set-up.
    host.InjectFailure(Failure::RefuseSuite("AEGP Utility Suite"));
    // Global set-up: the handle suite is acquired, the utility suite refused,
    // and the handle suite released as the effect gives up.
    EXPECT_EQ(host.Send(PF_Cmd_GLOBAL_SETUP), PF_Err_BAD_CALLBACK_PARAM);
    // Keeps only the acquire and release records from the log, formatted as "service name
    // version", with " injected" added to any record the armed failure produced.
    std::vector<std::string> suite_calls;
    for (const standin::CallRecord& call : host.call_log()) {
        if (call.service == Service::AcquireSuite || call.service == Service::ReleaseSuite) {
            suite_calls.push_back(std::string(standin::ServiceName(call.service)) + " " +
                                  call.suite_name + " " + std::to_string(call.suite_version) +
                                  (call.injected ? " injected" : ""));
        }
    }
    // The fixture asks for the handle suite of its interface generation.
    const std::string handle_suite =
        std::string(kPFHandleSuite) + " " + (OSTREL_INTERFACE_12_10 ? "1" : "2");
    // Only three records are expected. The refused utility acquisition has no matching release,
    // because it was never held. For example, when OSTREL_INTERFACE_12_10 is set, the first entry
    // reads "AcquireSuite PF Handle Suite 1".
    const std::vector<std::string> expected = {
        "AcquireSuite " + handle_suite,
        "AcquireSuite AEGP Utility Suite 7 injected",
        "ReleaseSuite " + handle_suite,
    };
    EXPECT_EQ(suite_calls, expected);
    EXPECT_TRUE(host.BooksBalanced()) << Describe(host.Problems());
}

TEST(Host, ATableHandedOutWithAnErrorIsNotAcquired) {
    Host host(&ScriptedEntryPoint);
    // A Code failure lets the call hand out its table but still return 77. Setting suite_name
    // limits the count to world suite acquisitions, so the first of those is the one that fails.
    Failure failure = Failure::Code(Service::AcquireSuite, 1, 77);  // a table, and an error
    failure.suite_name = kPFWorldSuite;
    host.InjectFailure(failure);
    RunInEffect(host, [](PF_InData* in_data) {
        const void* table = nullptr;
        // table starts null, so the non-null result after the error code shows that the table
        // really was handed out.
        EXPECT_EQ(in_data->pica_basicP->AcquireSuite(kPFWorldSuite, 2, &table), 77);
        EXPECT_NE(table, nullptr);
        return PF_Err_NONE;
    });
    // An acquisition that returned an error is not counted as held, so the caller must not release
    // it; the books balance with no release at all.
    EXPECT_EQ(host.SuitesHeld(kPFWorldSuite, 2), 0);
    EXPECT_TRUE(host.BooksBalanced()) << Describe(host.Problems());
}

TEST(Host, HandlesAreRealBlocksWithLockCounts) {
    Host host(&ScriptedEntryPoint);
    PF_Handle handle = nullptr;
    RunInEffect(host, [&](PF_InData* in_data) {
        const void* table = nullptr;
        in_data->pica_basicP->AcquireSuite(kPFHandleSuite, 2, &table);
        // The table acquired as version 2 is read through the PF_HandleSuite1 layout.
        const PF_HandleSuite1* handles = static_cast<const PF_HandleSuite1*>(table);
        handle = handles->host_new_handle(100);
        char* memory = static_cast<char*>(handles->host_lock_handle(handle));
        // Writing every one of the 100 bytes exercises the whole block, which a memory checker
        // would flag if it were shorter.
        std::memset(memory, 7, 100);  // all of it is ours
        // A handle points to its block, so the address a lock returns is the same as *handle.
        EXPECT_EQ(memory, *handle);
        EXPECT_EQ(handles->host_get_handle_size(handle), 100u);
        // Resize takes the handle by address because the block may move; the check below reads
        // through the updated handle.
        EXPECT_EQ(handles->host_resize_handle(200, &handle), PF_Err_NONE);
        EXPECT_EQ(static_cast<char*>(*handle)[99], 7);  // contents survive the resize
        // A second lock, this time through the utility callbacks, is counted on the same handle as
        // the first one made through the suite.
        in_data->utils->host_lock_handle(handle);
        in_data->pica_basicP->ReleaseSuite(kPFHandleSuite, 2);
        return PF_Err_NONE;
    });
    standin::HandleState state = host.FindHandle(handle);
    EXPECT_TRUE(state.alive);
    // The host's record follows the resize to 200 bytes and counts two locks, one from each route.
    EXPECT_EQ(state.size, 200u);
    EXPECT_EQ(state.lock_count, 2);
    RunInEffect(host, [&](PF_InData* in_data) {
        // One unlock brings the count to 1, and the handle is then disposed. The balance check
        // below expects this not to be reported.
        in_data->utils->host_unlock_handle(handle);
        in_data->utils->host_dispose_handle(handle);
        return PF_Err_NONE;
    });
    state = host.FindHandle(handle);
    EXPECT_FALSE(state.alive);
    EXPECT_TRUE(host.BooksBalanced()) << Describe(host.Problems());
}

// ---- Failure on the N-th call, for every service a test can call directly --

struct Tables {
    // Every table is acquired once per command in CallFiveTimes, before the failure is armed, so
    // these acquisitions never advance the count of the service under test.
    const PF_HandleSuite1* handles;
    const AEGP_UtilitySuite7* utility;
    const PF_ParamUtilsSuite1* param_utils;
    const PF_WorldSuite2* worlds;
    const PF_ColorCallbacksFloatSuite1* colors;
    const PF_FillMatteSuite2* fills;
};

// One call of a service; true when the call reported the injected failure
// (code 77, or a null result). Cleans up after itself when it succeeds.
using ServiceCall = bool (*)(PF_InData* in_data, const Tables& tables, PF_EffectWorld* world);

// name becomes the test name, service is the one whose calls are counted and armed, and call
// performs one use of it.
struct ServiceCase {
    const char* name;
    Service service;
    ServiceCall call;
};

// The code the failure armed in SetUp makes a service return. Services that return a pointer show
// the failure as null instead.
constexpr PF_Err kInjected = 77;

// Every lambda captures nothing, so each one converts to the plain ServiceCall function pointer.
const ServiceCase kServiceCases[] = {
    {"AcquireSuite", Service::AcquireSuite,
     [](PF_InData* in_data, const Tables&, PF_EffectWorld*) {
         const void* table = nullptr;
         // Expects the armed call to give both error 77 and a null table, and releases only an
         // acquisition that succeeded, following the rule tested above that an acquisition with an
         // error is not held.
         const SPErr err = in_data->pica_basicP->AcquireSuite(kPFWorldSuite, 2, &table);
         if (table && !err) in_data->pica_basicP->ReleaseSuite(kPFWorldSuite, 2);
         return err == kInjected && table == nullptr;
     }},
    {"ReleaseSuite", Service::ReleaseSuite,
     [](PF_InData* in_data, const Tables&, PF_EffectWorld*) {
         const void* table = nullptr;
         in_data->pica_basicP->AcquireSuite(kPFWorldSuite, 2, &table);
         // Only releases are counted here, so the acquisition before each release does not move
         // the armed count.
         return in_data->pica_basicP->ReleaseSuite(kPFWorldSuite, 2) == kInjected;
     }},
    {"AllocateBlock", Service::AllocateBlock,
     [](PF_InData* in_data, const Tables&, PF_EffectWorld*) {
         void* block = nullptr;
         // The block is freed whenever one was handed out, so a successful call leaves nothing
         // behind.
         const SPErr err = in_data->pica_basicP->AllocateBlock(16, &block);
         if (block) in_data->pica_basicP->FreeBlock(block);
         return err == kInjected && block == nullptr;
     }},
    {"CheckoutParam", Service::CheckoutParam,
     [](PF_InData* in_data, const Tables&, PF_EffectWorld*) {
         PF_ParamDef def{};
         // Checks out parameter 0 and checks it back in only on success, so a failed checkout does
         // not produce a check-in without a checkout.
         const PF_Err err = in_data->inter.checkout_param(in_data->effect_ref, 0, 0, 1, 30, &def);
         if (!err) in_data->inter.checkin_param(in_data->effect_ref, &def);
         return err == kInjected;
     }},
    {"CheckinParam", Service::CheckinParam,
     [](PF_InData* in_data, const Tables&, PF_EffectWorld*) {
         PF_ParamDef def{};
         // The checkout's result goes unchecked: only check-ins count towards the armed failure.
         in_data->inter.checkout_param(in_data->effect_ref, 0, 0, 1, 30, &def);
         const PF_Err err = in_data->inter.checkin_param(in_data->effect_ref, &def);
         // A failed check-in leaves the parameter out: give it back for real.
         if (err) in_data->inter.checkin_param(in_data->effect_ref, &def);
         return err == kInjected;
     }},
    {"Progress", Service::Progress,
     [](PF_InData* in_data, const Tables&, PF_EffectWorld*) {
         // Reports progress of 1 out of 2; only the returned code matters.
         return in_data->inter.progress(in_data->effect_ref, 1, 2) == kInjected;
     }},
    {"Abort", Service::Abort,
     [](PF_InData* in_data, const Tables&, PF_EffectWorld*) {
         return in_data->inter.abort(in_data->effect_ref) == kInjected;
     }},
    {"UtilsFill", Service::UtilsFill,
     [](PF_InData* in_data, const Tables&, PF_EffectWorld* world) {
         const PF_Pixel black{};
         // Fills the world bound in the test body, which SetUp created at the depth this service
         // expects.
         return in_data->utils->fill(in_data->effect_ref, &black, nullptr, world) == kInjected;
     }},
    {"UtilsNewHandle", Service::UtilsNewHandle,
     [](PF_InData* in_data, const Tables&, PF_EffectWorld*) {
         PF_Handle handle = in_data->utils->host_new_handle(4);
         if (handle) in_data->utils->host_dispose_handle(handle);
         // This service shows failure as a null handle, not as an error code.
         return handle == nullptr;
     }},
    {"UtilsLockHandle", Service::UtilsLockHandle,
     [](PF_InData* in_data, const Tables&, PF_EffectWorld*) {
         // The handle comes from a different service, UtilsNewHandle, so only the lock counts
         // towards the failure. Disposal follows whether or not the lock succeeded.
         PF_Handle handle = in_data->utils->host_new_handle(4);
         void* memory = in_data->utils->host_lock_handle(handle);
         in_data->utils->host_dispose_handle(handle);
         return memory == nullptr;
     }},
    {"NewHandle", Service::NewHandle,
     [](PF_InData*, const Tables& tables, PF_EffectWorld*) {
         // The suite's handle calls are counted apart from the utility callbacks' calls with the
         // same purpose.
         PF_Handle handle = tables.handles->host_new_handle(4);
         if (handle) tables.handles->host_dispose_handle(handle);
         return handle == nullptr;
     }},
    {"LockHandle", Service::LockHandle,
     [](PF_InData*, const Tables& tables, PF_EffectWorld*) {
         PF_Handle handle = tables.handles->host_new_handle(4);
         void* memory = tables.handles->host_lock_handle(handle);
         tables.handles->host_dispose_handle(handle);
         return memory == nullptr;
     }},
    {"ResizeHandle", Service::ResizeHandle,
     [](PF_InData*, const Tables& tables, PF_EffectWorld*) {
         PF_Handle handle = tables.handles->host_new_handle(4);
         // The handle is disposed whether or not the resize fails, so the case leaves no handle
         // behind either way.
         const PF_Err err = tables.handles->host_resize_handle(8, &handle);
         tables.handles->host_dispose_handle(handle);
         return err == kInjected;
     }},
    {"RegisterWithAEGP", Service::RegisterWithAEGP,
     [](PF_InData*, const Tables& tables, PF_EffectWorld*) {
         AEGP_PluginID id = 0;
         return tables.utility->AEGP_RegisterWithAEGP(nullptr, "Probe", &id) == kInjected;
     }},
    {"UpdateParamUI", Service::UpdateParamUI,
     [](PF_InData* in_data, const Tables& tables, PF_EffectWorld*) {
         PF_ParamDef def{};  // the input layer, as registered
         // Updates the UI of parameter 0, passing a zeroed definition.
         return tables.param_utils->PF_UpdateParamUI(in_data->effect_ref, 0, &def) == kInjected;
     }},
    {"GetCurrentState", Service::GetCurrentState,
     [](PF_InData* in_data, const Tables& tables, PF_EffectWorld*) {
         PF_State state{};
         return tables.param_utils->PF_GetCurrentState(in_data->effect_ref, &state) == kInjected;
     }},
    {"HasParamChanged", Service::HasParamChanged,
     [](PF_InData* in_data, const Tables& tables, PF_EffectWorld*) {
         PF_State state{};
         PF_Boolean changed = 0;
         return tables.param_utils->PF_HasParamChanged(in_data->effect_ref, &state, -3, &changed) ==
                kInjected;
     }},
    {"NewWorld", Service::NewWorld,
     [](PF_InData* in_data, const Tables& tables, PF_EffectWorld*) {
         PF_EffectWorld made{};
         // Makes a 2 by 2 world and disposes it only when it was made, so the books keep no world
         // from this case.
         const PF_Err err =
             tables.worlds->PF_NewWorld(in_data->effect_ref, 2, 2, 1, PF_PixelFormat_ARGB32, &made);
         if (!err) tables.worlds->PF_DisposeWorld(in_data->effect_ref, &made);
         return err == kInjected;
     }},
    {"GetPixelFormat", Service::GetPixelFormat,
     [](PF_InData*, const Tables& tables, PF_EffectWorld* world) {
         PF_PixelFormat format = 0;
         // A successful call must report the ARGB32 depth that SetUp chose for this service. A
         // failed one must also set the output to PF_PixelFormat_INVALID.
         const PF_Err err = tables.worlds->PF_GetPixelFormat(world, &format);
         if (!err) {
             EXPECT_EQ(format, PF_PixelFormat_ARGB32);
         }
         return err == kInjected && format == PF_PixelFormat_INVALID;
     }},
    {"RGBtoHLS", Service::RGBtoHLS,
     [](PF_InData* in_data, const Tables& tables, PF_EffectWorld*) {
         const PF_PixelFloat rgb{1, 1, 0, 0};
         PF_HLS_Pixel hls{};
         // The HLS result is written into hls, which is passed as an output argument.
         return tables.colors->RGBtoHLS(in_data->effect_ref, &rgb, hls) == kInjected;
     }},
    {"HLStoRGB", Service::HLStoRGB,
     [](PF_InData* in_data, const Tables& tables, PF_EffectWorld*) {
         const PF_HLS_Pixel hls{0, 0x8000, 0x10000};
         PF_PixelFloat rgb{};
         return tables.colors->HLStoRGB(in_data->effect_ref, hls, &rgb) == kInjected;
     }},
    {"Luminance", Service::Luminance,
     [](PF_InData* in_data, const Tables& tables, PF_EffectWorld*) {
         const PF_PixelFloat rgb{1, 1, 1, 1};
         float luminance = 0;
         return tables.colors->Luminance(in_data->effect_ref, &rgb, &luminance) == kInjected;
     }},
    {"Fill", Service::Fill,
     [](PF_InData* in_data, const Tables& tables, PF_EffectWorld* world) {
         const PF_Pixel color{};
         // The fill cases differ only in pixel depth, and each needs a world of matching depth,
         // which SetUp provides.
         return tables.fills->fill(in_data->effect_ref, &color, nullptr, world) == kInjected;
     }},
    {"Fill16", Service::Fill16,
     [](PF_InData* in_data, const Tables& tables, PF_EffectWorld* world) {
         const PF_Pixel16 color{};
         return tables.fills->fill16(in_data->effect_ref, &color, nullptr, world) == kInjected;
     }},
    {"FillFloat", Service::FillFloat,
     [](PF_InData* in_data, const Tables& tables, PF_EffectWorld* world) {
         const PF_PixelFloat color{};
         return tables.fills->fill_float(in_data->effect_ref, &color, nullptr, world) == kInjected;
     }},
};

// Test names and ctest entries show the service, not the bytes of the case.
void PrintTo(const ServiceCase& service_case, std::ostream* out) { *out << service_case.name; }

class FailureOnNthCall : public testing::TestWithParam<ServiceCase> {
  protected:
    // Calls the service five times inside one command; which calls failed.
    std::vector<bool> CallFiveTimes(Host& host) {
        // Holds one entry per call, true when that call reported the injected failure.
        std::vector<bool> failed;
        const ServiceCase& service_case = GetParam();
        // All five calls run inside a single command, since services refuse outside one.
        RunInEffect(host, [&](PF_InData* in_data) {
            // The tables are acquired before the failure counts start.
            Tables tables{};
            const void* table = nullptr;
            SPBasicSuite* basic = in_data->pica_basicP;
            basic->AcquireSuite(kPFHandleSuite, 2, &table);
            tables.handles = static_cast<const PF_HandleSuite1*>(table);
            basic->AcquireSuite(kAEGPUtilitySuite, 7, &table);
            tables.utility = static_cast<const AEGP_UtilitySuite7*>(table);
            basic->AcquireSuite(kPFParamUtilsSuite, 2, &table);
            tables.param_utils = static_cast<const PF_ParamUtilsSuite1*>(table);
            basic->AcquireSuite(kPFWorldSuite, 2, &table);
            tables.worlds = static_cast<const PF_WorldSuite2*>(table);
            basic->AcquireSuite(kPFColorCallbacksFloatSuite, 1, &table);
            tables.colors = static_cast<const PF_ColorCallbacksFloatSuite1*>(table);
            basic->AcquireSuite(kPFFillMatteSuite, 2, &table);
            tables.fills = static_cast<const PF_FillMatteSuite2*>(table);
            // Arming after the table acquisitions keeps those six calls out of the count, which
            // matters when AcquireSuite is the service under test.
            host.InjectFailure(failure_);
            for (int call = 0; call < 5; ++call) {
                failed.push_back(service_case.call(in_data, tables, world_->effect_world()));
            }
            // Clearing the failure before the releases keeps the table releases from failing when
            // ReleaseSuite is armed, most of all with every_later_call set.
            host.ClearFailures();
            basic->ReleaseSuite(kPFHandleSuite, 2);
            basic->ReleaseSuite(kAEGPUtilitySuite, 7);
            basic->ReleaseSuite(kPFParamUtilsSuite, 2);
            basic->ReleaseSuite(kPFWorldSuite, 2);
            basic->ReleaseSuite(kPFColorCallbacksFloatSuite, 1);
            basic->ReleaseSuite(kPFFillMatteSuite, 2);
            return PF_Err_NONE;
        });
        return failed;
    }

    void SetUp() override {
        // Fills need a world of their own depth; the host knows it for
        // PF_GetPixelFormat.
        const PF_PixelFormat format = GetParam().service == Service::Fill16 ? PF_PixelFormat_ARGB64
                                      : GetParam().service == Service::FillFloat
                                          ? PF_PixelFormat_ARGB128
                                          : PF_PixelFormat_ARGB32;
        // The world is owned here. Each test binds it into its host by raw pointer, so it must
        // outlive the host made in the test body.
        world_ = host_arithmetic::World::Allocate(3, 2, format);
        // Arms the third call of the service to fail, either with kInjected or with a null result,
        // depending on the kind of service.
        failure_ = Failure::Null(GetParam().service, 3, kInjected);
    }

    std::unique_ptr<host_arithmetic::World> world_;
    Failure failure_;
};

TEST_P(FailureOnNthCall, FailsTheThirdCallOnly) {
    Host host(&ScriptedEntryPoint);
    host.BindFrameWorlds(world_.get(), nullptr);
    // Counting from before CallFiveTimes includes calls the harness makes itself. With
    // AcquireSuite, for example, the six table acquisitions add to the five calls, for 11.
    const int before = host.CallCount(GetParam().service);
    EXPECT_EQ(CallFiveTimes(host), (std::vector<bool>{false, false, true, false, false}));
    // At least five, not exactly five, because some cases call their service more than once. The
    // CheckinParam case checks in twice after its failed third call, for 6 in all.
    EXPECT_GE(host.CallCount(GetParam().service) - before, 5);
    bool logged_injection = false;
    // At least one logged call of the service must be marked as injected.
    for (const standin::CallRecord& call : host.CallsOf(GetParam().service)) {
        logged_injection = logged_injection || call.injected;
    }
    EXPECT_TRUE(logged_injection);
    EXPECT_TRUE(host.BooksBalanced()) << Describe(host.Problems());
}

// A host that keeps no log (the renderer's) takes a shorter way through its
// services, which must still count every call and fail the one armed.
TEST_P(FailureOnNthCall, FailsTheThirdCallOnlyWithNoLogKept) {
    Host host(&ScriptedEntryPoint);
    // With the log turned off, counting and injection must still work, and no records should be
    // kept.
    host.SetCallLogEnabled(false);
    host.BindFrameWorlds(world_.get(), nullptr);
    const int before = host.CallCount(GetParam().service);
    EXPECT_EQ(CallFiveTimes(host), (std::vector<bool>{false, false, true, false, false}));
    EXPECT_GE(host.CallCount(GetParam().service) - before, 5);
    EXPECT_TRUE(host.call_log().empty());
}

TEST_P(FailureOnNthCall, FailsEveryCallFromTheThirdOn) {
    Host host(&ScriptedEntryPoint);
    host.BindFrameWorlds(world_.get(), nullptr);
    // Changing failure_ here takes effect because CallFiveTimes reads it when it arms the failure,
    // so the third call and every later one fail.
    failure_.every_later_call = true;
    EXPECT_EQ(CallFiveTimes(host), (std::vector<bool>{false, false, true, true, true}));
}

// Runs all three tests once for each service case, and names each run after the case.
INSTANTIATE_TEST_SUITE_P(Standin, FailureOnNthCall, testing::ValuesIn(kServiceCases),
                         [](const testing::TestParamInfo<ServiceCase>& info) {
                             return info.param.name;
                         });

TEST(FailureInjection, CountsOnlyTheNamedSuite) {
    Host host(&ScriptedEntryPoint);
    // Fails the second fill-matte acquisition. Acquisitions of other suites are not counted.
    host.InjectFailure(Failure::RefuseSuite(kPFFillMatteSuite, 2));
    std::vector<bool> refused;
    RunInEffect(host, [&](PF_InData* in_data) {
        // Tracing the order: fill-matte acquisition 1 succeeds, the two world acquisitions are not
        // counted, fill-matte acquisition 2 is refused, and acquisition 3 succeeds. That gives
        // false, false, false, true, false.
        const char* order[] = {kPFFillMatteSuite, kPFWorldSuite, kPFWorldSuite, kPFFillMatteSuite,
                               kPFFillMatteSuite};
        for (const char* name : order) {
            const void* table = nullptr;
            const SPErr err = in_data->pica_basicP->AcquireSuite(name, 2, &table);
            refused.push_back(err != 0);
            // Only successful acquisitions are released, since a refused one is not held.
            if (!err) in_data->pica_basicP->ReleaseSuite(name, 2);
        }
        return PF_Err_NONE;
    });
    EXPECT_EQ(refused, (std::vector<bool>{false, false, false, true, false}));
    EXPECT_TRUE(host.BooksBalanced()) << Describe(host.Problems());
}

}  // namespace
