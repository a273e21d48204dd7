#pragma once
// The instrument's URIs, shared by the plug-in code and its Turtle description.

#define QUINTARELLO_LV2_URI "urn:ombrel:quintarello"
/// State and patch property: the SampleData directory played (an atom:Path).
#define QUINTARELLO_LV2_SAMPLE_DATA QUINTARELLO_LV2_URI "#sampleData"
/// State property: the selected program (an atom:Int, 0..128).
#define QUINTARELLO_LV2_PROGRAM QUINTARELLO_LV2_URI "#program"
/// Extension data: the program names (QuintarelloLv2ProgramNames, lv2/program_names.h).
#define QUINTARELLO_LV2_PROGRAM_NAMES QUINTARELLO_LV2_URI "#programNames"
