/*
 * Caches host suite tables, one per slot, acquiring each from the basic suite on first request and
 * releasing what is held when the handler is destroyed. The typed accessors only cast what Acquire
 * returns. The slot number indexes kSuiteNames for the name and version used both to acquire and
 * to release, so the table's order must match Slot's.
 */
#include "plugin/suite_handler.h"

namespace {

struct SuiteName {
    const char* name;
    A_long version;
};

// Indexed by SuiteHandler's slots, so the release walk follows this order.
constexpr SuiteName kSuiteNames[] = {
    {kPFParamUtilsSuite, OSTREL_PARAM_UTILS_SUITE_VERSION},
    {kAEGPUtilitySuite, OSTREL_UTILITY_SUITE_VERSION},
#if OSTREL_INTERFACE_12_10
    {kPFANSISuite, kPFANSISuiteVersion1},
#endif
    {kPFWorldSuite, kPFWorldSuiteVersion2},
    {kPFColorCallbacksFloatSuite, kPFColorCallbacksFloatSuiteVersion1},
    {kPFFillMatteSuite, kPFFillMatteSuiteVersion2},
    {kPFHandleSuite, OSTREL_HANDLE_SUITE_VERSION},
};

}  // namespace

SuiteHandler::SuiteHandler(SPBasicSuite* basic_suite) : basic_suite_(basic_suite), suites_() {
    // This compares counts only: an entry in the wrong place would still pass and be acquired and
    // released under another slot's name.
    static_assert(sizeof(kSuiteNames) / sizeof(kSuiteNames[0]) == SlotCount,
                  "one name per cache slot");
    if (!basic_suite_) {
        throw PF_Err(PF_Err_BAD_CALLBACK_PARAM);
    }
}

SuiteHandler::~SuiteHandler() {
    // Slots are released in ascending slot order; slots that were never filled, or whose acquire
    // failed, stay null and are skipped.
    for (int slot = 0; slot < SlotCount; ++slot) {
        if (suites_[slot]) {
            // A failed release cannot be mended from here; the host keeps its books.
            basic_suite_->ReleaseSuite(kSuiteNames[slot].name, kSuiteNames[slot].version);
        }
    }
}

const void* SuiteHandler::Acquire(Slot slot) {
    // A cached table is returned without another AcquireSuite, so each suite is acquired at most
    // once per handler and released once.
    if (suites_[slot]) {
        return suites_[slot];
    }
    const void* table = nullptr;
    const SPErr err =
        basic_suite_->AcquireSuite(kSuiteNames[slot].name, kSuiteNames[slot].version, &table);
    // A table handed out with an error is not ours to use, nor to release.
    if (err || !table) {
        throw PF_Err(PF_Err_BAD_CALLBACK_PARAM);
    }
    // The slot is filled only after a successful acquire, so a throw leaves nothing for the
    // destructor to release.
    suites_[slot] = table;
    return table;
}

const HandleSuiteTable* SuiteHandler::HandleSuite() {
    return static_cast<const HandleSuiteTable*>(Acquire(SlotHandle));
}

const UtilitySuiteTable* SuiteHandler::UtilitySuite() {
    return static_cast<const UtilitySuiteTable*>(Acquire(SlotUtility));
}

const ParamUtilsSuiteTable* SuiteHandler::ParamUtilsSuite() {
    return static_cast<const ParamUtilsSuiteTable*>(Acquire(SlotParamUtils));
}

#if OSTREL_INTERFACE_12_10
const PF_ANSICallbacksSuite1* SuiteHandler::AnsiSuite() {
    return static_cast<const PF_ANSICallbacksSuite1*>(Acquire(SlotAnsi));
}
#endif

const PF_WorldSuite2* SuiteHandler::WorldSuite() {
    return static_cast<const PF_WorldSuite2*>(Acquire(SlotWorld));
}

const PF_ColorCallbacksFloatSuite1* SuiteHandler::ColorSuite() {
    return static_cast<const PF_ColorCallbacksFloatSuite1*>(Acquire(SlotColor));
}

const PF_FillMatteSuite2* SuiteHandler::FillSuite() {
    return static_cast<const PF_FillMatteSuite2*>(Acquire(SlotFill));
}

void ReportSuiteRefusal(PF_InData* in_data, PF_OutData* out_data, const char* message) {
    // The flag is OR-ed in, so flags the command set earlier are kept.
    out_data->out_flags |= PF_OutFlag_DISPLAY_ERROR_MESSAGE;
    in_data->utils->ansi.sprintf(out_data->return_msg, message);
}
