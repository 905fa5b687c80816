// Loading the effect module: dlopen / LoadLibrary, and its EntryPointFunc.
#pragma once

#include <memory>
#include <string>

#include "host_interface/ae_effect.h"

namespace standin {

class PluginModule {
  public:
    // Null when the file cannot be loaded or exports no EntryPointFunc; then
    // *error (if given) says which path failed and why.
    static std::unique_ptr<PluginModule> Load(const std::string& path, std::string* error);
    ~PluginModule();  // unloads the module

    PluginModule(const PluginModule&) = delete;
    PluginModule& operator=(const PluginModule&) = delete;

    PF_EntryPointFunc entry_point() const { return entry_point_; }
    const std::string& path() const { return path_; }

  private:
    PluginModule() = default;
    void* library_ = nullptr;
    PF_EntryPointFunc entry_point_ = nullptr;
    std::string path_;
};

// The file name of the effect module on this platform: "OstrelStrata.so";
// on Windows "OstrelStrata(64bit).aex", or "OstrelStrata.aex" for i386.
const char* PluginFileName();
// The directory of the running executable, with a trailing separator; empty
// when it cannot be found.
std::string ExecutableDirectory();
// The effect module beside a program in `executable_directory` (a build
// tree) if there is one, else the installed one: in the private library
// folder that InstalledModuleDirectory() names relative to the program's
// folder ("../lib/ostrelstrata/"). Beside the program when neither exists,
// so that the error names the build's path.
std::string PluginPathFor(const std::string& executable_directory);
// Empty when the build installs no module.
const char* InstalledModuleDirectory();
// The effect module for the running executable.
std::string DefaultPluginPath();

}  // namespace standin
