// Leak reports of a sanitizer build: the device manager's probe loads the JACK and
// ALSA client libraries at run time and unloads them again, and the framework does the
// same with the X11 libraries of its windows, which leaves their one-off allocations
// (the display connection, cursors, screen lists) reported against an "unknown module".
// Keeping the libraries mapped lets the report name them, and the suppressions below
// drop them.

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
           "leak:libX11.so\n"
           "leak:libxcb.so\n"
           "leak:libXext.so\n"
           "leak:libXcursor.so\n"
           "leak:libXinerama.so\n"
           "leak:libXrandr.so\n"
           "leak:libXrender.so\n";
}

namespace
{
struct KeepLibrariesMapped
{
    KeepLibrariesMapped()
    {
        for (auto* name : { "libjack.so.0", "libasound.so.2", "libX11.so.6", "libXext.so.6", "libXcursor.so.1",
                            "libXinerama.so.1", "libXrandr.so.2", "libXrender.so.1" })
            dlopen (name, RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE);
    }
} keepLibrariesMapped;
} // namespace
#endif
