// Loading the effect module: the one place that knows the platform's loader.
#include "standin_host/plugin_module.h"

#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>
#endif

namespace standin {
namespace {

#ifdef _WIN32
// Returns null on failure and puts the loader's numeric error code into *reason, which Load adds
// to its message.
void* OpenLibrary(const std::string& path, std::string* reason) {
    HMODULE module = LoadLibraryA(path.c_str());
    if (!module) *reason = "LoadLibrary failed with error " + std::to_string(GetLastError());
    return reinterpret_cast<void*>(module);
}
void* FindSymbol(void* library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}
void CloseLibrary(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }
#else
// RTLD_NOW resolves every undefined symbol at load time, so a module with a missing dependency
// fails here with dlerror's text rather than later at its first call.
void* OpenLibrary(const std::string& path, std::string* reason) {
    // RTLD_LOCAL: the module's symbols stay its own, as a DLL's do.
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        // dlerror can return null, so a fixed text stands in to keep the reason from being empty.
        const char* text = dlerror();
        *reason = text ? text : "dlopen failed";
    }
    return library;
}
void* FindSymbol(void* library, const char* name) { return dlsym(library, name); }
void CloseLibrary(void* library) { dlclose(library); }
#endif

}  // namespace

// Load asks the loader for nothing when the path is empty, and reports "no path given" in the same
// message form. A library that opens but lacks EntryPointFunc is closed before returning null, so
// a failed Load keeps nothing open. Only a successful Load sets library_, and the destructor
// releases it.
std::unique_ptr<PluginModule> PluginModule::Load(const std::string& path, std::string* error) {
    std::string reason;
    void* library = path.empty() ? nullptr : OpenLibrary(path, &reason);
    if (path.empty()) reason = "no path given";
    if (!library) {
        if (error) *error = "cannot load the effect module \"" + path + "\": " + reason;
        return nullptr;
    }
    void* symbol = FindSymbol(library, "EntryPointFunc");
    if (!symbol) {
        CloseLibrary(library);
        if (error)
            *error = "\"" + path + "\" is not an effect module: it exports no EntryPointFunc";
        return nullptr;
    }
    // The constructor is private, so the object is built with new inside this static member.
    std::unique_ptr<PluginModule> module(new PluginModule);
    module->library_ = library;
    module->entry_point_ = reinterpret_cast<PF_EntryPointFunc>(symbol);
    module->path_ = path;
    return module;
}

// library_ stays null only on objects that Load never finished, so only a loaded module is closed.
PluginModule::~PluginModule() {
    if (library_) CloseLibrary(library_);
}

const char* PluginFileName() {
#ifdef _WIN32
#if OSTREL_INTERFACE_12_10
    return "OstrelStrata.aex";
#else
    return "OstrelStrata(64bit).aex";
#endif
#else
    return "OstrelStrata.so";
#endif
}

// Returns the directory with its trailing separator, for example "/opt/x/bin/tool" gives
// "/opt/x/bin/". It returns empty when the path cannot be read or contains no separator.
std::string ExecutableDirectory() {
    std::string path;
#ifdef _WIN32
    char buffer[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, buffer, MAX_PATH);
    // A length of MAX_PATH or more means the path was cut short, so a partial directory is not
    // returned.
    if (length == 0 || length >= MAX_PATH) return std::string();
    path.assign(buffer, length);
    const std::string::size_type slash = path.find_last_of("\\/");
#else
    char buffer[PATH_MAX];
    // readlink does not NUL-terminate and reports the length itself; the spare byte keeps the
    // result below the buffer size.
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (length <= 0) return std::string();
    path.assign(buffer, static_cast<size_t>(length));
    const std::string::size_type slash = path.find_last_of('/');
#endif
    if (slash == std::string::npos) return std::string();
    return path.substr(0, slash + 1);
}

const char* InstalledModuleDirectory() {
#ifdef OSTREL_INSTALLED_MODULE_DIR
    return OSTREL_INSTALLED_MODULE_DIR;
#else
    return "";
#endif
}

// On Windows the module beside the executable is always returned.
std::string PluginPathFor(const std::string& executable_directory) {
    const std::string beside = executable_directory + PluginFileName();
    std::string installed = InstalledModuleDirectory();
#ifndef _WIN32
    // The copy beside the executable wins whenever it exists, and it is the only answer when no
    // install directory was configured.
    if (installed.empty() || access(beside.c_str(), F_OK) == 0) return beside;
    if (installed[0] != '/') {
        // Resolved by hand rather than left to the loader, so that messages
        // and ostrel-farm's task scripts name a plain path.
        std::string base = executable_directory;
        // Each leading "../" removes one directory from base. For example, base "/opt/x/bin/" and
        // "../lib/ostrelstrata" give "/opt/x/" and "lib/ostrelstrata", so installed becomes
        // "/opt/x/lib/ostrelstrata". The size check stops the climb at the root "/".
        while (installed.compare(0, 3, "../") == 0 && base.size() > 1) {
            base.pop_back();  // the trailing slash
            base.erase(base.find_last_of('/') + 1);
            installed.erase(0, 3);
        }
        installed = base + installed;
    }
    // installed is not empty here, so back() is valid. The separator is added only when it is
    // missing, before the file name is appended.
    if (installed.back() != '/') installed += '/';
    installed += PluginFileName();
    if (access(installed.c_str(), F_OK) == 0) return installed;
#endif
    return beside;
}

std::string DefaultPluginPath() { return PluginPathFor(ExecutableDirectory()); }

}  // namespace standin
