// Every test of this suite starts in Czech, the language the program is written in and
// the system language the tests declare: the translation table is the process's, and a
// window that a test opened in another language leaves that table installed after it.

#include "app/language/LanguageState.h"

#include <gtest/gtest.h>

namespace cue
{
namespace
{
    struct CzechBetweenTests : ::testing::EmptyTestEventListener
    {
        void OnTestStart (const ::testing::TestInfo&) override
        {
            if (LanguageState::instance().onChange == nullptr) // no window is left open
                LanguageState::setLanguage ("cs");
        }
    };

    [[maybe_unused]] const bool installed = [] {
        ::testing::UnitTest::GetInstance()->listeners().Append (new CzechBetweenTests);
        return true;
    }();
} // namespace
} // namespace cue
