# The framework is compiled once, into one static library that the program, the
# tests and the benchmarks link. Its include folders and definitions are passed on.
find_package(PkgConfig REQUIRED)
pkg_check_modules(FERROLIN_SYSLIBS REQUIRED IMPORTED_TARGET
    flac vorbis vorbisenc vorbisfile ogg libcurl libpng libjpeg zlib alsa freetype2 fontconfig)

add_library(ferrolin_juce STATIC)
target_link_libraries(ferrolin_juce
    PRIVATE
        juce::juce_core juce::juce_events juce::juce_data_structures
        juce::juce_graphics juce::juce_gui_basics juce::juce_gui_extra
        juce::juce_audio_basics juce::juce_audio_formats juce::juce_audio_devices
        juce::juce_audio_processors juce::juce_audio_utils juce::juce_cryptography
        juce::juce_dsp
    PUBLIC
        PkgConfig::FERROLIN_SYSLIBS)
target_compile_definitions(ferrolin_juce PRIVATE
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
    JUCE_STANDALONE_APPLICATION=1
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=1
    JUCE_LOAD_CURL_SYMBOLS_LAZILY=0
    JUCE_USE_MP3AUDIOFORMAT=1
    JUCE_USE_FLAC=1
    JUCE_USE_OGGVORBIS=1
    JUCE_INCLUDE_FLAC_CODE=0
    JUCE_INCLUDE_OGGVORBIS_CODE=0
    JUCE_INCLUDE_ZLIB_CODE=0
    JUCE_INCLUDE_PNGLIB_CODE=0
    JUCE_INCLUDE_JPEGLIB_CODE=0
    JUCE_PLUGINHOST_VST3=1
    JUCE_PLUGINHOST_LADSPA=0
    JUCE_PLUGINHOST_LV2=0
    JUCE_ALSA=1
    JUCE_JACK=1
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_USE_XRANDR=1
    JUCE_USE_XINERAMA=1
    JUCE_USE_XCURSOR=1
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_SILENCE_XCODE_15_LINKER_WARNING=1)
target_include_directories(ferrolin_juce PRIVATE ${FERROLIN_SYSLIBS_INCLUDE_DIRS})
target_compile_options(ferrolin_juce PRIVATE -w)

target_include_directories(ferrolin_juce SYSTEM INTERFACE
    $<TARGET_PROPERTY:ferrolin_juce,INCLUDE_DIRECTORIES>)
target_compile_definitions(ferrolin_juce INTERFACE
    $<TARGET_PROPERTY:ferrolin_juce,COMPILE_DEFINITIONS>)
