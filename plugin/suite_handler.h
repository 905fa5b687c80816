// Access to the host's suites. A SuiteHandler lives in one command handler's
// scope: it acquires each suite on first use, keeps it, throws the host's
// error code when a suite is refused, and releases what it holds on every way
// out, a thrown code included.
#pragma once

#include "host_interface/ae_effect.h"
#include "plugin/suite_versions.h"

class SuiteHandler {
  public:
    // Throws PF_Err_BAD_CALLBACK_PARAM when the host gave no basic suite.
    explicit SuiteHandler(SPBasicSuite* basic_suite);
    ~SuiteHandler();

    SuiteHandler(const SuiteHandler&) = delete;
    SuiteHandler& operator=(const SuiteHandler&) = delete;

    // Each throws PF_Err_BAD_CALLBACK_PARAM when the host refuses the suite.
    const HandleSuiteTable* HandleSuite();
    const UtilitySuiteTable* UtilitySuite();
    const ParamUtilsSuiteTable* ParamUtilsSuite();
#if OSTREL_INTERFACE_12_10
    const PF_ANSICallbacksSuite1* AnsiSuite();
#endif
    const PF_WorldSuite2* WorldSuite();
    const PF_ColorCallbacksFloatSuite1* ColorSuite();
    const PF_FillMatteSuite2* FillSuite();

  private:
    // Cache slots, in the order in which the suites are released.
    enum Slot {
        SlotParamUtils,
        SlotUtility,
#if OSTREL_INTERFACE_12_10
        SlotAnsi,
#endif
        SlotWorld,
        SlotColor,
        SlotFill,
        SlotHandle,
        SlotCount
    };

    const void* Acquire(Slot slot);

    SPBasicSuite* basic_suite_;
    const void* suites_[SlotCount];
};

// Leaves `message` for the user: PF_OutFlag_DISPLAY_ERROR_MESSAGE is added to
// out_flags and the text written to return_msg through the host's sprintf.
void ReportSuiteRefusal(PF_InData* in_data, PF_OutData* out_data, const char* message);

// For a command that tells the user when a suite is refused: runs `acquire`
// (calls of a SuiteHandler's accessors) and turns a thrown code into the
// returned one, with `message` reported. What the handler did acquire stays
// with it and is released as its scope ends.
template <typename Acquire>
PF_Err AcquireOrReport(PF_InData* in_data, PF_OutData* out_data, const char* message,
                       Acquire&& acquire) {
    try {
        acquire();
    } catch (PF_Err err) {
        ReportSuiteRefusal(in_data, out_data, message);
        return err;
    }
    return PF_Err_NONE;
}
