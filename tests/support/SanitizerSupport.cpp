// Leak reports of a sanitizer build: the device manager's probe loads the JACK and
// ALSA client libraries at run time and unloads them again, which leaves their
// one-off allocations reported against an "unknown module". Keeping the libraries
// mapped lets the report name them, and the suppressions below drop them.

#if defined(__SANITIZE_ADDRESS__)
 #define FERROLIN_HAS_ASAN 1
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer)
  #define FERROLIN_HAS_ASAN 1
 #endif
#endif

#if FERROLIN_HAS_ASAN
 #include <dlfcn.h>
 #include <initializer_list>

extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libjack.so\n"
           "leak:libasound.so\n"
           "leak:libfontconfig.so\n"
           "leak:libX11.so\n";
}

namespace
{
struct KeepSoundLibrariesMapped
{
    KeepSoundLibrariesMapped()
    {
        for (auto* name : { "libjack.so.0", "libasound.so.2" })
            dlopen (name, RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE);
    }
} keepSoundLibrariesMapped;
} // namespace
#endif
