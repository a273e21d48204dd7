# The SFZ reader on small SFZ texts beside WAV and FLAC files the tests write with libsndfile.
if(TARGET quintarello_sfz)
  quintarello_add_test(import_sfz_tests
    SOURCES sfz_reader_test.cpp sfz_values_test.cpp
    LIBS quintarello_sfz PkgConfig::SNDFILE)
endif()

# Through the importer's command line and the doctor, where both are built.
if(TARGET quintarello-import AND TARGET quintarello-doctor AND NOT WIN32)
  quintarello_add_test(import_sfz_command_tests
    SOURCES sfz_import_test.cpp
    LIBS PkgConfig::SNDFILE)
  target_compile_definitions(import_sfz_command_tests PRIVATE
    QUINTARELLO_IMPORT_PATH="$<TARGET_FILE:quintarello-import>"
    QUINTARELLO_DOCTOR_PATH="$<TARGET_FILE:quintarello-doctor>")
  add_dependencies(import_sfz_command_tests quintarello-import quintarello-doctor)
endif()
