/*
 * Starts the program with FerrolinApplication as its application object.
 */
#include "app/FerrolinApplication.h"

START_JUCE_APPLICATION (cue::FerrolinApplication)
