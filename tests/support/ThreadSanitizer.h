#pragma once

// Whether this build runs under ThreadSanitizer, which keeps shadow memory beside every
// byte the program touches.
#if defined(__SANITIZE_THREAD__)
 #define FERROLIN_THREAD_SANITIZER 1
#elif defined(__has_feature)
 #if __has_feature(thread_sanitizer)
  #define FERROLIN_THREAD_SANITIZER 1
 #endif
#endif
#if ! defined(FERROLIN_THREAD_SANITIZER)
 #define FERROLIN_THREAD_SANITIZER 0
#endif

namespace cue::test
{
/** True in a ThreadSanitizer build. Its shadow memory (several bytes for every byte
    touched) counts in the process's resident size, so a test that measures memory skips. */
inline constexpr bool underThreadSanitizer = FERROLIN_THREAD_SANITIZER != 0;

/** The reason a test that measures memory gives for skipping under ThreadSanitizer. */
inline constexpr const char* shadowMemorySkipReason =
    "ThreadSanitizer's shadow memory counts in the resident size this test measures";
} // namespace cue::test
