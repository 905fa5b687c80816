// Every suite and callback the host offers, handed to one host's blocks.
#include "host_arithmetic/ansi_services.h"
#include "standin_host/suites/service_call.h"

namespace standin {

void InstallServices(HostState* state) {
    state->ansi_suite = host_arithmetic::AnsiCallbacks();
    state->utils.ansi = state->ansi_suite;
    InstallBasicSuite(state);
    InstallHandleSuites(state);
    InstallInteractCallbacks(state);
    InstallFillSuites(state);
    InstallUtilitySuite(state);
    InstallParamUtilsSuite(state);
    InstallWorldSuite(state);
    InstallColorSuite(state);
    InstallRenderCallbacks(state);

    // Both generations' versions of the handle and param-utils suites, in
    // every build: the tables are the same.
    state->offered = {
        {kPFHandleSuite, kPFHandleSuiteVersion1, &state->handle_suite},
        {kPFHandleSuite, kPFHandleSuiteVersion2, &state->handle_suite},
        {kPFParamUtilsSuite, kPFParamUtilsSuiteVersion1, &state->param_utils_suite},
        {kPFParamUtilsSuite, kPFParamUtilsSuiteVersion2, &state->param_utils_suite},
        {kPFANSISuite, kPFANSISuiteVersion1, &state->ansi_suite},
        {kAEGPUtilitySuite, kAEGPUtilitySuiteVersion7, &state->utility_suite},
        {kPFWorldSuite, kPFWorldSuiteVersion2, &state->world_suite},
        {kPFColorCallbacksFloatSuite, kPFColorCallbacksFloatSuiteVersion1, &state->color_suite},
        {kPFFillMatteSuite, kPFFillMatteSuiteVersion2, &state->fill_suite},
    };
}

}  // namespace standin
