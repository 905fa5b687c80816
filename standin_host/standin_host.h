// The stand-in host as a renderer uses it: load the effect module, make an
// instance of the effect, set its controls, render frames, cancel.
//
// Layers, from the bottom:
//   PluginModule    loads the module (dlopen / LoadLibrary), finds EntryPointFunc.
//   Host            one effect as the host sees it (standin_host/host.h):
//                   PF_InData / PF_OutData, every suite, handles, parameter
//                   storage, and the instrumentation that tests use
//                   (standin_host/instrumentation.h).
//   EffectInstance  runs the host's order of commands on a Host and renders
//                   frames through smart pre-render and smart render.
//
// Services reach their host through a thread-local "current host" set for the
// length of each command, so several hosts can run in parallel threads. A
// host itself is used by one thread at a time.
#pragma once

#include "standin_host/effect_instance.h"
#include "standin_host/plugin_module.h"
