// The plug-in's one way in: the host calls EntryPointFunc for every command.
#include <type_traits>

#include "plugin/lifecycle.h"
#include "plugin/parameter_ui.h"
#include "plugin/parameters.h"
#include "plugin/pre_render.h"
#include "plugin/smart_render.h"

#if defined(_WIN32)
// Exports EntryPointFunc from the built library with the Windows attribute; other compilers get
// the same through default symbol visibility.
#define OSTREL_EXPORT __declspec(dllexport)
#else
#define OSTREL_EXPORT __attribute__((visibility("default")))
#endif

// Each command the host sends is routed to exactly one handler, whose result is returned
// unchanged. Commands not listed do nothing and return PF_Err_NONE. A PF_Err thrown from any
// handler is caught below and returned as the result.
extern "C" OSTREL_EXPORT PF_Err EntryPointFunc(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data,
                                               PF_ParamDef* params[], PF_LayerDef* output,
                                               void* extra) {
    PF_Err err = PF_Err_NONE;
    try {
        // Unsigned, so that a negative selector is one we do not answer.
        switch (static_cast<A_u_long>(cmd)) {
            case PF_Cmd_ABOUT:
                err = About(in_data, out_data, params, output);
                break;
            case PF_Cmd_GLOBAL_SETUP:
                err = GlobalSetup(in_data, out_data, params, output);
                break;
            case PF_Cmd_GLOBAL_SETDOWN:
                err = GlobalSetdown(in_data);
                break;
            case PF_Cmd_PARAMS_SETUP:
                err = DefineParameters(in_data, out_data, params, output);
                break;
            case PF_Cmd_SEQUENCE_SETUP:
            // Both commands go to SequenceSetup, which disposes of whatever sequence data came in
            // and makes a fresh zero-filled record.
            case PF_Cmd_SEQUENCE_RESETUP:
                err = SequenceSetup(in_data, out_data);
                break;
            case PF_Cmd_SEQUENCE_SETDOWN:
                err = SequenceSetdown(in_data, out_data);
                break;
            case PF_Cmd_USER_CHANGED_PARAM:
            // A changed control and a panel update take the same path: the snapshot is renewed and
            // the controls that Edge Mode governs are enabled or greyed out.
            case PF_Cmd_UPDATE_PARAMS_UI:
                err = RefreshParameterUi(in_data, out_data, params, output, extra);
                break;
            case PF_Cmd_SMART_PRE_RENDER:
                // `extra` holds a pre-render record only for this command, and a render record
                // only for the next, so each cast belongs to its case.
                err = PrepareRender(in_data, out_data, static_cast<PF_PreRenderExtra*>(extra));
                break;
            case PF_Cmd_SMART_RENDER:
                err = RenderFrame(in_data, out_data, static_cast<PF_SmartRenderExtra*>(extra));
                break;
#if OSTREL_INTERFACE_12_10
            // This command exists only in the 12.10 build, which answers it by echoing its text.
            case PF_Cmd_COMPLETELY_GENERAL:
                err = EchoGeneralCommand(in_data, out_data, params, output, extra);
                break;
#endif
            default:
                // Rendering goes through the smart pair alone, and the sequence
                // data is never flattened.
                break;
        }
    } catch (PF_Err thrown) {
        // A refused suite: the host gets the bare code.
        err = thrown;
    }
    return err;
}

// These checks fail the build if the error type or the entry point's signature stops matching what
// the host calls.
static_assert(sizeof(PF_Err) == 4, "the thrown code is the host's 32-bit error type");
static_assert(std::is_same<decltype(&EntryPointFunc), PF_EntryPointFunc>::value,
              "the entry point has the signature the host calls");
