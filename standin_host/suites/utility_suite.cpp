// "AEGP Utility Suite" 7: registration; the rest answers as a quiet host.
#include "standin_host/suites/service_call.h"

namespace standin {
namespace {

// The name is logged before the null checks, so a call with a null name still leaves a record,
// showing an empty string. Each successful call gets the next id in turn.
SPErr RegisterWithAEGP(AEGP_GlobalRefcon, const A_char* plugin_name, AEGP_PluginID* plugin_id) {
    Call call(Service::RegisterWithAEGP);
    call.record.text = plugin_name ? plugin_name : "";
    HostState* state = call.state();
    if (!state || !plugin_name || !plugin_id) return call.Return(PF_Err_BAD_CALLBACK_PARAM);
    if (call.failing()) return call.Fail();
    *plugin_id = state->next_plugin_id++;
    return call.Return(PF_Err_NONE);
}

// The utility functions this effect does not use answer as a quiet host would.
SPErr ReportInfo(AEGP_PluginID, const A_char*) { return PF_Err_NONE; }
// Unlike RegisterWithAEGP, these build no Call, so they are not counted or logged and cannot be
// made to fail.
SPErr ReportInfoUnicode(AEGP_PluginID, const A_u_short*) { return PF_Err_NONE; }
// Serves both driver version entries. A null output pointer is skipped rather than rejected.
SPErr GetVersion(A_short* major, A_short* minor) {
    if (major) *major = PF_PLUG_IN_VERSION;
    if (minor) *minor = PF_PLUG_IN_SUBVERS;
    return PF_Err_NONE;
}
SPErr StartQuietErrors(void*) { return PF_Err_NONE; }
SPErr EndQuietErrors(A_Boolean, void*) { return PF_Err_NONE; }
SPErr GetLastErrorMessage(A_long buffer_size, A_char* text, SPErr* error) {
    // Writes the terminator only when the buffer has room for at least one character.
    if (text && buffer_size > 0) text[0] = '\0';
    if (error) *error = PF_Err_NONE;
    return PF_Err_NONE;
}
SPErr StartUndoGroup(const A_char*) { return PF_Err_NONE; }
SPErr EndUndoGroup() { return PF_Err_NONE; }

}  // namespace

// Every entry of the utility table is set here; only registration goes through the logged path.
void InstallUtilitySuite(HostState* state) {
    state->utility_suite.AEGP_ReportInfo = ReportInfo;
    state->utility_suite.AEGP_ReportInfoUnicode = ReportInfoUnicode;
    state->utility_suite.AEGP_GetDriverPluginInitFuncVersion = GetVersion;
    state->utility_suite.AEGP_GetDriverImplementationVersion = GetVersion;
    state->utility_suite.AEGP_StartQuietErrors = StartQuietErrors;
    state->utility_suite.AEGP_EndQuietErrors = EndQuietErrors;
    state->utility_suite.AEGP_GetLastErrorMessage = GetLastErrorMessage;
    state->utility_suite.AEGP_StartUndoGroup = StartUndoGroup;
    state->utility_suite.AEGP_EndUndoGroup = EndUndoGroup;
    state->utility_suite.AEGP_RegisterWithAEGP = RegisterWithAEGP;
}

}  // namespace standin
